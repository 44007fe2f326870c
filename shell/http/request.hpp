#pragma once
// The head of an HTTP/1.1 request as the door reads it: the request line and
// the header lines, and the percent-decoding of a command's name.

#include <map>
#include <string>
#include <string_view>

namespace shell {

struct Request {
  std::string method, target, version;
  std::map<std::string, std::string> headers;  // names lower-cased, values trimmed
  std::string body;
};

// Parses the head (without its closing blank line) into `r`; false on a
// malformed one, which includes a field name that is no token (white space
// before the colon, a folded line), a control character other than a tab
// anywhere but in the line ends (a bare CR or LF, a NUL), two different
// Content-Length values, and a Host given twice or, but in HTTP/1.0, not at
// all. Otherwise a later header of the same name replaces an earlier one.
bool parse_head(std::string_view head, Request& r);

// %XX sequences decoded; anything else kept as it is.
std::string percent_decode(std::string_view s);

// ASCII letters lower-cased.
std::string lower(std::string s);

}  // namespace shell
