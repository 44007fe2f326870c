#include "hub/journal.hpp"

namespace hub::journal {

HubResult<void> backfill(Connection& conn) {
  (void)conn;  // filled in with record_fact over the id lists of every kind
  return {};
}

}  // namespace hub::journal
