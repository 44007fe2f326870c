#pragma once
// The three domestic card networks a counter payment can name.

#include <optional>
#include <string_view>

namespace kernel::card {

enum class CardNetwork { cib, edahabia, baridimob };

// Exact, case-sensitive match of the network's id text.
std::optional<CardNetwork> from_id(std::string_view id);
std::string_view to_id(CardNetwork network);

}  // namespace kernel::card
