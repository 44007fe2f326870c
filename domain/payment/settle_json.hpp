#pragma once
// The text entry point of settlement used by the counter's payment sheet.

#include <string>
#include <string_view>

namespace payment {

// Reads a settle request (JSON: due, currency, tenders, terms, balance,
// approved) and answers compact JSON with keys in byte order. Never fails:
// unreadable input is {"error":"bad_request"}, a settlement failure
// {"error":"<word>"} ({"error":"short","missing":...} when cash is short).
// No stamp rule is applied, so the answer carries "stamp_duty":"to_verify".
std::string settle_json(std::string_view request);

}  // namespace payment
