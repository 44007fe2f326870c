#pragma once
// EAN-13 codes: check digit, validation, the 95-module bar pattern of a
// shelf label, and the in-store codes ("2" prefix) given to products that
// carry no manufacturer barcode.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace print::ean13 {

// Check digit (0..9) of exactly 12 ASCII digits; nothing for any other text
// (no trimming).
std::optional<int> check_digit(std::string_view first12);

// True only for exactly 13 ASCII digits whose last is the check digit of the
// first 12.
bool is_valid(std::string_view code);

// 95 characters '0'/'1' ('1' = dark module) for a valid code; nothing
// otherwise. The first digit is carried by the L/G parity of the left half.
std::optional<std::string> pattern(std::string_view code);

// "2" + n padded to 11 digits + check digit, for n in 1..99'999'999'999.
std::optional<std::string> in_store(std::uint64_t n);

}  // namespace print::ean13
