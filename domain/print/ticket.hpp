#pragma once
// Till receipt laid out as fixed-width lines for an 80 mm thermal printer.
// Widths count Unicode scalar values, never bytes: an Arabic letter and a
// Latin one both take one column.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace print::ticket {

struct Line {
  std::string text;  // never wider than the layout width
  bool bold = false;
};

struct IdPair {
  std::string label;  // e.g. "NIF"
  std::string value;
};

struct Item {
  std::string description;
  std::string detail;  // e.g. "3 x 125.00"
  std::string amount;  // already formatted, right-aligned
};

struct Total {
  std::string label;
  std::string amount;
  bool bold = false;
};

struct Payment {
  std::string label;
  std::string amount;
};

// The receipt model, filled by the ticket command. Banners (demo, duplicate)
// are header texts.
struct Ticket {
  std::vector<std::string> header;  // centred
  std::vector<IdPair> ids;          // label, separator, value
  std::string separator = " : ";    // French typography; English writes ": "
  std::string number;
  std::string date;
  std::vector<Item> items;         // no separator block when empty
  std::vector<Total> totals;
  std::vector<Payment> payments;  // no separator block when empty
  std::vector<std::string> footer;  // centred
};

enum class LayoutError : std::uint8_t {
  width_too_small = 0,  // width below 24
  amount_too_wide = 1,  // an amount wider than the width
};

inline constexpr std::size_t kMinWidth = 24;
inline constexpr std::size_t kReceiptWidth = 48;  // 80 mm paper

// Greedy word wrap at White_Space; words longer than `width` are cut. A blank
// text gives no line; width 0 holds nothing and gives no line either.
std::vector<std::string> wrap(std::string_view text, std::size_t width);

// The label wrapped, with `amount` ending exactly at the right edge of the
// last line (or of a line of its own when it does not fit beside the label).
tl::expected<std::vector<Line>, LayoutError> pad_line(std::string_view label, std::string_view amount,
                                                      std::size_t width, bool bold);

// Each text preceded by (width - length) / 2 spaces; not bold. The texts are
// expected to be wrapped already.
std::vector<Line> center(const std::vector<std::string>& texts, std::size_t width);

// The whole receipt, or the first failure; never a partial ticket.
tl::expected<std::vector<Line>, LayoutError> layout(const Ticket& ticket, std::size_t width);

}  // namespace print::ticket
