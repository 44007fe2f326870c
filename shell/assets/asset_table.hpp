#pragma once
// The front end's files, compiled into the program at build time.

#include <cstddef>
#include <span>
#include <string_view>

namespace shell {

struct Asset {
  std::string_view path;       // "/index.html", "/assets/index-<hash>.js", ...
  const unsigned char* data;   // Brotli-compressed bytes
  std::size_t size;            // compressed size in bytes
  std::size_t raw_size;        // served (decompressed) size in bytes
};

// The generated table, in path order. Lives for the whole program.
std::span<const Asset> asset_table();
// "'sha256-<Base64>'" of each script's served bytes, for the page's policy.
std::span<const std::string_view> script_hashes();

}  // namespace shell
