/*
 * Checks one credit request against the lines of its original and against what earlier credit
 * notes already took, stopping at the first broken rule. The document kind, the reason and an
 * empty request are settled first. Then one map is built of quantities sold and one of quantities
 * already credited, and every requested line is measured against both. Nothing is stored, so the
 * caller has to hand in all earlier credits each time.
 */
#include "domain/trade_docs/credit_check.hpp"

#include <array>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "domain/kernel/clean_text.hpp"

namespace trade_docs {
namespace {

// Indexed by the numeric value of CreditCode, so the order here must follow the enum.
constexpr std::array<std::string_view, 10> kNames = {
    "NotCreditable", "Reason", "Empty", "UnknownLine", "DuplicateLine",
    "Count",         "Exceeds", "Original", "Credited", "Overflow"};

bool carries_line(CreditCode c) {
  return c == CreditCode::UnknownLine || c == CreditCode::DuplicateLine || c == CreditCode::Count ||
         c == CreditCode::Exceeds;
}

tl::unexpected<CreditError> fail(CreditCode code, std::uint32_t line = 0) {
  return tl::unexpected(CreditError{code, line});
}

}  // namespace

std::string debug_text(const CreditError& e) {
  std::string out(kNames[static_cast<std::size_t>(e.code)]);
  if (carries_line(e.code)) out += "(" + std::to_string(e.line) + ")";
  return out;
}

tl::expected<void, CreditError> check_document(DocKind original_kind, bool creditable,
                                               const std::vector<OriginalLine>& original,
                                               const std::vector<CreditedLine>& credited,
                                               const CreditRequest& request) {
  if ((original_kind != DocKind::Invoice && original_kind != DocKind::Sale) || !creditable) {
    return fail(CreditCode::NotCreditable);
  }
  // The cleaned text is only compared, never used in place of the reason: a reason that cleaning
  // would alter is refused.
  const auto cleaned = kernel::clean_text(request.reason);
  if (!cleaned || *cleaned != request.reason) return fail(CreditCode::Reason);
  if (request.lines.empty()) return fail(CreditCode::Empty);

  std::unordered_map<std::uint32_t, std::int64_t> sold;  // line -> quantity sold, in thousandths
  for (const OriginalLine& l : original) {
    if (!sold.emplace(l.line, l.sold.milli).second) return fail(CreditCode::Original);
  }
  // line -> earlier credited total, none once the total no longer fits
  std::unordered_map<std::uint32_t, std::optional<std::int64_t>> before;
  for (const CreditedLine& c : credited) {
    if (c.credited.milli <= 0) return fail(CreditCode::Credited);
    auto& total = before.try_emplace(c.line, std::int64_t{0}).first->second;
    std::int64_t sum = 0;
    // Once a total is lost it stays none, since adding further positive quantities could not bring
    // it back into range.
    if (!total || __builtin_add_overflow(*total, c.credited.milli, &sum)) {
      total.reset();
    } else {
      total = sum;
    }
  }

  std::unordered_set<std::uint32_t> requested;
  for (const RequestLine& r : request.lines) {
    if (!requested.insert(r.line).second) return fail(CreditCode::DuplicateLine, r.line);
    const auto line = sold.find(r.line);
    if (line == sold.end()) return fail(CreditCode::UnknownLine, r.line);
    if (r.qty.milli <= 0) return fail(CreditCode::Count, r.line);
    std::int64_t total = 0;
    if (const auto it = before.find(r.line); it != before.end()) {
      // An overflowed total matters only when its line is requested; on other lines it is ignored.
      if (!it->second) return fail(CreditCode::Overflow);
      total = *it->second;
    }
    std::int64_t sum = 0;
    if (__builtin_add_overflow(total, r.qty.milli, &sum)) return fail(CreditCode::Overflow);
    // Equality passes: with 5000 sold and 3000 credited, a request of 2000 is accepted and 2001
    // gives Exceeds.
    if (sum > line->second) return fail(CreditCode::Exceeds, r.line);
  }
  return {};
}

}  // namespace trade_docs
