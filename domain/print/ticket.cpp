/*
 * Lays a ticket out as lines of a given width, measured in Unicode scalars. layout walks the
 * sections in print order: free text goes through wrap, centred text through wrap and then center,
 * and rows with an amount through pad_line. The append helpers gather the results in one vector,
 * whose size also tells whether a separator is due. A row that fails ends the layout and the lines
 * gathered so far are dropped.
 */
#include "domain/print/ticket.hpp"

#include "domain/kernel/unicode.hpp"

namespace print::ticket {
namespace {

namespace uni = kernel::unicode;

// Scalars of a text; a byte that starts no well-formed sequence becomes one
// U+FFFD so that a bad text still takes a known width.
std::u32string scalars_of(std::string_view text) { return uni::decode_replacing(text, uni::Replace::each_byte); }

// Decodes the same way as wrap, so both agree on the width of malformed text.
std::size_t width_of(std::string_view text) { return scalars_of(text).size(); }

Line plain(std::string text) { return Line{std::move(text), false}; }

void append_wrapped(std::vector<Line>& out, std::string_view text, std::size_t width) {
  for (auto& piece : wrap(text, width)) out.push_back(plain(std::move(piece)));
}

void append_centred(std::vector<Line>& out, std::string_view text, std::size_t width) {
  for (auto& line : center(wrap(text, width), width)) out.push_back(std::move(line));
}

// False means the amount is too wide, the one failure pad_line reports, so layout can name the
// error itself.
bool append_padded(std::vector<Line>& out, std::string_view label, std::string_view amount,
                   std::size_t width, bool bold) {
  auto lines = pad_line(label, amount, width, bold);
  if (!lines) return false;
  for (auto& line : *lines) out.push_back(std::move(line));
  return true;
}

}  // namespace

std::vector<std::string> wrap(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  if (width == 0) return lines;
  const std::u32string chars = scalars_of(text);
  std::u32string current;

  // Does nothing when no word is waiting, which keeps blank lines out of the result.
  auto close = [&] {
    if (!current.empty()) lines.push_back(uni::encode(current));
    current.clear();
  };
  auto place = [&](std::u32string_view word) {
    // The waiting line is closed first to keep the text in order. The tail of a cut word may share
    // its line with the next word: at width 4, "cdefgh k" gives "cdef" and "gh k".
    while (word.size() > width) {
      close();
      lines.push_back(uni::encode(word.substr(0, width)));
      word.remove_prefix(width);
    }
    if (word.empty()) return;
    if (current.empty()) {
      current = word;
    } else if (current.size() + 1 + word.size() <= width) {
      current += U' ';
      current += word;
    } else {
      close();
      current = word;
    }
  };

  std::size_t i = 0;
  while (i < chars.size()) {
    while (i < chars.size() && uni::is_white_space(chars[i])) ++i;
    const std::size_t start = i;
    while (i < chars.size() && !uni::is_white_space(chars[i])) ++i;
    // Trailing white space leaves i at start, so no empty word is placed. Runs of white space
    // shrink to the single space that place adds.
    if (i > start) place(std::u32string_view(chars).substr(start, i - start));
  }
  close();
  return lines;
}

tl::expected<std::vector<Line>, LayoutError> pad_line(std::string_view label, std::string_view amount,
                                                      std::size_t width, bool bold) {
  const std::size_t amount_width = width_of(amount);
  // An amount is never cut or wrapped. Testing it first also keeps the unsigned width -
  // amount_width below from wrapping round.
  if (amount_width > width) return tl::unexpected(LayoutError::amount_too_wide);

  std::vector<std::string> wrapped = wrap(label, width);
  std::string last;
  if (!wrapped.empty()) {
    last = std::move(wrapped.back());
    wrapped.pop_back();
  }
  std::vector<Line> lines;
  for (auto& text : wrapped) lines.push_back(Line{std::move(text), bold});

  const std::size_t last_width = width_of(last);
  // The 1 keeps a space between label and amount. At width 24 with an amount of 8, a last label
  // line of 15 still fits, while one of 16 sends the amount to its own line.
  if (last_width + 1 + amount_width > width) {
    // `last` is empty here when the label is blank and the amount fills the whole width; no blank
    // line is added then.
    if (!last.empty()) lines.push_back(Line{std::move(last), bold});
    lines.push_back(Line{std::string(width - amount_width, ' ') + std::string(amount), bold});
  } else {
    lines.push_back(
        Line{last + std::string(width - last_width - amount_width, ' ') + std::string(amount), bold});
  }
  return lines;
}

std::vector<Line> center(const std::vector<std::string>& texts, std::size_t width) {
  std::vector<Line> lines;
  lines.reserve(texts.size());
  for (const auto& text : texts) {
    const std::size_t text_width = width_of(text);
    // An odd remainder falls on the right: 9 characters in 24 columns get 7 spaces before them. A
    // text at or over the width gets none, which also avoids an unsigned wrap.
    const std::size_t pad = text_width < width ? (width - text_width) / 2 : 0;
    lines.push_back(plain(std::string(pad, ' ') + text));
  }
  return lines;
}

tl::expected<std::vector<Line>, LayoutError> layout(const Ticket& ticket, std::size_t width) {
  if (width < kMinWidth) return tl::unexpected(LayoutError::width_too_small);
  std::vector<Line> out;
  // A section that laid out nothing (a Z report has no items) leaves no
  // second separator under the one before it.
  std::size_t ruled = SIZE_MAX;  // size of `out` after the last separator
  // `ruled` starts at a size `out` does not reach, so the first separator is drawn even under an
  // empty header.
  const auto separator = [&] {
    if (out.size() == ruled) return;
    out.push_back(plain(std::string(width, '-')));
    ruled = out.size();
  };

  for (const auto& text : ticket.header) append_centred(out, text, width);
  for (const auto& id : ticket.ids) append_wrapped(out, id.label + ticket.separator + id.value, width);
  separator();

  append_wrapped(out, ticket.number, width);
  append_wrapped(out, ticket.date, width);
  separator();

  for (const auto& item : ticket.items) {
    append_wrapped(out, item.description, width);
    if (!append_padded(out, item.detail, item.amount, width, false)) {
      return tl::unexpected(LayoutError::amount_too_wide);
    }
  }
  separator();

  for (const auto& total : ticket.totals) {
    if (!append_padded(out, total.label, total.amount, width, total.bold)) {
      return tl::unexpected(LayoutError::amount_too_wide);
    }
  }
  // Without payments the footer follows the totals directly, with no separator between them.
  if (!ticket.payments.empty()) {
    separator();
    for (const auto& payment : ticket.payments) {
      if (!append_padded(out, payment.label, payment.amount, width, false)) {
        return tl::unexpected(LayoutError::amount_too_wide);
      }
    }
  }

  for (const auto& text : ticket.footer) append_centred(out, text, width);
  return out;
}

}  // namespace print::ticket
