// A library whose only content is a thread-local block of ZV_TLS_PROBE_SIZE
// bytes in the initial-exec model: dlopen takes it from the C library's
// static TLS reserve, or fails when the reserve has less left. The loads
// tests measure what is left with these probes.
[[gnu::tls_model("initial-exec")]] alignas(16) thread_local char tProbeBlock[ZV_TLS_PROBE_SIZE];

extern "C" char *zvTlsProbeBlock() {
    return tProbeBlock;
}
