// The device protocols' frame readers (the byte protocol in its two forms and
// the ASCII protocol of the special devices), fed as a serial line delivers
// bytes: in pieces of any size, with quiet spells between them.
//
// Input: one byte choosing the protocol, then pieces, each a byte P and up to
// (P & 63) + 1 bytes of the line; after a piece the line is quiet for
// (P >> 6) * 40 ms of the protocol's clock. The protocol's pauses (after an
// error frame, say) pass on that clock too, without a real wait.
//
// After the input has been read, and the line has been quiet long enough for
// anything held to be settled, a byte protocol gets a broken frame (its end
// byte where its last data byte belongs), a quiet spell and a good frame:
// nothing may come out of the broken one, and the good one must be read with
// its values, whatever the input did before.
#include <cstdint>
#include <cstdio>
#include <vector>
#include <memory>
#include <string>

#include "dev_com.h"
#include "dev_prot.h"
#include "dev_sm_prot.h"
#include "device.h"
#include "device_iface.h"
#include "exceptions.h"
#include "fuzz_input.h"
#include "message.h"
#include "message_classes.h"
#include "null_macro_player.h"
#include "util.h"

namespace {

int64_t gNowMs = 0;
int64_t fuzzNowMs() {
    return gNowMs;
}

// The clock of the protocol and of its pauses.
int32_t fuzzTimeMs() {
    return static_cast<int32_t>(gNowMs);
}
void fuzzSleepMs(int32_t ms) {
    gNowMs += std::max<int32_t>(ms, 0);
}

// The line: the bytes of the current piece are waiting; a read never goes
// beyond them (the line is quiet longer than the read waits), and the next
// piece comes with the next read after the quiet spell.
class PieceCom : public DevCom {
public:
    explicit PieceCom(zvfuzz::FuzzInput &in) : DevCom(0, "fuzz", 0), mIn(&in) {}

    // The line goes on with the pieces of in, once those of the input are used up.
    void goOnWith(zvfuzz::FuzzInput &in) { mIn = &in; }

    bool isDone() const { return mPieceLeft == 0 && mIn->empty(); }

    int readByte(bool &) override {
        if (!haveBytes())
            return -1;
        --mPieceLeft;
        return mIn->byte();
    }
    int read(uint8_t *buf, bool &, int len, LogType) override {
        if (!haveBytes())
            return 0;
        int n = 0;
        while (n < len && mPieceLeft > 0) {
            buf[n++] = mIn->byte();
            --mPieceLeft;
        }
        return n;
    }
    int readWaiting(uint8_t *buf, bool &isRxQueueOk, int len) override {
        return mPieceLeft > 0 ? read(buf, isRxQueueOk, len, DCM) : 0;
    }
    bool waitForData(int) override { return haveBytes(); }
    int write(const std::string &bytes) override { return static_cast<int>(bytes.size()); }
    int purgeRx() override { return 0; }

private:
    // Starts the next piece once the current one is used up (after its quiet spell).
    bool haveBytes() {
        if (mPieceLeft > 0)
            return true;
        if (mIn->empty())
            return false;
        gNowMs += mQuietMs;
        const uint8_t p = mIn->byte();
        mPieceLeft = static_cast<int>(std::min<size_t>((p & 63) + 1, mIn->left()));
        mQuietMs = (p >> 6) * 40;
        return mPieceLeft > 0;
    }

