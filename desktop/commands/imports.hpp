#pragma once
// The CSV imports of the catalogue and of partners. Each runs in two steps:
// reading the file needs no books, so a caller reads it before it takes
// their lock and holds the lock only for the write.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "domain/import/catalogue.hpp"
#include "domain/import/partners.hpp"
#include "hub/catalogue_import.hpp"
#include "hub/partners.hpp"
#include "records/catalogue_answers.hpp"
#include "records/hub_config.hpp"
#include "hub/store.hpp"

namespace desktop {

// The largest CSV text an import accepts, in bytes.
inline constexpr std::size_t kMaxImportBytes = 5'242'880;

// A catalogue file as read: the answer of its problems, or, when it has
// none, its products ready to write.
struct CatalogueFile {
  dto::ImportResultDto refused;                  // problems; empty when the file reads
  kernel::money::Currency currency;              // the books'
  std::vector<import::Product> products;         // as read: the lines of a later refusal
  std::vector<hub::catalogue::CatalogueImportRow> rows;  // the same, as the books take them
};

// The file's problems or products; the books' currency and the VAT classes
// they can price are the settings'. Fails only with "currency".
tl::expected<CatalogueFile, std::string> read_catalogue(const HubConfig& settings, std::string_view text);

// hub_import_catalogue's write: all products of the file or none; the
// file's problems and the store's refusal of a product (at its line) are
// answers, not failures. The caller holds the books' lock.
tl::expected<dto::ImportResultDto, std::string> write_catalogue(hub::Store& books, const CatalogueFile& file);

// read_catalogue then write_catalogue.
tl::expected<dto::ImportResultDto, std::string> import_catalogue(hub::Store& books, const HubConfig& settings,
                                                                 std::string_view text);

// A partners file as read, as CatalogueFile.
struct PartnersFile {
  dto::ImportResultDto refused;
  std::vector<import::partners::Partner> partners;
  std::vector<hub::partners::PartnerImportRow> rows;
};

tl::expected<PartnersFile, std::string> read_partners(const HubConfig& settings, std::string_view text);

// hub_import_partners's write: all partners with their opening balances or
// none, dated on the business day of `now_ms`. The caller holds the books'
// lock.
tl::expected<dto::ImportResultDto, std::string> write_partners(hub::Store& books, const PartnersFile& file,
                                                               std::string_view by_user, std::int64_t now_ms);

// read_partners then write_partners.
tl::expected<dto::ImportResultDto, std::string> import_partners(hub::Store& books, const HubConfig& settings,
                                                                std::string_view text, std::string_view by_user,
                                                                std::int64_t now_ms);

}  // namespace desktop
