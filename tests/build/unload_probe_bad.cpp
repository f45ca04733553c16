// A library made the way the product's libraries must not be: a thread-local
// in the static TLS block and a unique symbol (the static variable of an
// inline function, default visibility, no -fno-gnu-unique). The check of the
// libraries must find both here.
[[gnu::tls_model("initial-exec")]] thread_local int tProbeCalls = 0;

inline int &probeCounter() {
    static int count = 0;
    return count;
}

extern "C" int zvUnloadProbeBad() {
    return ++tProbeCalls + ++probeCounter();
}
