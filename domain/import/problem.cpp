/*
 * Gives the fixed words and text limits that go with import problems, by plain lookup with no
 * state. A caller such as the partners reader asks max_chars for the limit of a column and records
 * a TooLong problem when a cell passes it.
 */
#include "domain/import/problem.hpp"

namespace import {

std::string_view to_word(ProblemKind kind) {
  // Without a default case, a compiler can warn when a new kind has no word here. The final return
  // serves only a value outside the enum.
  switch (kind) {
    case ProblemKind::Header: return "header";
    case ProblemKind::Missing: return "missing";
    case ProblemKind::Amount: return "amount";
    case ProblemKind::Quantity: return "quantity";
    case ProblemKind::YesNo: return "yesno";
    case ProblemKind::Differs: return "differs";
    case ProblemKind::Packaging: return "packaging";
    case ProblemKind::Level: return "level";
    case ProblemKind::Repeated: return "repeated";
    case ProblemKind::Barcode: return "barcode";
    case ProblemKind::Format: return "format";
    case ProblemKind::Encoding: return "encoding";
    case ProblemKind::Side: return "side";
    case ProblemKind::Credit: return "credit";
    case ProblemKind::Balance: return "balance";
    case ProblemKind::Column: return "column";
    case ProblemKind::Scientific: return "scientific";
    case ProblemKind::VatClass: return "vatclass";
    case ProblemKind::LevelCode: return "levelcode";
    case ProblemKind::Twice: return "twice";
    case ProblemKind::NumberShape: return "numbershape";
    case ProblemKind::LeadingZero: return "leadingzero";
    case ProblemKind::Hidden: return "hidden";
    case ProblemKind::ZeroBalance: return "zerobalance";
    case ProblemKind::TooLong: return "toolong";
    case ProblemKind::Ambiguous: return "ambiguous";
  }
  return "unknown";
}

// Matches the exact header word. The limit counts characters, not bytes, since callers compare it
// with cleaned_length; 0 means no limit is known, not that the length is free.
std::size_t max_chars(std::string_view column) {
  // As the catalogue and the partners writers keep them.
  if (column == "nom_fr" || column == "nom_ar" || column == "nom") return 120;
  if (column == "adresse") return 200;
  if (column == "telephone" || column == "nif" || column == "nis" || column == "rc" || column == "ai") return 40;
  return 0;
}

}  // namespace import