    zvfuzz::FuzzInput *mIn;
    int mPieceLeft = 0;
    int mQuietMs = 0;
};

// The daemon core as a device's protocol sees it: nothing is sent anywhere.
class QuietDaemon : public DaemonDevIface {
public:
    void handleMsgFromDevice(Message *, Device *, bool) override {}
    void sendMsgToTransceivers(Message *, bool, Transceiver *) override {}
    void sendEvtToTransceivers(int, int, bool, Transceiver *) override {}
    std::string getApplName(const std::string &) override { return ""; }
    int getFuncType(int, Device *) override { return 0; }
    void retrieveMousePos() override {}
    void resetMousePos() override {}
    std::unique_ptr<DevMacroPlayer> createMacroHandler(Device *) override {
        return std::make_unique<devsupport::NullMacroPlayer>();
    }
    std::shared_ptr<const DevDaemonValues> getDevValues() const override { return mValues; }
    std::string getProgPath() const override { return "/nonexistent/zv_daemon"; }
    int getMode() const override { return 0; }
    std::shared_ptr<const FgApplInfo> getFgApplInfo() const override { return mFgAppl; }
    std::shared_ptr<const ApplFuncNames> getApplFuncNames() const override { return mFuncNames; }
    void setPendingRemovalDevIdx(int) override {}
    void setRemoveAllDevices(bool) override {}
    bool isUpdateDoneSent() const override { return false; }
    void setUpdateDoneSent(bool) override {}

private:
    std::shared_ptr<const DevDaemonValues> mValues = [] {
        auto v = std::make_shared<DevDaemonValues>();
        v->mSettingsDirName = "Zelvapad";
        v->mDevicesDirName = "Devices";
        return v;
    }();
    std::shared_ptr<const FgApplInfo> mFgAppl =
        std::make_shared<const FgApplInfo>(FgApplInfo{"explorer", "explorer", "unknown"});
    std::shared_ptr<const ApplFuncNames> mFuncNames = std::make_shared<const ApplFuncNames>();
};

// One device object for the whole run, its threads stopped: the protocols
// made for each input read into it.
Device &fuzzDevice() {
    static Device *device = [] {
        setenv("USERPROFILE", zvfuzz::scratchDir().c_str(), 1);
        Device::sTiming.mNowMs = &fuzzNowMs;
        Util::setTimeSource(&fuzzTimeMs, &fuzzSleepMs);
        static QuietDaemon daemon;
        DevInfoNode node;
        node.mSerialNumber = "ZVFUZZ";
        node.mDescription = "Zelvapad";
        auto *d = new Device(&daemon, 0, node);
        d->stopReadingThread();
        d->stopGstrDetectingThread();
        d->stopDpDetectingThread();
        return d;
    }();
    return *device;
}

// Reads until the line has nothing more and nothing is held back; the
// messages read are handed to seen. False when the line was lost.
template <class Seen> bool readAll(DevProt &prot, PieceCom &com, size_t maxReads, Seen seen) {
    // Every read takes a byte or ends a quiet spell; a frame held back is
    // settled by the quiet line at the end.
    for (size_t reads = 0; reads < maxReads; ++reads) {
        if (com.isDone() && !prot.hasHeldBytes()) {
            const int wait = prot.heldFrameWaitMs();
            if (wait < 0)
                return true;
            gNowMs += wait + 1;
        }
        bool isRxQueueOk = true;
        try {
            std::unique_ptr<Message> msg(prot.readMsg(isRxQueueOk));
            if (msg) {
                (void)msg->toString("");
                seen(*msg);
            }
        } catch (const DscnctError &) {
            return false;
        } catch (const ZvError &) {
        }
    }
    return true;
}

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "device_frames: %s\n", what.c_str());
    std::abort();
}

// A send-delay answer of transceiver 5 with the value 3 * 128 + 17, whole
// and with its end byte one place early; each a piece of its own, the line
// quiet for 80 ms after it.
constexpr uint8_t GOOD_FRAME[] = {0x45, 0x82, 5, 3, 17, 0x8d};
constexpr uint8_t BROKEN_FRAME[] = {0x84, 0x82, 5, 3, 0x8d};
constexpr int GOOD_VALUE = 3 * 128 + 17;

void checkFramesAfter(DevProt &prot, PieceCom &com) {
    // Long enough for any spell of noise to have passed.
    gNowMs += 60 * 1000;
    std::vector<std::string> out;
    auto keep = [&out](const Message &msg) { out.push_back(msg.toString("")); };
    zvfuzz::FuzzInput broken(BROKEN_FRAME, sizeof BROKEN_FRAME);
    com.goOnWith(broken);
    readAll(prot, com, 64, keep);
    if (!out.empty())
        fail("a broken frame was read as\n" + out.front());
    int value = -1;
    int count = 0;
    zvfuzz::FuzzInput good(GOOD_FRAME, sizeof GOOD_FRAME);
    com.goOnWith(good);
    readAll(prot, com, 64, [&](const Message &msg) {
        ++count;
        if (msg.mType == DTA_SEND_DELAY && msg.mTrnIdx == 5)
            value = static_cast<const MsgTwoInts &>(msg).mVal1;
    });
    if (count != 1 || value != GOOD_VALUE)
        fail("a good frame after the input gave " + std::to_string(count) +
             " messages, the send delay " + std::to_string(value));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Device &device = fuzzDevice();
    zvfuzz::FuzzInput in(data, size);
    gNowMs = 1000000;
    const unsigned protocol = in.choose(3);
    PieceCom com(in);
    std::unique_ptr<DevProt> prot;
    if (protocol == 0)
        prot = std::make_unique<DevZvProt>(&device, &com);
    else if (protocol == 1)
        prot = std::make_unique<DevGenProt>(&device, &com);
    else
        prot = std::make_unique<DevSmProt>(&device, &com);

    const bool isLineKept = readAll(*prot, com, 2 * size + 8, [](const Message &) {});
    if (isLineKept && protocol != 2 && com.isDone() && !prot->hasHeldBytes() &&
        prot->heldFrameWaitMs() < 0)
        checkFramesAfter(*prot, com);
    return 0;
}
