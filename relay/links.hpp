#pragma once
// Who may reach the hub through the relay, and the relay's journal points:
// phones and their pairing codes, the accountant, the retailers and their
// invitations. One request per call (the journal walk excepted), no lock,
// no books; run on the blocking pool. Failures are the cloud mapper's codes,
// or the operation's own code for an id that does not read (nothing sent).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "hub/points.hpp"
#include "relay/cloud_client.hpp"
#include "relay/records.hpp"

namespace relay {

inline constexpr int kJournalMaxPages = 200;  // requests of one journal walk, whatever the relay answers

tl::expected<std::vector<Phone>, std::string> list_phones(const CloudClient& client);
// POST /v1/phones/{id}/revoke; bad id "phone".
tl::expected<void, std::string> revoke_phone(const CloudClient& client, std::string_view phone_id);
// POST /v1/pairing; an owner's phone sends {"owner":true}, any other no body.
tl::expected<PairingCode, std::string> pairing_code(const CloudClient& client, bool owner);

tl::expected<std::vector<Accountant>, std::string> list_accountants(const CloudClient& client);
tl::expected<AccountantInvite, std::string> invite_accountant(const CloudClient& client);
// POST /v1/accountants/{id}/unlink; bad id "accountant".
tl::expected<void, std::string> unlink_accountant(const CloudClient& client, std::string_view accountant_id);

tl::expected<std::vector<Retailer>, std::string> list_retailers(const CloudClient& client);
// POST /v1/retailer-invites with {"customer","customer_id"}; bad customer id
// "customer". The relay's link is replaced by the cloud address (trailing
// "/" dropped) + "/commande/?code=" + the code, or none without an address.
tl::expected<RetailerInvite, std::string> invite_retailer(const CloudClient& client, std::string_view customer_id,
                                                          std::string_view customer_name,
                                                          std::optional<std::string_view> cloud_url);
// POST /v1/retailers/{id}/revoke; bad id "retailer".
tl::expected<void, std::string> revoke_retailer(const CloudClient& client, std::string_view retailer_id);

// The journal points the relay holds from the cursor `after` on, page by
// page, in the order received. Stops when `next` is absent or does not grow,
// and after `pages` requests (at most 200). A failure on any page gives only
// its code.
struct JournalWalk {
  std::vector<hub::Point> points;
  bool complete = false;    // the relay had no further page: stopped before the bound
  std::int64_t resume = 0;  // where a later walk takes up: the page not read yet, or the last page that had points
  int requests = 0;
};
tl::expected<JournalWalk, std::string> walk_journal(const CloudClient& client, std::int64_t after,
                                                    int pages = kJournalMaxPages);
// Every journal point from after=0: walk_journal's points.
tl::expected<std::vector<hub::Point>, std::string> journal_points(const CloudClient& client);

}  // namespace relay
