#pragma once
// A journal point as the cloud relay keeps it for these books, read from the
// relay's answer by the relay client and compared with the local chain by
// hub::journal::compare_points.

#include <cstdint>
#include <string>

namespace hub {

struct Point {
  std::int64_t seq = 0;  // journal seq of a sent line whose payload the relay received
  std::string prev;      // the "prev" hash that payload's "journal" member carried
  bool operator==(const Point&) const = default;
};

}  // namespace hub
