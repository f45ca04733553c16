// The two byte operations through which a message puts its image on a
// connection and takes it off one.
//
// The framing of the client transport implements both; the message model
// knows nothing else of the transport. A library can therefore carry the
// message classes without the transport's client endpoints, and the message
// library needs no transport library at link time.
#pragma once

class MsgByteSink {
public:
    virtual ~MsgByteSink() = default;

    // Sends len bytes as one block, pausing and trying again at most retries
    // times when the peer does not take them at once. len on success; below 1
    // on failure.
    virtual int writeBuf(const char *buf, int len, int retries) = 0;
};

class MsgByteSource {
public:
    virtual ~MsgByteSource() = default;

    // Reads exactly len bytes into buf, waiting at most timeoutMs for them.
    // len on success; a closed connection or a short read is reported the
    // way the implementation reports it (a count, or an exception that the
    // message passes on unchanged).
    virtual int read(char *buf, int len, int timeoutMs) = 0;
};
