#pragma once
// Readable failure messages for problem lists in the import tests.

#include <ostream>

#include "domain/import/problem.hpp"

namespace import {

inline void PrintTo(const Problem& p, std::ostream* os) {
  *os << "(" << p.column << ", line " << p.line << ", " << to_word(p.kind) << ")";
}

}  // namespace import
