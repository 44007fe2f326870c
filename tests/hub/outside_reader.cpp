// books-reader PATH SQL: another program using the books as the sqlite3 shell
// or a database browser does: opens them with SQLite (read-write, never
// creating them), runs SQL, prints the first column of the first row it
// gives, and closes them. Exit 1 with SQLite's message when anything fails.
#include <sqlite3.h>

#include <cstdio>
#include <optional>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: books-reader PATH SQL\n");
    return 2;
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr);
  std::optional<std::string> first;
  char* message = nullptr;
  if (rc == SQLITE_OK) {
    rc = sqlite3_exec(
        db, argv[2],
        [](void* out, int columns, char** values, char**) {
          auto& kept = *static_cast<std::optional<std::string>*>(out);
          if (!kept && columns > 0) kept = values[0] != nullptr ? values[0] : "";
          return 0;
        },
        &first, &message);
  }
  if (rc != SQLITE_OK) std::fprintf(stderr, "%s\n", message != nullptr ? message : sqlite3_errmsg(db));
  sqlite3_free(message);
  if (first) std::fputs(first->c_str(), stdout);
  sqlite3_close(db);
  return rc == SQLITE_OK ? 0 : 1;
}
