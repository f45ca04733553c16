// A library made the way the product's libraries must not be: a thread-local
// in the static TLS block, a unique symbol (the static variable of an inline
// function, default visibility, no -fno-gnu-unique) and exported instances of
// the standard library's templates (no version script). The check of the
// libraries must find all three here.
#include <map>
#include <string>

[[gnu::tls_model("initial-exec")]] thread_local int tProbeCalls = 0;

inline int &probeCounter() {
    static int count = 0;
    return count;
}

extern "C" int zvUnloadProbeBad() {
    return ++tProbeCalls + ++probeCounter();
}

extern "C" int zvUnloadProbeStd(const char *name) {
    std::map<std::string, int> counts;
    return ++counts[name];
}
