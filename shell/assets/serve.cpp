/*
 * Turns a request path into a response from Brotli-compressed files held in memory. A lookup tries
 * the exact path, then page-like variants, then the root page; the asset it settles on, not the
 * requested path, decides the content type, caching and policy headers. A GET decompresses the
 * asset into a slot kept for later requests, while a HEAD reads only the table's sizes.
 */
#include "shell/assets/serve.hpp"

#include <mutex>

#include <brotli/decode.h>

namespace shell {
namespace {

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool decompress(const Asset& a, std::string& out) {
  out.resize(a.raw_size);
  std::size_t size = a.raw_size;
  if (BrotliDecoderDecompress(a.size, a.data, &size, reinterpret_cast<uint8_t*>(out.data())) !=
      BROTLI_DECODER_RESULT_SUCCESS) {
    return false;
  }
  // On input size is the buffer's capacity, on success the bytes written, so a stream shorter than
  // raw_size fails here.
  return size == a.raw_size;
}

}  // namespace

bool is_content_hashed(std::string_view path) {
  constexpr std::string_view kDir = "/assets/";
  if (path.substr(0, kDir.size()) != kDir) return false;
  std::string_view name = path.substr(kDir.size());
  if (name.find('/') != std::string_view::npos) return false;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view stem = name.substr(0, dot);
  constexpr std::size_t kHash = 8;  // the build's hash: 8 characters of [A-Za-z0-9_-]
  // At least one character, the dash and the hash. The dash is found by counting from the end, as
  // the hash may itself contain one: "index-AbCd1234" has 14 characters, so index 5 must be '-'.
  if (stem.size() < kHash + 2 || stem[stem.size() - kHash - 1] != '-') return false;
  for (char c : stem.substr(stem.size() - kHash)) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string_view cache_control_for(std::string_view path) {
  return is_content_hashed(path) ? kCachedForGood : kAskEveryTime;
}

std::string with_script_hashes(std::string_view policy, std::span<const std::string_view> hashes) {
  std::string out(policy);
  // The trailing space keeps longer names such as "script-src-elem" from matching. Without this
  // directive the policy comes back unchanged.
  const std::size_t start = out.find("script-src ");
  if (start == std::string::npos) return out;
  std::size_t end = out.find(';', start);
  if (end == std::string::npos) end = out.size();
  std::string added;
  for (std::string_view h : hashes) {
    added += ' ';
    added += h;
  }
  out.insert(end, added);
  return out;
}

std::string_view content_type_for(std::string_view path) {
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},     {".js", "text/javascript"},   {".mjs", "text/javascript"},
      {".css", "text/css"},       {".wasm", "application/wasm"}, {".png", "image/png"},
      {".svg", "image/svg+xml"},  {".ico", "image/x-icon"},     {".json", "application/json"},
      {".woff2", "font/woff2"},
  };
  // The dot is part of the match, so ".js" does not claim a ".mjs" file and the order of the table
  // is free.
  for (const Type& t : kTypes) {
    if (ends_with(path, t.ext)) return t.type;
  }
  return "application/octet-stream";
}

struct AssetServer::Served {
  std::once_flag once;
  std::string bytes;
  bool ok = false;
};

AssetServer::AssetServer(std::span<const Asset> assets, std::string policy)
    : assets_(assets), policy_(std::move(policy)), served_(std::make_unique<Served[]>(assets.size())) {}

// Defined here because destroying served_ needs the complete Served type, which the header only
// declares.
AssetServer::~AssetServer() = default;

const std::string* AssetServer::served(const Asset& a) const {
  // The slot is the asset's position in the table, so `a` must be an element of assets_, not a
  // copy.
  Served& s = served_[static_cast<std::size_t>(&a - assets_.data())];
  // Concurrent first callers wait for one decompression. A corrupt result is remembered too, and
  // not tried again.
  std::call_once(s.once, [&] { s.ok = decompress(a, s.bytes); });
  return s.ok ? &s.bytes : nullptr;
}

std::size_t AssetServer::served_bytes() const {
  std::size_t total = 0;
  for (const Asset& a : assets_) total += a.raw_size;
  return total;
}

const Asset* AssetServer::find(std::string_view path) const {
  for (const Asset& a : assets_) {
    if (a.path == path) return &a;
  }
  return nullptr;
}

Response AssetServer::serve(std::string_view path, bool head_only) const {
  const Asset* a = find(path);
  if (a == nullptr) a = find(std::string(path) + ".html");
  if (a == nullptr) {
    std::string dir(path);
    if (ends_with(dir, "/")) dir.pop_back();
    // "/" becomes "" and so finds "/index.html"; "/docs/" finds "/docs/index.html".
    a = find(dir + "/index.html");
  }
  if (a == nullptr) a = find("/index.html");

  Response r;
  const std::string* bytes = a == nullptr || head_only ? nullptr : served(*a);
  // A HEAD never looks at the data, so a corrupt file shows up only on GET.
  if (a == nullptr || (!head_only && bytes == nullptr)) {
    r.status = 500;
    r.content_type = "text/plain";
    r.headers.emplace_back("Content-Type", r.content_type);
    return r;
  }
  if (bytes != nullptr) r.body = *bytes;
  r.length = head_only ? a->raw_size : bytes->size();
  r.content_type = std::string(content_type_for(a->path));
  r.headers.emplace_back("Content-Type", r.content_type);
  r.headers.emplace_back("Cache-Control", std::string(cache_control_for(a->path)));
  if (ends_with(a->path, ".html")) r.headers.emplace_back("Content-Security-Policy", policy_);
  return r;
}

const AssetServer& embedded_assets() {
  static const AssetServer server(asset_table(), with_script_hashes(kBasePolicy, script_hashes()));
  return server;
}

}  // namespace shell
