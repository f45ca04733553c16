/*
 * Runs nm on a shared library and gathers the symbol names from its listing into a set.
 */
#include "exported_names.h"

#include <sstream>

#include "program_run.h"

namespace zvtest {

std::set<std::string> exportedNames(const std::string &lib) {
    RunResult r = runProgram("/usr/bin/nm", {"-D", "--defined-only", lib});
    std::set<std::string> names;
    if (r.exitCode != 0)
        return names;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string addr, kind, name;
        // "0000000000001139 T zv_open" yields zv_open; a line with fewer than three fields is
        // skipped.
        if (fields >> addr >> kind >> name)
            names.insert(name);
    }
    return names;
}

}  // namespace zvtest
