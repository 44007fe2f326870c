/*
 * Manages phones, accountants and retailers at the relay and reads its journal, turning each reply
 * into records or a failure into a code string. Small templates cover a GET that gives a list and
 * a POST that gives one record, while post_on covers an action on one id. An id is brought to
 * canonical form before a request is built, so an unreadable one returns its own code with nothing
 * sent. Only the journal walk sends several requests, carrying a cursor from one page to the next.
 */
#include "relay/links.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "relay/ids.hpp"

namespace relay {
namespace {

template <class T>
tl::expected<std::vector<T>, std::string> list(const CloudClient& client, std::string_view path) {
  SendResult got = client.send(client.request("GET", path));
  if (!got) return tl::unexpected(cloud_error(got.error()));
  return read_reply_list<T>(*got);
}

template <class T>
tl::expected<T, std::string> post_for(const CloudClient& client, std::string_view path) {
  SendResult got = client.send(client.request("POST", path));
  if (!got) return tl::unexpected(cloud_error(got.error()));
  return read_reply_record<T>(*got);
}

// POST head + id + tail with no body; the reply body is not read.
tl::expected<void, std::string> post_on(const CloudClient& client, std::string_view head, std::string_view id,
                                        std::string_view tail, std::string_view bad_id) {
  auto canonical = canonical_uuid(id);
  if (!canonical) return tl::unexpected(std::string(bad_id));
  std::string path(head);
  path += *canonical;
  path += tail;
  // For phone id P the path is "/v1/phones/" + P + "/revoke"; head and tail bring their own
  // slashes, as none are added here.
  HttpRequest request = client.request("POST", path);
  request.keep_body = false;
  SendResult got = client.send(std::move(request));
  if (!got) return tl::unexpected(cloud_error(got.error()));
  return {};
}

}  // namespace

tl::expected<std::vector<Phone>, std::string> list_phones(const CloudClient& client) {
  return list<Phone>(client, "/v1/phones");
}

tl::expected<void, std::string> revoke_phone(const CloudClient& client, std::string_view phone_id) {
  return post_on(client, "/v1/phones/", phone_id, "/revoke", code::phone);
}

tl::expected<PairingCode, std::string> pairing_code(const CloudClient& client, bool owner) {
  if (!owner) return post_for<PairingCode>(client, "/v1/pairing");
  SendResult got = client.send_json(client.request("POST", "/v1/pairing"), nlohmann::json{{"owner", true}});
  if (!got) return tl::unexpected(cloud_error(got.error()));
  return read_reply_record<PairingCode>(*got);
}

tl::expected<std::vector<Accountant>, std::string> list_accountants(const CloudClient& client) {
  return list<Accountant>(client, "/v1/accountants");
}

tl::expected<AccountantInvite, std::string> invite_accountant(const CloudClient& client) {
  return post_for<AccountantInvite>(client, "/v1/accountant-invites");
}

tl::expected<void, std::string> unlink_accountant(const CloudClient& client, std::string_view accountant_id) {
  return post_on(client, "/v1/accountants/", accountant_id, "/unlink", code::accountant);
}

tl::expected<std::vector<Retailer>, std::string> list_retailers(const CloudClient& client) {
  return list<Retailer>(client, "/v1/retailers");
}

tl::expected<RetailerInvite, std::string> invite_retailer(const CloudClient& client, std::string_view customer_id,
                                                          std::string_view customer_name,
                                                          std::optional<std::string_view> cloud_url) {
  auto canonical = canonical_uuid(customer_id);
  if (!canonical) return tl::unexpected(std::string(code::customer));
  nlohmann::json body = {{"customer", std::string(customer_name)}, {"customer_id", *canonical}};
  SendResult got = client.send_json(client.request("POST", "/v1/retailer-invites"), body);
  if (!got) return tl::unexpected(cloud_error(got.error()));
  // The record is read before the link is touched because its code goes into the new link. A reply
  // that does not read returns its error as it stands.
  auto invite = read_reply_record<RetailerInvite>(*got);
  if (!invite) return invite;
  // The relay's own link is never shown: the hub knows the address its
  // retailers are given.
  invite->link.reset();
  if (cloud_url) {
    // Slashes are dropped until none is left at the end, so the link has exactly one before
    // "commande" whether the base ended in none, one or several.
    std::string_view base = *cloud_url;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    invite->link = std::string(base) + "/commande/?code=" + invite->code;
  }
  return invite;
}

tl::expected<void, std::string> revoke_retailer(const CloudClient& client, std::string_view retailer_id) {
  return post_on(client, "/v1/retailers/", retailer_id, "/revoke", code::retailer);
}

tl::expected<JournalWalk, std::string> walk_journal(const CloudClient& client, std::int64_t after, int pages) {
  JournalWalk walk;
  // Holds from the start, so a walk that meets no points and no further page resumes where it
  // began.
  walk.resume = after;
  // Zero or a negative count becomes 0: the loop is skipped and the walk comes back empty, not
  // complete, with resume still at `after`.
  pages = std::clamp(pages, 0, kJournalMaxPages);
  while (walk.requests < pages) {
    SendResult got = client.send(client.request("GET", "/v1/journal/points?after=" + std::to_string(after)));
    ++walk.requests;
    // Points gathered from earlier pages are dropped with the walk, so the caller sees either a
    // whole result or just a code and can start again from its old cursor.
    if (!got) return tl::unexpected(cloud_error(got.error()));
    auto page = read_reply_record<Page>(*got);
    if (!page) return tl::unexpected(std::move(page.error()));
    // The page is asked again next time, so that a walk from here finds a point.
    if (!page->points.empty()) walk.resume = after;
    for (auto& p : page->points) walk.points.push_back(std::move(p));
    // A cursor that does not grow would ask for the same page for ever.
    if (!page->next || *page->next <= after) {
      // Here resume keeps the cursor that fetched the last page with points, not the newest one.
      // From 0, if the first page has points and next 50, and the page at 50 is empty with no
      // next, resume stays 0.
      walk.complete = true;
      return walk;
    }
    after = *page->next;
  }
  // Reached only when the request bound ends the loop. The next page was announced but not asked
  // for, so its cursor replaces the one kept above: with pages 1, after 0 and next 50, resume is
  // 50 and complete stays false.
  walk.resume = after;
  return walk;
}

tl::expected<std::vector<hub::Point>, std::string> journal_points(const CloudClient& client) {
  auto walk = walk_journal(client, 0);
  if (!walk) return tl::unexpected(std::move(walk.error()));
  return std::move(walk->points);
}

}  // namespace relay
