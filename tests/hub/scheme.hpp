/*
 * Builds one fixed numbering scheme in which invoices and sales share a prefix and the other four
 * kinds each have their own, so tests can expect exact numbers.
 */
#pragma once
// The numbering the store tests post under: the first-start settings' scheme.

#include "domain/trade_docs/numbering.hpp"

namespace hub::testing {

inline trade_docs::NumberingScheme default_scheme() {
  using trade_docs::DocKind;
  // The last value is the width of seq, so 1 is written 000001.
  return trade_docs::NumberingScheme{"{prefix}-{site}-{year}-{seq}",
                                     {{DocKind::Invoice, "DFA"},
                                      {DocKind::Sale, "DFA"},
                                      {DocKind::CreditNote, "DAV"},
                                      {DocKind::Proforma, "DPF"},
                                      {DocKind::DeliveryNote, "DBL"},
                                      {DocKind::Order, "DBC"}},
                                     1,
                                     true,
                                     6};
}

}  // namespace hub::testing
