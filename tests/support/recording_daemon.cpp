/*
 * Records each request an endpoint hands over, runs the test's hook, and answers GET_SENS through
 * that same endpoint.
 */
#include "recording_daemon.h"

#include "message_classes.h"
#include "client_transceiver.h"
#include "trncv_prot.h"

namespace zvtest {

// The endpoints go first: their reading threads call back into this object.
RecordingDaemon::~RecordingDaemon() {
    mClients.clear();
}

int RecordingDaemon::addFullMsgTransceiver(int sd, bool isRemote) {
    const int idx = mClients.add(this, sd, isRemote);
    ++mAdded;
    return idx;
}

void RecordingDaemon::handleMsgFromFullMsgTransceiver(Message *msg, Transceiver *trncv) {
    // Recorded before the hook and the reply, so a test that has received the reply already finds
    // its request here.
    mHandled.add(*msg, trncv->mIdx, trncv->mMutex.mIsLocked.load());
    if (mOnRequest)
        mOnRequest(msg, trncv);
    if (msg->mType == GET_SENS) {
        MsgDtaSens reply(msg->mDevIdx, msg->mTrnIdx, 0, 100 + msg->mDevIdx, 200);
        reply.write(*trncv->getTrncvProt());
    }
}

}  // namespace zvtest
