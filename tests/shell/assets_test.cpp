/*
 * Compares the web assets compiled into the program with the build output on disk, which is read
 * again at run time. The tests walk the build folder and the embedded table from both sides, so a
 * file missing from either one fails. Further tests recompute the script hashes from the served
 * bytes and check that the page, also the answer for unknown paths, carries them in its security
 * policy. The last ones feed small hand-made inputs to the policy, content type and error
 * handling.
 */
#include "shell/assets/serve.hpp"

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sodium.h>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const fs::path& p) {
  std::string out;
  if (std::FILE* f = std::fopen(p.c_str(), "rb")) {
    char buf[65536];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

// Names are compared case by case and the first match wins; "<absent>" tells a missing header from
// one with an empty value.
std::string header(const shell::Response& r, std::string_view name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return "<absent>";
}

const fs::path kDist = fs::path(KORVANE_SOURCE_DIR) / "ui" / "dist";

// The table holds the build's files byte for byte, with the right types.
TEST(Assets, ServedBytesAreTheBuildOutput) {
  const auto& server = shell::embedded_assets();
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(kDist)) {
    if (!e.is_regular_file()) continue;
    ++files;
    const std::string path = "/" + fs::relative(e.path(), kDist).generic_string();
    // Needed before the status check: an unknown path is also answered with 200 and the page, so
    // only find() proves the entry exists.
    ASSERT_NE(server.find(path), nullptr) << path;
    const shell::Response r = server.serve(path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_TRUE(r.body == read_file(e.path())) << path;
    EXPECT_EQ(header(r, "Content-Type"), r.content_type) << path;
  }
  // The walk proves each file is in the table; equal counts then rule out table entries that have
  // no file.
  EXPECT_EQ(files, shell::asset_table().size());
}

TEST(Assets, ScriptHashesMatchTheServedScripts) {
  // sodium_init() gives 1 when the library was already set up, so only a negative result is a
  // failure.
  ASSERT_EQ(sodium_init() >= 0, true);
  std::vector<std::string> expected;
  for (const shell::Asset& a : shell::asset_table()) {
    if (shell::content_type_for(a.path) != "text/javascript") continue;
    const std::string_view body = shell::embedded_assets().serve(a.path).body;
    unsigned char d[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(body.data()), body.size());
    // The length includes the closing NUL: a 32-byte digest takes 44 characters, so 45 bytes.
    char b64[sodium_base64_ENCODED_LEN(sizeof d, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, d, sizeof d, sodium_base64_VARIANT_ORIGINAL);
    expected.push_back("'sha256-" + std::string(b64) + "'");
  }
  ASSERT_GE(expected.size(), 2u) << "the page script and the command-call module at least";
  const auto hashes = shell::script_hashes();
  // Order counts too: the hashes must follow the order of the scripts in the table.
  EXPECT_EQ(std::vector<std::string>(hashes.begin(), hashes.end()), expected);
}

TEST(Assets, UnknownPathsAnswerWithThePageAndItsPolicy) {
  const auto& server = shell::embedded_assets();
  const std::string page = read_file(kDist / "index.html");
  const std::string policy = shell::with_script_hashes(shell::kBasePolicy, shell::script_hashes());
  for (const char* path : {"/", "/index.html", "/index", "/counter", "/assets/", "/assets/missing.js", "/a/b/c"}) {
    const shell::Response r = server.serve(path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.content_type, "text/html") << path;
    EXPECT_TRUE(r.body == page) << path;
    EXPECT_EQ(header(r, "Content-Security-Policy"), policy) << path;
  }
  for (const shell::Asset& a : shell::asset_table()) {
    if (a.path == "/index.html") continue;
    EXPECT_EQ(header(server.serve(a.path), "Content-Security-Policy"), "<absent>") << a.path;
  }
}

TEST(Assets, PolicyGetsTheHashesAfterItsScriptSources) {
  const std::string_view hashes[] = {"'sha256-AAA='", "'sha256-BBB='"};
  EXPECT_EQ(shell::with_script_hashes(shell::kBasePolicy, hashes),
            "default-src 'self'; img-src 'self' blob:; "
            "script-src 'self' 'wasm-unsafe-eval' 'sha256-AAA=' 'sha256-BBB='; "
            "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; "
            "font-src 'self' https://fonts.gstatic.com; connect-src 'self' korvane: ws://localhost:5173");
  // With no semicolon to end the directive, the hashes go at the end of the text.
  EXPECT_EQ(shell::with_script_hashes("script-src 'self'", hashes), "script-src 'self' 'sha256-AAA=' 'sha256-BBB='");
}

TEST(Assets, ContentTypes) {
  // "/jsx" ends in letters like an extension but has no dot, so it gets the fallback type.
  const std::pair<const char*, const char*> rows[] = {
      {"/index.html", "text/html"},          {"/assets/index-Big8Xst8.js", "text/javascript"},
      {"/assets/index-Mp.css", "text/css"},  {"/assets/counter-x.wasm", "application/wasm"},
      {"/x.png", "image/png"},               {"/x.bin", "application/octet-stream"},
      {"/jsx", "application/octet-stream"},
  };
  for (const auto& [path, type] : rows) EXPECT_EQ(shell::content_type_for(path), type) << path;
}

TEST(Assets, CorruptEntryIsAServerErrorNotGarbage) {
  static const unsigned char garbage[] = {0xFF, 0xFF, 0xFF, 0xFF};
  const shell::Asset table[] = {{"/index.html", garbage, sizeof garbage, 10}};
  const shell::AssetServer server(table, "default-src 'self'");
  // "/" resolves to the broken "/index.html" entry, whose failure must give an empty 500.
  const shell::Response r = server.serve("/");
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(r.body.empty());
}

}  // namespace
