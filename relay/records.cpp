/*
 * Turns relay reply bodies into typed records or lists, passing the reader's message on when the
 * text is refused. Both readers hand the body to `from_text`, which works from the `Record` key
 * table of the type asked for. The tables here serve shapes that stay inside these functions: a
 * page is converted point by point into the public type, and a list envelope is opened and only
 * its vector returned. The template bodies are out of the header's sight, so the instantiations at
 * the end are what other units link against.
 */
#include "relay/records.hpp"

#include <utility>

namespace relay {
namespace {

// A point as the relay sends it: prev may be null or absent.
struct PointWire {
  std::int64_t seq = 0;
  std::optional<std::string> prev;
};

// Differs from the public `Page` only in its points, whose `prev` can still be empty here; `next`
// is carried over as it is.
struct PageWire {
  std::vector<PointWire> points;
  std::optional<std::int64_t> next;
};

// The six list envelopes: one key of their own, named after the list.
template <class T>
struct ListOf {
  std::vector<T> items;
};

// Left without a definition, so reading a list of a type that has no key below fails to compile
// instead of looking for a wrong key.
template <class T>
struct ListKey;
template <>
struct ListKey<EntryItemDto> {
  static constexpr std::string_view key = "captures";
};
template <>
struct ListKey<Accountant> {
  static constexpr std::string_view key = "accountants";
};
template <>
struct ListKey<Collection> {
  static constexpr std::string_view key = "collections";
};
template <>
struct ListKey<Order> {
  static constexpr std::string_view key = "orders";
};
template <>
struct ListKey<Phone> {
  static constexpr std::string_view key = "phones";
};
template <>
struct ListKey<Retailer> {
  static constexpr std::string_view key = "retailers";
};

}  // namespace
}  // namespace relay

namespace desktop::dto {

// `seq` is required, so one point without it refuses the whole page, while a missing `prev` does
// not.
template <>
struct Record<relay::PointWire> {
  static constexpr std::string_view name = "Point";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields =
      std::make_tuple(req("seq", &relay::PointWire::seq), opt("prev", &relay::PointWire::prev));
};

template <>
struct Record<relay::PageWire> {
  static constexpr std::string_view name = "Page";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields =
      std::make_tuple(req("points", &relay::PageWire::points), opt("next", &relay::PageWire::next));
};

// One table serves every list, with the key picked at compile time: `ListOf<Phone>` takes its
// vector from "phones". A reply without that key is refused, not read as an empty list.
template <class T>
struct Record<relay::ListOf<T>> {
  static constexpr std::string_view name = "List";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(req(relay::ListKey<T>::key, &relay::ListOf<T>::items));
};

}  // namespace desktop::dto

namespace relay {

template <class T>
tl::expected<T, std::string> read_record_text(std::string_view body) {
  return desktop::dto::from_text<T>(body);
}

// A full specialization is an ordinary definition, so `Page` needs no line among the
// instantiations below.
template <>
tl::expected<Page, std::string> read_record_text<Page>(std::string_view body) {
  auto wire = desktop::dto::from_text<PageWire>(body);
  if (!wire) return tl::unexpected(std::move(wire.error()));
  Page page;
  page.next = wire->next;
  page.points.reserve(wire->points.size());
  // A point read from {"seq": 7, "prev": null} becomes {7, ""}. After this, null, absent and empty
  // `prev` can't be told apart.
  for (auto& p : wire->points) page.points.push_back(hub::Point{p.seq, p.prev.value_or(std::string())});
  return page;
}

template <class T>
tl::expected<std::vector<T>, std::string> read_list_text(std::string_view body) {
  auto list = desktop::dto::from_text<ListOf<T>>(body);
  if (!list) return tl::unexpected(std::move(list.error()));
  return std::move(list->items);
}

// A record type read from another unit needs its own line here, and one more below if it is also
// read as a list; without it the program fails to link.
template tl::expected<EntryItemDto, std::string> read_record_text<EntryItemDto>(std::string_view);
template tl::expected<Phone, std::string> read_record_text<Phone>(std::string_view);
template tl::expected<AccountantInvite, std::string> read_record_text<AccountantInvite>(std::string_view);
template tl::expected<Accountant, std::string> read_record_text<Accountant>(std::string_view);
template tl::expected<OrderLine, std::string> read_record_text<OrderLine>(std::string_view);
template tl::expected<Order, std::string> read_record_text<Order>(std::string_view);
template tl::expected<PairingCode, std::string> read_record_text<PairingCode>(std::string_view);
template tl::expected<Claimed, std::string> read_record_text<Claimed>(std::string_view);
template tl::expected<Collection, std::string> read_record_text<Collection>(std::string_view);
template tl::expected<RetailerInvite, std::string> read_record_text<RetailerInvite>(std::string_view);
template tl::expected<Retailer, std::string> read_record_text<Retailer>(std::string_view);

template tl::expected<std::vector<EntryItemDto>, std::string> read_list_text<EntryItemDto>(std::string_view);
template tl::expected<std::vector<Accountant>, std::string> read_list_text<Accountant>(std::string_view);
template tl::expected<std::vector<Collection>, std::string> read_list_text<Collection>(std::string_view);
template tl::expected<std::vector<Order>, std::string> read_list_text<Order>(std::string_view);
template tl::expected<std::vector<Phone>, std::string> read_list_text<Phone>(std::string_view);
template tl::expected<std::vector<Retailer>, std::string> read_list_text<Retailer>(std::string_view);

}  // namespace relay
