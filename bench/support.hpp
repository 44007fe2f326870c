#pragma once
// What the store benchmarks share: a private temporary folder and a hard
// stop when their set-up fails (a benchmark of a broken fixture means nothing);
// a process's status figures.

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace bench_support {

struct Folder {
  std::filesystem::path path;
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvane-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
};

inline void must(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// A field of a process's /proc status (this one's by default), in its own
// unit: kB for memory, a count for threads; 0 when it cannot be read.
inline double status_field(const char* field, const std::string& status = "/proc/self/status") {
  std::FILE* f = std::fopen(status.c_str(), "r");
  if (f == nullptr) return 0;
  char line[256];
  double value = 0;
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, field, n) == 0) value = std::atof(line + n);
  }
  std::fclose(f);
  return value;
}

}  // namespace bench_support
