#pragma once
// The check of a credit note against the document it credits: what may be
// credited, with which reason, and never more than was sold.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "domain/kernel/qty.hpp"
#include "domain/trade_docs/numbering.hpp"

namespace trade_docs {

enum class CreditCode : std::uint32_t {
  NotCreditable = 0,  // the original is not an invoice or a sale, or its flag is clear
  Reason = 1,         // the reason is empty, too long, or has outer white space
  Empty = 2,          // no lines requested
  UnknownLine = 3,    // a requested line is not a line of the original
  DuplicateLine = 4,  // a line requested twice
  Count = 5,          // a requested quantity is 0 or below
  Exceeds = 6,        // already credited plus requested is above what was sold
  Original = 7,       // the original has two lines with one number
  Credited = 8,       // an earlier credited quantity is 0 or below
  Overflow = 9,       // a sum of quantities does not fit
};

struct CreditError {
  CreditCode code;
  std::uint32_t line = 0;  // the line number, for UnknownLine, DuplicateLine, Count and Exceeds only

  friend bool operator==(const CreditError&, const CreditError&) = default;
};

// "Exceeds(3)", "NotCreditable".
std::string debug_text(const CreditError& e);

struct OriginalLine {
  std::uint32_t line;  // line number on the original
  kernel::Qty sold;
};

struct CreditedLine {
  std::uint32_t line;  // line number on the original
  kernel::Qty credited;  // by one earlier credit note
};

struct RequestLine {
  kernel::Qty qty;
  std::uint32_t line;  // line number on the original
};

struct CreditRequest {
  std::string reason;  // must already be in the form of kernel::clean_text
  std::vector<RequestLine> lines;
};

// Nothing, or the first rule the credit note breaks. `creditable` is the
// original's flag; the credit note writer always passes it set.
tl::expected<void, CreditError> check_document(DocKind original_kind, bool creditable,
                                               const std::vector<OriginalLine>& original,
                                               const std::vector<CreditedLine>& credited,
                                               const CreditRequest& request);

}  // namespace trade_docs
