/*
 * Builds one ticket model from the seller's record, the settings and the ticket it is given, then
 * turns it into printable lines in one of two ways. A left-to-right ticket goes through the shared
 * layout, which returns finished text. A right-to-left one goes through rtl_lines, which keeps
 * each amount apart as the line's end so the page can align it. The order in which ticket fills
 * the model's header is the order in which those lines come out.
 */
#include "desktop/commands/ticket.hpp"

#include <optional>
#include <utility>

#include "desktop/commands/company.hpp"
#include "domain/kernel/unicode.hpp"
#include "domain/print/ticket.hpp"

namespace desktop {
namespace {

using dto::TicketTextLineDto;

// Text that is not valid UTF-8 counts as not blank, so it is kept and shown rather than dropped.
bool blank(std::string_view text) {
  return kernel::unicode::is_valid_utf8(text) && kernel::unicode::trim_white_space(text).empty();
}

std::string trimmed(std::string_view text) {
  if (!kernel::unicode::is_valid_utf8(text)) return std::string(text);
  return std::string(kernel::unicode::trim_white_space(text));
}

std::optional<std::string> end_of(const std::string& amount) {
  if (amount.empty()) return std::nullopt;
  return amount;
}

// Right-to-left tickets are written line by line; the page aligns them.
std::vector<TicketTextLineDto> rtl_lines(const print::ticket::Ticket& model) {
  std::vector<TicketTextLineDto> out;
  auto line = [&](std::string text, std::optional<std::string> end = std::nullopt, bool bold = false,
                  bool center = false) {
    out.push_back(TicketTextLineDto{std::move(text), bold, std::move(end), center, true});
  };
  // As the laid-out ticket: an empty section leaves no second separator,
  // and an empty number or date no line.
  std::size_t ruled = SIZE_MAX;
  // ruled holds the line count just after the last separator, so an equal count means nothing was
  // added since. With a two-line header and no identifiers the first separator makes the count 3;
  // if number and date are blank, the second call still finds 3 and writes nothing.
  auto separator = [&] {
    if (out.size() == ruled) return;
    line("-");
    ruled = out.size();
  };
  for (const auto& h : model.header) line(h, std::nullopt, false, true);
  for (const auto& id : model.ids) line(id.label + model.separator + id.value);
  separator();
  for (const auto* text : {&model.number, &model.date}) {
    if (!blank(*text)) line(*text);
  }
  separator();
  for (const auto& item : model.items) {
    line(item.description);
    line(item.detail, end_of(item.amount));
  }
  separator();
  for (const auto& total : model.totals) line(total.label, end_of(total.amount), total.bold);
  // Without payments no separator is written here, so the footer follows the totals directly.
  if (!model.payments.empty()) {
    separator();
    for (const auto& p : model.payments) line(p.label, end_of(p.amount));
  }
  for (const auto& f : model.footer) line(f, std::nullopt, false, true);
  return out;
}

}  // namespace

std::string_view demo_banner(std::string_view lang) {
  if (lang == "ar") return "*** تجريبي — بلا قيمة ***";
  if (lang == "en") return "*** DEMO — NO VALUE ***";
  return kDemoBanner;
}

tl::expected<std::vector<TicketTextLineDto>, std::string> ticket(hub::Store& books, const HubConfig& settings,
                                                                 const dto::TicketDto& ticket) {
  auto seller = company(books, settings);
  if (!seller) return tl::unexpected(seller.error());
  print::ticket::Ticket model;
  if (ticket.lang == "en") model.separator = ": ";
  model.header.push_back(seller->name);
  if (!seller->address.empty()) model.header.push_back(seller->address);
  if (!seller->phone.empty()) model.header.push_back(seller->phone);
  // A right-to-left ticket is the Arabic one.
  if (settings.demo) model.header.emplace_back(demo_banner(ticket.rtl ? "ar" : ticket.lang));
  if (std::string title = trimmed(ticket.title); !title.empty()) model.header.push_back(std::move(title));
  if (ticket.duplicate) model.header.emplace_back(kDuplicateBanner);
  // Seller identifiers come before the party's, and one left empty gets no line.
  for (auto [label, value] : {std::pair{"NIF", &seller->nif}, std::pair{"NIS", &seller->nis},
                              std::pair{"RC", &seller->rc}, std::pair{"AI", &seller->ai}}) {
    if (!value->empty()) model.ids.push_back({label, *value});
  }
  for (const auto& [label, value] : ticket.party) {
    if (!blank(value)) model.ids.push_back({label, value});
  }
  model.number = ticket.number;
  model.date = ticket.date;
  for (const auto& l : ticket.lines) model.items.push_back({l.description, l.detail, l.amount});
  for (const auto& [label, amount, bold] : ticket.totals) model.totals.push_back({label, amount, bold});
  for (const auto& [label, amount] : ticket.payments) model.payments.push_back({label, amount});
  if (!seller->footer.empty()) model.footer.push_back(seller->footer);

  // Taken before the layout, which is why a right-to-left ticket cannot be refused with "layout".
  if (ticket.rtl) return rtl_lines(model);
  auto laid = print::ticket::layout(model, print::ticket::kReceiptWidth);
  if (!laid) return tl::unexpected(std::string("layout"));
  std::vector<TicketTextLineDto> out;
  out.reserve(laid->size());
  // The amount is already inside the laid-out text, so no separate end is passed.
  for (auto& l : *laid) out.push_back(TicketTextLineDto{std::move(l.text), l.bold, std::nullopt, false, false});
  return out;
}

}  // namespace desktop
