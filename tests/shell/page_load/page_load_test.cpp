// What the page loads: every script it can reach is named by the policy it is
// served with, and the build's content-hashed files may be kept by the view.
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sodium.h>

#include "shell/assets/serve.hpp"

namespace {

std::string header(const shell::Response& r, std::string_view name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return "<absent>";
}

std::string hash_source(std::string_view body) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(body.data()), body.size());
  char b64[sodium_base64_ENCODED_LEN(sizeof d, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, d, sizeof d, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

// The build's script names a text mentions: the page's tags, static and
// dynamic imports, and the lists of what a loaded chunk needs.
std::vector<std::string> scripts_named_in(const std::string& text) {
  static const std::regex kName(R"(([A-Za-z0-9_.-]+-[A-Za-z0-9_-]{8}\.js))");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kName); it != std::sregex_iterator(); ++it) {
    out.push_back("/assets/" + (*it)[1].str());
  }
  return out;
}

// From the page, each script reachable through the page and the scripts it
// loads, at once or later (a screen opened, a dialog shown).
TEST(PageLoad, PolicyNamesEveryScriptThePageCanLoad) {
  ASSERT_GE(sodium_init(), 0);
  const auto& server = shell::embedded_assets();
  const shell::Response page = server.serve("/");
  const std::string policy = header(page, "Content-Security-Policy");
  const std::string script_src = policy.substr(policy.find("script-src"));

  std::set<std::string> reached;
  std::vector<std::string> todo = scripts_named_in(std::string(page.body));
  ASSERT_FALSE(todo.empty()) << "the page names its script";
  while (!todo.empty()) {
    const std::string path = todo.back();
    todo.pop_back();
    if (!reached.insert(path).second) continue;
    ASSERT_NE(server.find(path), nullptr) << path << " is named but not embedded";
    const shell::Response r = server.serve(path);
    EXPECT_EQ(r.content_type, "text/javascript") << path;
    EXPECT_NE(script_src.substr(0, script_src.find(';')).find(hash_source(r.body)), std::string::npos)
        << path << " is not named by the page's policy";
    for (std::string& next : scripts_named_in(std::string(r.body))) todo.push_back(std::move(next));
  }
  // The walk followed the loads made later too: every script of the build is
  // one the page can load.
  std::size_t scripts = 0;
  for (const shell::Asset& a : shell::asset_table()) scripts += shell::content_type_for(a.path) == "text/javascript";
  EXPECT_EQ(reached.size(), scripts);
  EXPECT_GT(scripts, 2u) << "the screens are scripts of their own, loaded when opened";
}

TEST(PageLoad, CacheControlByKindOfFile) {
  const std::pair<const char*, std::string_view> rows[] = {
      {"/assets/index-DbkZ7Fgh.js", shell::kCachedForGood},
      {"/assets/counter--_Nydwm0.js", shell::kCachedForGood},  // a hash may start with '-'
      {"/assets/counter-DtkGkzxp.wasm", shell::kCachedForGood},
      {"/assets/index-Bizd2Rgq.css", shell::kCachedForGood},
      {"/index.html", shell::kAskEveryTime},
      {"/", shell::kAskEveryTime},
      {"/assets/index.js", shell::kAskEveryTime},                // no hash
      {"/assets/index-Bizd2Rg.css", shell::kAskEveryTime},       // 7 characters
      {"/assets/x-Bizd2Rg!.js", shell::kAskEveryTime},           // not a hash's character
      {"/assets/sub/index-DbkZ7Fgh.js", shell::kAskEveryTime},   // not the build's folder
      {"/index-DbkZ7Fgh.js", shell::kAskEveryTime},
      {"/assets/-DbkZ7Fgh.js", shell::kAskEveryTime},            // a hash with no name
      {"/assets/index-DbkZ7Fgh", shell::kAskEveryTime},          // no extension
  };
  for (const auto& [path, expected] : rows) EXPECT_EQ(shell::cache_control_for(path), expected) << path;
}

// The header goes by the file served: an unknown path gets the page, which
// is never kept, even when the path looks like a hashed file's.
TEST(PageLoad, ServedFilesCarryTheirCacheControl) {
  const auto& server = shell::embedded_assets();
  for (const char* path : {"/", "/counter", "/assets/missing-AAAAAAAA.js"}) {
    EXPECT_EQ(header(server.serve(path), "Cache-Control"), shell::kAskEveryTime) << path;
  }
  for (const shell::Asset& a : shell::asset_table()) {
    const bool build_file = a.path.substr(0, 8) == "/assets/";
    EXPECT_EQ(header(server.serve(a.path), "Cache-Control"), build_file ? shell::kCachedForGood : shell::kAskEveryTime)
        << a.path << ": every file the build puts in /assets/ is named by its content";
  }
}

}  // namespace
