#pragma once
// Normal forms of what suppliers write: their invoice numbers and their own
// article codes, so that one number or code typed two ways is found once.

#include <string>
#include <string_view>

namespace hub {

// A supplier's invoice number as stored: Arabic-Indic digits become ASCII,
// letters and digits are upper-cased (full mapping, "ß" gives "SS") and kept in
// groups, anything else separates groups; the non-empty groups are joined with
// "-". "fa 2024/0012" gives "FA-2024-0012"; a text without letters or digits
// gives "". Never fails; bytes that are not UTF-8 count as separators.
std::string normalise_supplier_number(std::string_view text);

// A supplier's article code as stored: Unicode white space trimmed at both
// ends, Arabic-Indic digits made ASCII, the whole upper-cased (full mapping).
// Inner white space stays. Never fails; bytes that are not UTF-8 become U+FFFD.
std::string normalise_supplier_code(std::string_view text);

}  // namespace hub
