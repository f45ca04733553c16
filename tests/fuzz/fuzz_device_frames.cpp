// The device protocols' frame readers (the byte protocol in its two forms and
// the ASCII protocol of the special devices), fed as a serial line delivers
// bytes: in pieces of any size, with quiet spells between them.
//
// Input: one byte choosing the protocol, then pieces, each a byte P and up to
// (P & 63) + 1 bytes of the line; after a piece the line is quiet for
// (P >> 6) * 40 ms of the protocol's clock.
#include <cstdint>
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
#include "null_macro_player.h"

namespace {

int64_t gNowMs = 0;
int64_t fuzzNowMs() {
    return gNowMs;
}

// The line: the bytes of the current piece are waiting; a read never goes
// beyond them (the line is quiet longer than the read waits), and the next
// piece comes with the next read after the quiet spell.
class PieceCom : public DevCom {
public:
    explicit PieceCom(zvfuzz::FuzzInput &in) : DevCom(0, "fuzz", 0), mIn(in) {}

    bool isDone() const { return mPieceLeft == 0 && mIn.empty(); }

    int readByte(bool &) override {
        if (!haveBytes())
            return -1;
        --mPieceLeft;
        return mIn.byte();
    }
    int read(uint8_t *buf, bool &, int len, LogType) override {
        if (!haveBytes())
            return 0;
        int n = 0;
        while (n < len && mPieceLeft > 0) {
            buf[n++] = mIn.byte();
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
        if (mIn.empty())
            return false;
        gNowMs += mQuietMs;
        const uint8_t p = mIn.byte();
        mPieceLeft = static_cast<int>(std::min<size_t>((p & 63) + 1, mIn.left()));
        mQuietMs = (p >> 6) * 40;
        return mPieceLeft > 0;
    }

    zvfuzz::FuzzInput &mIn;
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

    // Every read takes a byte or ends a quiet spell; a frame held back is
    // settled by the quiet line at the end.
    for (size_t reads = 0; reads < 2 * size + 8; ++reads) {
        if (com.isDone() && !prot->hasHeldBytes()) {
            const int wait = prot->heldFrameWaitMs();
            if (wait < 0)
                break;
            gNowMs += wait + 1;
        }
        bool isRxQueueOk = true;
        try {
            std::unique_ptr<Message> msg(prot->readMsg(isRxQueueOk));
            if (msg)
                (void)msg->toString("");
        } catch (const DscnctError &) {
            break;
        } catch (const ZvError &) {
        }
    }
    return 0;
}
