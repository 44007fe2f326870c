/*
 * Hands out barcodes by searching upward from a counter kept as text in the settings table. The
 * lookup, the search and the three writes (barcode, counter, version) share one immediate
 * transaction, so two callers cannot settle on the same number. An error return before the commit
 * leaves none of the writes behind.
 */
#include "hub/in_store_barcodes.hpp"

#include <utility>

#include "domain/print/ean13.hpp"
#include "hub/catalogue.hpp"

namespace hub::catalogue {

HubResult<std::optional<std::string>> in_store_counter(Connection& conn) {
  return absent(query_row<col::Text>(conn, "SELECT value FROM settings WHERE key = 'in_store_barcode_next'"));
}

std::optional<std::uint64_t> parse_counter(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Both builtins return true when the result does not fit: 18446744073709551615 is accepted,
    // while one more fails at the addition of its last digit.
    if (__builtin_mul_overflow(n, std::uint64_t{10}, &n) ||
        __builtin_add_overflow(n, static_cast<std::uint64_t>(c - '0'), &n)) {
      return std::nullopt;
    }
  }
  return n;
}

HubResult<std::string> assign_barcode(Store& store, std::string_view product, std::string_view level) {
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());
  auto& conn = store.connection();

  // Asked first, so that a missing level is told apart from one that merely has no barcode.
  auto known = query_level_exists(conn, product, level);
  if (!known) return tl::unexpected(known.error());
  if (!*known) return tl::unexpected(HubError::catalogue(CatalogueError::BarcodeLevel));
  auto existing = query_level_barcode(conn, product, level);
  if (!existing) return tl::unexpected(existing.error());
  if (*existing) return std::move(**existing);  // the guard ends the transaction without a write

  auto stored = in_store_counter(conn);
  if (!stored) return tl::unexpected(stored.error());
  std::uint64_t n = 1;
  // An absent or unreadable counter restarts at 1, and the loop steps over codes already taken;
  // "0" does parse, and stays 0.
  if (*stored) n = parse_counter(**stored).value_or(1);
  std::string code;
  for (;;) {
    auto candidate = print::ean13::in_store(n);
    if (!candidate) return tl::unexpected(HubError(HubErrorKind::Overflow));
    auto taken = query_barcode_exists(conn, *candidate);
    if (!taken) return tl::unexpected(taken.error());
    // Moves on before the outcome is tested, so n ends one past the number used: from 5, with 5
    // taken and 6 free, 7 is stored.
    ++n;
    if (!*taken) {
      code = std::move(*candidate);
      break;
    }
  }
  if (auto done = run_cached(store, "INSERT INTO barcodes (code, product, level) VALUES (?1, ?2, ?3)",
                             {code, product, level});
      !done) {
    return tl::unexpected(done.error());
  }
  if (auto done = run_cached(store,
                             "INSERT INTO settings (key, value) VALUES ('in_store_barcode_next', ?1)"
                             " ON CONFLICT (key) DO UPDATE SET value = ?1",
                             {std::to_string(n)});
      !done) {
    return tl::unexpected(done.error());
  }
  if (auto done = bump_version(conn); !done) return tl::unexpected(done.error());
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return code;
}

}  // namespace hub::catalogue
