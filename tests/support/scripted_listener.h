// A loopback server that plays the daemon for a client under test: it reads
// the client's messages (28-byte head and body), records them, and answers
// each request type from a queue of scripted replies (none when the queue is
// empty). One client connection at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zvtest {

struct ScriptedReply {
    int mType;
    int mErrCode = 0;
    int mBodyLen = 0;  // the body: this many bytes of mFill
    char mFill = 0;
    int mDelayMs = 0;  // the pause before this message is sent
    std::string mBody{};  // when not empty: the body's bytes, instead of mBodyLen of mFill
    int mTvUsec = 0;      // the head's microseconds
    int mTvSec = -1;      // the head's seconds; -1: the clock's
    int mRepeat = 1;      // sent this many times (a flood: until the client goes)
    // When > 0: the message goes out a byte at a time, this long apart, and
    // the listener's byte hook runs before each byte.
    int mByteStepMs = 0;
    // The head's device index; OF_REQUEST: that of the request answered.
    static constexpr int OF_REQUEST = INT32_MIN;
    int mDevIdx = OF_REQUEST;
    // Once this message is out, the connection is reset (not closed).
    bool mIsResetAfter = false;
    // Held back (and the requests after it unread, as the daemon serves a
    // connection's requests one at a time) until releaseHeld() lets it go.
    bool mIsHeld = false;
};

// v as a message body holds it: four bytes, little-endian.
std::string le32(int32_t v);
// The answer to a device count request: the devices present, those
// published, and the highest index.
ScriptedReply devNum(int32_t present, int32_t published, int32_t maxIdx);

struct HeardMsg {
    int mType;
    int mDevIdx;
    std::string mBody;
};

class ScriptedListener {
public:
    // receiveBufferBytes > 0: the connections' receive buffer is held this
    // small (the kernel's least at most), so that a client's requests fill
    // it soon once the listener stops reading (a flood it sends never ends,
    // and it reads nothing meanwhile).
    explicit ScriptedListener(int receiveBufferBytes = 0);
    ~ScriptedListener();
    ScriptedListener(const ScriptedListener &) = delete;
    ScriptedListener &operator=(const ScriptedListener &) = delete;

    int port() const { return mPort; }
    // The replies to the next requests of requestType, in order; each may
    // consist of several messages.
    void script(int requestType, std::vector<std::vector<ScriptedReply>> replies);
    // The answer to every request of requestType that the queue above does
    // not answer.
    void scriptAlways(int requestType, std::vector<ScriptedReply> reply);
    // Runs before each byte of a message sent a byte at a time (on the
    // listener's thread); taken when a client connects.
    void setByteHook(std::function<void()> hook);
    // Forgets the script, the byte hook and the counts below, for the next
    // client; call it while no client is connected.
    void clearScript();
    // Lets the next held reply go (one that waits now or the next to come).
    void releaseHeld();
    // Messages of a scripted reply that were sent whole. A message counts
    // once its last byte is out, which may be after the client has read it.
    int sentCount() const { return mSent.load(); }
    // Client connections that have ended.
    int endedCount() const { return mEnded.load(); }
    // Every message heard so far.
    std::vector<HeardMsg> heard() const;
    // All bytes heard, with the head's time stamp bytes set to 0.
    std::string heardBytes() const;

private:
    void serve();
    void serveClient(int sd);
    // out whole, or a byte at a time byteStepMs apart; false when the client
    // has gone or the listener stops.
    bool sendMessage(int sd, const std::string &out, int byteStepMs);

    int mListenSd = -1;
    int mPort = -1;
    std::atomic<bool> mIsToStop{false};
    mutable std::mutex mMutex;
    std::map<int, std::deque<std::vector<ScriptedReply>>> mScript;
    std::map<int, std::vector<ScriptedReply>> mAlways;
    std::function<void()> mByteHook;
    std::atomic<int> mSent{0};
    std::atomic<int> mEnded{0};
    // Held replies let go, and those sent.
    std::atomic<int> mReleased{0};
    int mHeldSent = 0;
    std::vector<HeardMsg> mHeard;
    std::string mHeardBytes;
    std::thread mThread;
};

}  // namespace zvtest
