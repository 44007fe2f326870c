#pragma once
// Answers the web view's requests from the asset table: lookup with the
// page as the fall-back, Brotli decompression, content type and, for the
// page, the content security policy.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/assets/asset_table.hpp"

namespace shell {

// The policy of the page, without the script hashes.
inline constexpr std::string_view kBasePolicy =
    "default-src 'self'; "
    "img-src 'self' blob:; "
    "script-src 'self' 'wasm-unsafe-eval'; "
    "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; "
    "font-src 'self' https://fonts.gstatic.com; "
    "connect-src 'self' korvane: ws://localhost:5173";

// `policy` with each hash added at the end of its script-src directive.
std::string with_script_hashes(std::string_view policy, std::span<const std::string_view> hashes);

// A file whose name carries its content's hash never changes under that
// name: it may be kept for good. Everything else, the page first, is asked
// for again each time, so a new build is seen at once.
inline constexpr std::string_view kCachedForGood = "public, max-age=31536000, immutable";
inline constexpr std::string_view kAskEveryTime = "no-cache";

// True for the build's "/assets/<name>-<8-character hash>.<ext>".
bool is_content_hashed(std::string_view path);
// kCachedForGood or kAskEveryTime, by the served file's path.
std::string_view cache_control_for(std::string_view path);

// "text/html", "text/javascript", "text/css", "application/wasm", ...
std::string_view content_type_for(std::string_view path);

struct Response {
  int status = 200;
  std::string content_type;
  // The served bytes, kept by the server for its whole life; empty for HEAD.
  std::string_view body;
  std::size_t length = 0;  // bytes of the body as GET serves it, HEAD too
  // Content-Type and Cache-Control always, and Content-Security-Policy for
  // the page.
  std::vector<std::pair<std::string, std::string>> headers;
};

class AssetServer {
 public:
  // `assets` must outlive the server. `policy` is sent whole with the page.
  AssetServer(std::span<const Asset> assets, std::string policy);
  ~AssetServer();

  // `path` is the request's path without query or fragment. An unknown path
  // answers with the page. Status 500 only if a stored file is corrupt.
  // Each file is decompressed once, at its first GET, and kept; `head_only`
  // (HEAD) answers from the table's size without decompressing anything.
  // Safe from any thread.
  Response serve(std::string_view path, bool head_only = false) const;

  const Asset* find(std::string_view path) const;
  // The bytes of every file as GET serves them, all together.
  std::size_t served_bytes() const;

 private:
  struct Served;
  // The decompressed bytes of the asset, or null when it is corrupt.
  const std::string* served(const Asset& a) const;

  std::span<const Asset> assets_;
  std::string policy_;
  std::unique_ptr<Served[]> served_;  // one per asset, filled at first use
};

// The server over the compiled table with the served policy.
const AssetServer& embedded_assets();

}  // namespace shell
