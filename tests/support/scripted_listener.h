// A loopback server that plays the daemon for a client under test: it reads
// the client's messages (28-byte head and body), records them, and answers
// each request type from a queue of scripted replies (none when the queue is
// empty). One client connection at a time.
#pragma once

#include <atomic>
#include <deque>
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
};

struct HeardMsg {
    int mType;
    int mDevIdx;
    std::string mBody;
};

class ScriptedListener {
public:
    ScriptedListener();
    ~ScriptedListener();
    ScriptedListener(const ScriptedListener &) = delete;
    ScriptedListener &operator=(const ScriptedListener &) = delete;

    int port() const { return mPort; }
    // The replies to the next requests of requestType, in order; each may
    // consist of several messages.
    void script(int requestType, std::vector<std::vector<ScriptedReply>> replies);
    // Every message heard so far.
    std::vector<HeardMsg> heard() const;
    // All bytes heard, with the head's time stamp bytes set to 0.
    std::string heardBytes() const;

private:
    void serve();
    void serveClient(int sd);

    int mListenSd = -1;
    int mPort = -1;
    std::atomic<bool> mIsToStop{false};
    mutable std::mutex mMutex;
    std::map<int, std::deque<std::vector<ScriptedReply>>> mScript;
    std::vector<HeardMsg> mHeard;
    std::string mHeardBytes;
    std::thread mThread;
};

}  // namespace zvtest
