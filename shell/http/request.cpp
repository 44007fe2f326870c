#include "shell/http/request.hpp"

#include <cctype>

#include "domain/kernel/hex.hpp"

namespace shell {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

namespace {

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// A CR, LF or NUL inside a line would let two readers cut the head in two
// different ways; no other control character belongs in a head either.
bool has_control(std::string_view line) {
  for (const char c : line) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7F) return true;
  }
  return false;
}

// A field name is a token: no white space before its colon, none inside.
bool is_token(std::string_view name) {
  static constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
  if (name.empty()) return false;
  for (const char c : name) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && kMarks.find(c) == std::string_view::npos) return false;
  }
  return true;
}

int hex(char c) { return kernel::hex::value_any_case(c); }

}  // namespace

bool parse_head(std::string_view head, Request& r) {
  std::size_t eol = head.find("\r\n");
  std::string_view line = head.substr(0, eol);
  if (has_control(line)) return false;
  const std::size_t a = line.find(' ');
  const std::size_t b = line.rfind(' ');
  if (a == std::string_view::npos || b == a) return false;
  r.method = std::string(line.substr(0, a));
  r.target = std::string(line.substr(a + 1, b - a - 1));
  r.version = std::string(line.substr(b + 1));
  int hosts = 0;
  while (eol != std::string_view::npos && eol + 2 < head.size()) {
    const std::size_t start = eol + 2;
    eol = head.find("\r\n", start);
    std::string_view h = head.substr(start, eol == std::string_view::npos ? std::string_view::npos : eol - start);
    const std::size_t colon = h.find(':');
    if (colon == std::string_view::npos || !is_token(h.substr(0, colon)) || has_control(h)) return false;
    std::string name = lower(std::string(h.substr(0, colon)));
    // One authority for the request: two would leave it in doubt.
    if (name == "host" && ++hosts > 1) return false;
    std::string value = trim(h.substr(colon + 1));
    // Two lengths that differ leave the body's end in doubt.
    if (const auto seen = r.headers.find(name); name == "content-length" && seen != r.headers.end() &&
                                                seen->second != value) {
      return false;
    }
    r.headers[std::move(name)] = std::move(value);
  }
  if (hosts == 0 && r.version != "HTTP/1.0") return false;
  return r.target.size() > 0 && r.target[0] == '/';
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace shell
