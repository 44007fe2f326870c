/*
 * Checks how the shell picks its folders and leaves a startup error on disk. The folder tests feed
 * lookups from an in-memory environment, so the variables of the machine running them play no
 * part. Tests that touch the disk work inside a fresh directory removed at scope end, and read
 * results back as raw bytes. Failures are expected as empty or false results, not exceptions.
 */
#include "shell/platform/platform.hpp"

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A variable absent from the map gives nullopt, while one set to "" gives an empty string, so
// tests can tell unset from empty. The transparent std::less<> lets find take the string_view
// without building a string.
struct FakeEnv final : shell::Environment {
  std::map<std::string, std::string, std::less<>> vars;
  std::optional<std::string> get(std::string_view name) const override {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
};

// A file that cannot be opened reads as "", the same as an empty one.
std::string slurp(const fs::path& p) {
  std::string out;
  if (std::FILE* f = std::fopen(p.c_str(), "rb")) {
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp overwrites the six X's in place, so it needs this writable string, not a literal.
    std::string t = (fs::temp_directory_path() / "korvane-test-XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

TEST(Platform, DataFolderPath) {
  struct Row {
    std::map<std::string, std::string, std::less<>> vars;
    std::string expected;  // empty: an error
  };
  // An empty or relative XDG_DATA_HOME counts as unset and falls back to HOME; a relative HOME, or
  // none, is an error.
  const Row rows[] = {
      {{{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/a"}}, "/data/dz.korva.desktop"},
      {{{"HOME", "/home/a"}}, "/home/a/.local/share/dz.korva.desktop"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/a"}}, "/home/a/.local/share/dz.korva.desktop"},
      {{{"XDG_DATA_HOME", "relative/dir"}, {"HOME", "/home/a"}}, "/home/a/.local/share/dz.korva.desktop"},
      {{}, ""},
      {{{"HOME", "home"}}, ""},
  };
  for (const Row& r : rows) {
    FakeEnv env;
    env.vars = r.vars;
    auto got = shell::data_folder_path(env);
    if (r.expected.empty()) {
      EXPECT_FALSE(got.has_value());
    } else {
      // ASSERT leaves the test here, before the next line dereferences an empty result.
      ASSERT_TRUE(got.has_value()) << r.expected;
      EXPECT_EQ(got->string(), r.expected);
    }
  }
}

TEST(Platform, FoldersAreCreatedPrivate) {
  TempDir tmp;
  const fs::path dir = tmp.path / "share" / "dz.korva.desktop";
  ASSERT_TRUE(shell::ensure_private_folder(dir).has_value());
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(shell::ensure_private_folder(dir).has_value()) << "an existing folder is fine";
  std::FILE* f = std::fopen((tmp.path / "file").c_str(), "w");
  std::fclose(f);
  EXPECT_FALSE(shell::ensure_private_folder(tmp.path / "file").has_value());
}

TEST(Platform, TempFolder) {
  FakeEnv env;
  EXPECT_EQ(shell::temp_folder(env), "/tmp");
  env.vars["TMPDIR"] = "/var/tmp/me";
  EXPECT_EQ(shell::temp_folder(env), "/var/tmp/me");
  env.vars["TMPDIR"] = "rel";
  EXPECT_EQ(shell::temp_folder(env), "/tmp");
}

TEST(StartupFailure, WritesOneLineAndReplacesTheLastOne) {
  TempDir tmp;
  const fs::path file = tmp.path / "korvane-startup-error.txt";
  ASSERT_TRUE(shell::write_startup_failure(tmp.path, "config: expected value at line 1 column 1"));
  ASSERT_TRUE(shell::write_startup_failure(tmp.path, "data folder: é"));
  // The shorter second message must leave no tail of the first; é is the two UTF-8 bytes c3 a9.
  EXPECT_EQ(slurp(file), "Korvane could not start: data folder: \xc3\xa9\n");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp.path)) ++entries;
  EXPECT_EQ(entries, 1u) << "no temporary file left behind";
}

// Another user of a shared temporary folder plants a link at the name.
TEST(StartupFailure, NeverFollowsAPlantedLink) {
  TempDir tmp;
  const fs::path victim = tmp.path / "victim";
  {
    std::FILE* f = std::fopen(victim.c_str(), "w");
    std::fputs("precious", f);
    std::fclose(f);
  }
  fs::create_symlink(victim, tmp.path / "korvane-startup-error.txt");
  ASSERT_TRUE(shell::write_startup_failure(tmp.path, "boom"));
  EXPECT_EQ(slurp(victim), "precious");
  // is_symlink looks at the name itself, so this shows the link was replaced by a regular file,
  // not written through.
  EXPECT_FALSE(fs::is_symlink(tmp.path / "korvane-startup-error.txt"));
  EXPECT_EQ(slurp(tmp.path / "korvane-startup-error.txt"), "Korvane could not start: boom\n");
}

TEST(StartupFailure, MissingFolderIsReportedNotFatal) {
  EXPECT_FALSE(shell::write_startup_failure("/nonexistent/korvane/tmp", "x"));
}

}  // namespace
