// Prints the wire probe of this build, one "key<TAB>value" line each.
#include <cstdio>

#include "wire_probe.h"

int main() {
    for (const auto &[key, value] : wireProbeLines())
        std::printf("%s\t%s\n", key.c_str(), value.c_str());
    return 0;
}
