#include "message.h"

#include <algorithm>
#include <chrono>

#include "logging.h"
#include "util.h"

namespace {

// The socket layer pauses 1000 ms after each send that did not complete, so
// this budget waits up to a year: a message is never given up half-written.
constexpr int WRITE_RETRIES = 31536000;

// A body longer than its class is read and dropped in pieces of this size,
// so that a peer's length field never decides how much memory is taken.
constexpr int DROP_CHUNK = 4096;

// Images up to this size are staged on the stack: every message but the
// whole parameter set.
constexpr int SMALL_IMAGE = 512;

// Room for a message image of n bytes: on the stack when it is small (motion
// samples go out many times a second), on the heap otherwise.
class ImageBuf {
public:
    explicit ImageBuf(int n) {
        if (n > SMALL_IMAGE) {
            mLarge.resize(static_cast<std::size_t>(n));
            mData = mLarge.data();
        }
    }
    ImageBuf(const ImageBuf &) = delete;
    ImageBuf &operator=(const ImageBuf &) = delete;
    char *data() { return mData; }

private:
    char mLocal[SMALL_IMAGE];
    std::vector<char> mLarge;
    char *mData = mLocal;
};

}  // namespace

[[gnu::hot]] MsgTimeval currentMsgTime() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    MsgTimeval tv;
    tv.tv_sec = static_cast<int32_t>(usec / 1000000);
    tv.tv_usec = static_cast<int32_t>(usec % 1000000);
    return tv;
}

// ---- MsgHead ----

std::string MsgHead::toString(const std::string &prefix) const {
    std::string s;
    s += prefix + "   mType: " + msgTypeToStr(mType) + " (" + std::to_string(mType) + ")\n";
    s += prefix + "mBodyLen: " + std::to_string(mBodyLen) + "\n";
    s += prefix + " mDevIdx: " + std::to_string(mDevIdx) + "\n";
    s += prefix + " mTrnIdx: " + std::to_string(mTrnIdx) + "\n";
    s += prefix + "mErrCode: " + errCodeToStr(mErrCode) + "\n";
    s += prefix + "mTimeval: tv_sec: " + std::to_string(mTimeval.tv_sec) +
         ", tv_usec: " + std::to_string(mTimeval.tv_usec) + " => " +
         Util::timeToStr(mTimeval.tv_sec, mTimeval.tv_usec);
    return s;
}

[[gnu::hot]] void MsgHead::writeTo(WireWriter &out) const {
    out.i32(mType);
    out.i32(mBodyLen);
    out.i32(mDevIdx);
    out.i32(mTrnIdx);
    out.i32(mErrCode);
    out.i32(mTimeval.tv_sec);
    out.i32(mTimeval.tv_usec);
}

void MsgHead::readFrom(WireReader &in) {
    mType = in.i32();
    mBodyLen = in.i32();
    mDevIdx = in.i32();
    mTrnIdx = in.i32();
    mErrCode = in.i32();
    mTimeval.tv_sec = in.i32();
    mTimeval.tv_usec = in.i32();
}

std::vector<char> MsgHead::toBytes() const {
    std::vector<char> buf(SIZE);
    WireWriter out(reinterpret_cast<unsigned char *>(buf.data()), buf.size());
    writeTo(out);
    return buf;
}

MsgHead MsgHead::fromBytes(const char *buf, int len) {
    MsgHead head;
    WireReader in(reinterpret_cast<const unsigned char *>(buf),
                  len > 0 ? static_cast<std::size_t>(len) : 0);
    head.readFrom(in);
    return head;
}

// ---- Message ----

[[gnu::hot]] Message::Message(int type, int bodyLen, int devIdx, int trnIdx, int errCode)
    : mType(type), mBodyLen(bodyLen), mDevIdx(devIdx), mTrnIdx(trnIdx), mErrCode(errCode),
      mTimeval(currentMsgTime()) {}

MsgHead Message::getHead() const {
    MsgHead head;
    head.mType = mType;
    head.mBodyLen = mBodyLen;
    head.mDevIdx = mDevIdx;
    head.mTrnIdx = mTrnIdx;
    head.mErrCode = mErrCode;
    head.mTimeval = mTimeval;
    return head;
}

