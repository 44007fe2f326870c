#pragma once
// Document series: the last number given per series kind, site and year
// (table `series`), and the next number taken from it inside a posting.

#include <cstdint>
#include <string>
#include <string_view>

#include "domain/trade_docs/numbering.hpp"
#include "hub/error.hpp"
#include "hub/store.hpp"

namespace hub {

// The next number of `kind` for `site` in `year`, formatted by the scheme, and
// the series row advanced to it. Kinds whose prefixes are equal count in one
// series (the lowest such kind's rows). With yearly reset a new year starts at
// 1; otherwise the count runs on from the newest year's last number.
//
// Opens no transaction: called inside the posting writer's, which rolls back
// on any failure. Failures: YearBackwards (a year older than the series'
// newest), Number (the scheme's code, e.g. SequenceWidth), Exhausted, Corrupt
// (a stored negative count), Conflict, or a database error.
HubResult<std::string> next_document_number(Store& store, const trade_docs::NumberingScheme& scheme,
                                            trade_docs::DocKind kind, std::string_view site, std::int32_t year);

}  // namespace hub
