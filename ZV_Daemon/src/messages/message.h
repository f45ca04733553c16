// The message head and the base class of every message.
//
// On the wire a message is the 28-byte head (seven little-endian int32)
// followed by exactly mBodyLen body bytes; nothing else.  In memory a message
// is an ordinary object: the image is written and read field by field
// (writeBody / readBody of each class), so the bytes are the same in every
// build whatever the compiler does with the object's layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "message_io.h"
#include "message_types.h"
#include "message_wire.h"

// Time stamp of a message: 32-bit seconds and microseconds also in 64-bit
// builds, so the head keeps its 28 bytes.
struct MsgTimeval {
    int32_t tv_sec = 0;   // seconds since 1 January 1970
    int32_t tv_usec = 0;  // 0 .. 999999
};

struct MsgHead {
    int32_t mType = MSG_TYPE_NONE;
    int32_t mBodyLen = 0;
    int32_t mDevIdx = -1;
    int32_t mTrnIdx = NO_TRN_IDX;
    int32_t mErrCode = 0;
    MsgTimeval mTimeval;

    static constexpr int SIZE = 28;

    // Six lines: type, body length, device, transceiver, result, time stamp.
    std::string toString(const std::string &prefix = "") const;

    void writeTo(WireWriter &out) const;
    void readFrom(WireReader &in);
    // The 28-byte image and its inverse (fewer bytes leave the rest 0).
    std::vector<char> toBytes() const;
    static MsgHead fromBytes(const char *buf, int len);
};

static_assert(sizeof(MsgTimeval) == 8);
static_assert(sizeof(MsgHead) == MsgHead::SIZE);
static_assert(offsetof(MsgHead, mType) == 0);
static_assert(offsetof(MsgHead, mBodyLen) == 4);
static_assert(offsetof(MsgHead, mDevIdx) == 8);
static_assert(offsetof(MsgHead, mTrnIdx) == 12);
static_assert(offsetof(MsgHead, mErrCode) == 16);
static_assert(offsetof(MsgHead, mTimeval) == 20);
static_assert(offsetof(MsgHead, mTimeval) + offsetof(MsgTimeval, tv_usec) == 24);

// The current time of day as a message time stamp.
MsgTimeval currentMsgTime();

class Message {
public:
    // The head, field for field as on the wire.
    int32_t mType;
    int32_t mBodyLen;
    int32_t mDevIdx;
    int32_t mTrnIdx;
    int32_t mErrCode;
    MsgTimeval mTimeval;

    // A message of the given type and body length, stamped with the time now.
    Message(int type, int bodyLen, int devIdx = -1, int trnIdx = NO_TRN_IDX, int errCode = 0);

    // The virtual operations, in this order.
    virtual ~Message() = default;
    // The head dump; classes with a body add their body lines.
    virtual std::string toString(const std::string &prefix = "") const;
    // Sends the wire image in one block (through the connection's framing);
    // the byte count, or below 1 on failure.
    virtual int write(MsgByteSink &sink);
    // Reads the image (withHead) or the body alone from the connection.
    virtual int read(MsgByteSource &source, bool withHead, int timeoutMs);
    // The body length of the class; the same in every build.
    virtual int bodySize() const { return 0; }
    // The object's size in memory; for log texts only.
    virtual int size() const { return static_cast<int>(sizeof(Message)); }

    MsgHead getHead() const;
    // Takes all seven head fields as given (a received head).
    void setHead(const MsgHead &head);

    // The wire image: the head, then mBodyLen body bytes (0 when negative).
    // Body bytes beyond the class's body are 0.
    std::vector<char> toBytes() const;
    // Stages the wire image (on the stack unless it is large) and hands it to
    // send(image, length); returns what send returns.  Pushed device data goes
    // out this way, many times a second.
    int sendImage(const std::function<int(const char *, int)> &send) const;
    // Fills the message from an image.  withHead: the head comes first and is
    // taken whole.  Only the first bodySize() body bytes are used; body bytes
    // that the image does not reach keep their present values.
    void fromBytes(const char *buf, int len, bool withHead);
    // The body alone, exactly bodySize() bytes.
    std::vector<char> bodyBytes() const;

protected:
    Message(const Message &) = default;
    Message &operator=(const Message &) = default;

    // The image into buf: head, then the body, cut at len; bytes of len that
    // the body does not reach are 0.
    void writeImage(char *buf, std::size_t len) const;

    // The body, field by field; exactly bodySize() bytes.
    virtual void writeBody(WireWriter &out) const;
    virtual void readBody(WireReader &in);
};
