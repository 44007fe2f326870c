#include "domain/kernel/card.hpp"

namespace kernel::card {

std::optional<CardNetwork> from_id(std::string_view id) {
  if (id == "cib") return CardNetwork::cib;
  if (id == "edahabia") return CardNetwork::edahabia;
  if (id == "baridimob") return CardNetwork::baridimob;
  return std::nullopt;
}

std::string_view to_id(CardNetwork network) {
  switch (network) {
    case CardNetwork::cib: return "cib";
    case CardNetwork::edahabia: return "edahabia";
    case CardNetwork::baridimob: return "baridimob";
  }
  return {};
}

}  // namespace kernel::card
