// The names a shared library exports, as `nm -D --defined-only` lists them.
#pragma once

#include <set>
#include <string>

namespace zvtest {

// Every defined dynamic symbol of lib; empty when nm could not read it.
std::set<std::string> exportedNames(const std::string &lib);

}  // namespace zvtest