void Message::setHead(const MsgHead &head) {
    mType = head.mType;
    mBodyLen = head.mBodyLen;
    mDevIdx = head.mDevIdx;
    mTrnIdx = head.mTrnIdx;
    mErrCode = head.mErrCode;
    mTimeval = head.mTimeval;
}

std::string Message::toString(const std::string &prefix) const {
    return getHead().toString(prefix);
}

void Message::writeBody(WireWriter &) const {}

void Message::readBody(WireReader &) {}

std::vector<char> Message::bodyBytes() const {
    std::vector<char> buf(static_cast<std::size_t>(std::max(0, bodySize())));
    WireWriter out(reinterpret_cast<unsigned char *>(buf.data()), buf.size());
    writeBody(out);
    return buf;
}

[[gnu::hot]] void Message::writeImage(char *buf, std::size_t len) const {
    std::fill_n(buf, len, 0);
    WireWriter out(reinterpret_cast<unsigned char *>(buf), len);
    getHead().writeTo(out);
    writeBody(out);
}

std::vector<char> Message::toBytes() const {
    std::vector<char> buf(MsgHead::SIZE + static_cast<std::size_t>(std::max(0, mBodyLen)));
    writeImage(buf.data(), buf.size());
    return buf;
}

void Message::fromBytes(const char *buf, int len, bool withHead) {
    if (len < 0)
        len = 0;
    if (withHead) {
        const int taken = std::min(len, MsgHead::SIZE);
        setHead(MsgHead::fromBytes(buf, taken));
        buf += taken;
        len -= taken;
    }
    const int body = std::max(0, bodySize());
    if (len >= body) {
        // Bytes beyond the body of this class are not used.
        WireReader in(reinterpret_cast<const unsigned char *>(buf), static_cast<std::size_t>(body));
        readBody(in);
        return;
    }
    // A short body: start from the present one so that the bytes the image
    // does not reach keep their values.
    std::vector<char> merged = bodyBytes();
    std::copy_n(buf, len, merged.begin());
    WireReader in(reinterpret_cast<const unsigned char *>(merged.data()), merged.size());
    readBody(in);
}

[[gnu::hot]] int Message::sendImage(const std::function<int(const char *, int)> &send) const {
    const int n = MsgHead::SIZE + std::max(0, mBodyLen);
    ImageBuf buf(n);
    char *image = buf.data();
    writeImage(image, static_cast<std::size_t>(n));
    return send(image, n);
}

int Message::write(MsgByteSink &sink) {
    const int result = sendImage([&](const char *image, int n) {
        ZV_LOG(ICM, "Message", "write")
            << "Writing " << n << " bytes of message " << msgTypeToStr(mType) << "\n"
            << toString("") << LOG_END;
        return sink.writeBuf(image, n, WRITE_RETRIES);
    });
    ZV_LOG(ICM, "Message", "write")
        << result << " bytes of message " << msgTypeToStr(mType) << " written." << LOG_END;
    return result;
}

int Message::read(MsgByteSource &source, bool withHead, int timeoutMs) {
    const int n = withHead ? MsgHead::SIZE + mBodyLen : mBodyLen;
    ZV_LOG(ICM, "Message", "read") << "Reading " << n << " bytes ..." << LOG_END;
    int result = 0;
    if (n > 0) {
        // Only what this class holds is kept; a longer body is read and dropped,
        // so the object is never filled beyond its own body.
        const int headLen = withHead ? MsgHead::SIZE : 0;
        const int keep = std::min(n, headLen + std::max(0, bodySize()));
        ImageBuf buf(keep);
        char *image = buf.data();
        result = keep > 0 ? source.read(image, keep, timeoutMs) : 0;
        if (result == keep) {
            int left = n - keep;
            while (left > 0) {
                char drop[DROP_CHUNK];
                const int chunk = std::min(left, DROP_CHUNK);
                const int r = source.read(drop, chunk, timeoutMs);
                if (r != chunk)
                    break;
                result += r;
                left -= r;
            }
            fromBytes(image, keep, withHead);
        }
    }
    ZV_LOG(ICM, "Message", "read") << "Message read, mType: " << msgTypeToStr(mType) << LOG_END;
    return result;
}
