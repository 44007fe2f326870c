#pragma once
// Helpers of the store tests: temporary folders, books files at an older
// schema version, and a readable listing of a file's schema.

#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <optional>

#include "hub/sqlite.hpp"
#include "hub/store.hpp"

namespace hub::testing {

// A fresh folder under the system's temporary folder, removed with its
// contents when the value goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path file(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Fresh books at the current schema in a private folder, for one test.
class FreshBooks : public ::testing::Test {
 protected:
  void SetUp() override;
  Connection& conn() { return store->connection(); }
  TempDir dir;
  std::optional<Store> store;
};

// A plain connection, as another program would open the file: no migration.
Connection raw_open(const std::filesystem::path& path);

// Executes `sql` or fails the current test.
void exec(Connection& conn, const std::string& sql);
std::int64_t int_of(Connection& conn, const std::string& sql);
std::string text_of(Connection& conn, const std::string& sql);

// Makes the books file at `path` at schema `version` (1 to 37) by running the
// migration steps up to it, in WAL mode as the program leaves its files.
void build_books(const std::filesystem::path& path, std::int64_t version);

// user_version, then every table with its column definitions (comments above
// the column they stand over, table constraints after the columns), indexes
// and triggers, whitespace collapsed. Tables, indexes and triggers by name.
std::string schema_listing(Connection& conn);

// Every row of every table, in a stable order: for "nothing changed" checks.
std::string content_dump(Connection& conn);

// The bytes of a file.
std::string file_bytes(const std::filesystem::path& path);

std::string read_text_file(const std::filesystem::path& path);

}  // namespace hub::testing
