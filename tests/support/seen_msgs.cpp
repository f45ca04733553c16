/*
 * Keeps a copy of each message, its head fields and wire image, in one list under a mutex, and
 * wakes waiting tests at each addition. Queries return copies, so callers can use them while other
 * threads add. A message object is rebuilt from the image on request.
 */
#include "seen_msgs.h"

#include <algorithm>

#include "message_factory.h"

namespace zvtest {

namespace {
constexpr size_t HEAD_SIZE = 28;
constexpr int ANY_TYPE = -1;
}  // namespace

std::vector<char> SeenMsg::body() const {
    if (mImage.size() <= HEAD_SIZE)
        return {};
    return std::vector<char>(mImage.begin() + HEAD_SIZE, mImage.end());
}

std::unique_ptr<Message> SeenMsg::message() const {
    std::unique_ptr<Message> msg(createMessage(mType));
    if (msg)
        msg->fromBytes(mImage.data(), static_cast<int>(mImage.size()), true);
    return msg;
}

void SeenMsgs::add(const Message &msg, int clientIdx, bool isFlagSet) {
    SeenMsg seen;
    seen.mType = msg.mType;
    seen.mDevIdx = msg.mDevIdx;
    seen.mTrnIdx = msg.mTrnIdx;
    seen.mErrCode = msg.mErrCode;
    seen.mClientIdx = clientIdx;
    seen.mIsFlagSet = isFlagSet;
    // Taken before the lock, which then covers only the move into the list.
    seen.mImage = msg.toBytes();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mSeen.push_back(std::move(seen));
    }
    mAdded.notify_all();
}

std::vector<SeenMsg> SeenMsgs::all() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSeen;
}

std::vector<SeenMsg> SeenMsgs::ofType(int type) const {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<SeenMsg> out;
    std::copy_if(mSeen.begin(), mSeen.end(), std::back_inserter(out),
                 [type](const SeenMsg &m) { return m.mType == type; });
    return out;
}

size_t SeenMsgs::size() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSeen.size();
}

void SeenMsgs::clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mSeen.clear();
}

// Takes no lock itself: the caller must hold mMutex, which cannot be locked twice by one thread.
size_t SeenMsgs::countLocked(int type) const {
    if (type == ANY_TYPE)
        return mSeen.size();
    return static_cast<size_t>(std::count_if(mSeen.begin(), mSeen.end(),
                                             [type](const SeenMsg &m) { return m.mType == type; }));
}

bool SeenMsgs::waitForCount(size_t count, std::chrono::milliseconds limit) const {
    return waitForType(ANY_TYPE, count, limit);
}

bool SeenMsgs::waitForType(int type, size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mMutex);
    // The condition is tested before sleeping, so messages recorded earlier count too. The mutex
    // is released during the sleep, which lets add() in.
    return mAdded.wait_for(lock, limit, [&] { return countLocked(type) >= count; });
}

}  // namespace zvtest
