// The device protocols' frame readers (the byte protocol in its two forms and
// the ASCII protocol of the special devices), fed as a serial line delivers
// bytes: in bursts of any size, with quiet spells between them.
//
// Input: one byte choosing the protocol (its value modulo 3) and the device's
// averaging count (its value / 3, modulo 16), then bursts, each a byte P and
// up to (P & 63) + 1 bytes of the line; after a burst the line is quiet for
// (P >> 6) * 40 ms of the protocol's clock. The protocol's pauses (after an
// error frame, say) pass on that clock too, without a real wait.
//
// What the input decodes to is compared with a reference decoder of the wire
// formats (device_wire_reference.h):
// - the frames (lines) from the start of the line that are whole, each read
//   from one burst (a read takes no more than the burst has), must all be
//   read, in order, each with the values it carries;
// - after the first that is not, every message read must be the one of a
//   whole frame further on in the line, in the line's order (noise may cost
//   good frames, but forms none); for a motion frame of the byte protocol,
//   whose values depend on the frames taken before, there only its head.
//
// After the input has been read, and the line has been quiet long enough for
// anything held to be settled, the line gets a broken frame (for the byte
// protocols its end byte where its last data byte belongs, for the ASCII
// protocol a line of characters that are no data characters), a quiet spell
// and a good frame: nothing may come out of the broken one, and the good one
// must be read with its values, whatever the input did before.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dev_com.h"
#include "device_wire_reference.h"
#include "exact_input.h"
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

// The line: the bytes of the current burst are waiting; a read never goes
// beyond them (the line is quiet longer than the read waits), and the next
// burst comes with the next read after the quiet spell.
class BurstCom : public DevCom {
public:
    explicit BurstCom(zvfuzz::FuzzInput &in) : DevCom(0, "fuzz", 0), mIn(&in) {}

    // The line goes on with the bursts of in, once those of the input are used up.
    void goOnWith(zvfuzz::FuzzInput &in) { mIn = &in; }

    bool isDone() const { return mBurstLeft == 0 && mIn->empty(); }

    int readByte(bool &) override {
        if (!haveBytes())
            return -1;
        --mBurstLeft;
        return mIn->byte();
    }
    int read(uint8_t *buf, bool &, int len, LogType) override {
        if (!haveBytes())
            return 0;
        int n = 0;
        while (n < len && mBurstLeft > 0) {
            buf[n++] = mIn->byte();
            --mBurstLeft;
        }
        return n;
    }
    int readWaiting(uint8_t *buf, bool &isRxQueueOk, int len) override {
        return mBurstLeft > 0 ? read(buf, isRxQueueOk, len, DCM) : 0;
    }
    bool waitForData(int) override { return haveBytes(); }
    int write(const std::string &bytes) override { return static_cast<int>(bytes.size()); }
    int purgeRx() override { return 0; }

private:
    // Starts the next burst once the current one is used up (after its quiet spell).
    bool haveBytes() {
        if (mBurstLeft > 0)
            return true;
        if (mIn->empty())
            return false;
        gNowMs += mQuietMs;
        const uint8_t p = mIn->byte();
        mBurstLeft = static_cast<int>(std::min<size_t>((p & 63) + 1, mIn->left()));
        mQuietMs = (p >> 6) * 40;
        return mBurstLeft > 0;
    }

    zvfuzz::FuzzInput *mIn;
    int mBurstLeft = 0;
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
template <class Seen> bool readAll(DevProt &prot, BurstCom &com, size_t maxReads, Seen seen) {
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

// A send-delay answer of transceiver 5 with the value 3 * 128 + 17, whole
// and with its end byte one place early; each a burst of its own, the line
// quiet for 80 ms after it.
constexpr uint8_t GOOD_FRAME[] = {0x45, 0x82, 5, 3, 17, 0x8d};
constexpr uint8_t BROKEN_FRAME[] = {0x84, 0x82, 5, 3, 0x8d};
constexpr int GOOD_VALUE = 3 * 128 + 17;

// For the ASCII protocol: a motion line of characters that are no data
// characters, then a send-delay line of the codes 4 and 3; each a burst.
constexpr uint8_t BROKEN_LINE[] = {0x59, 'd', 'x', 'x', 'x', 'x', 'x', 'x', 'x',
                                   'x',  'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x',
                                   'x',  'x', 'x', 'x', 'x', 'x', 'x', 'x', 0x0D};
constexpr uint8_t GOOD_LINE[] = {0x43, 'p', 'D', '3', 0x0D};
constexpr int GOOD_LINE_VALUE = 4 * 20 + 20;

void checkFramesAfter(DevProt &prot, BurstCom &com, bool isAscii) {
    const uint8_t *brokenBytes = isAscii ? BROKEN_LINE : BROKEN_FRAME;
    const size_t brokenLen = isAscii ? sizeof BROKEN_LINE : sizeof BROKEN_FRAME;
    const uint8_t *goodBytes = isAscii ? GOOD_LINE : GOOD_FRAME;
    const size_t goodLen = isAscii ? sizeof GOOD_LINE : sizeof GOOD_FRAME;
    const int goodTrn = isAscii ? -1 : 5;
    const int goodValue = isAscii ? GOOD_LINE_VALUE : GOOD_VALUE;
    // Long enough for any spell of noise to have passed.
    gNowMs += 60 * 1000;
    std::vector<std::string> out;
    auto keep = [&out](const Message &msg) { out.push_back(msg.toString("")); };
    zvfuzz::FuzzInput broken(brokenBytes, brokenLen);
    com.goOnWith(broken);
    readAll(prot, com, 64, keep);
    if (!out.empty())
        zvfuzz::oracleFailed("device_frames: a broken frame was read as\n" + out.front());
    int value = -1;
    int count = 0;
    zvfuzz::FuzzInput good(goodBytes, goodLen);
    com.goOnWith(good);
    readAll(prot, com, 64, [&](const Message &msg) {
        ++count;
        if (msg.mType == DTA_SEND_DELAY && msg.mTrnIdx == goodTrn)
            value = static_cast<const MsgTwoInts &>(msg).mVal1;
    });
    if (count != 1 || value != goodValue)
        zvfuzz::oracleFailed("device_frames: a good frame after the input gave " +
                             std::to_string(count) + " messages, the send delay " +
                             std::to_string(value));
}

// The line's bytes in the order they come, and for each the burst it came in.
struct Line {
    std::vector<uint8_t> bytes;
    std::vector<size_t> burst;
};

Line splitIntoBursts(zvfuzz::FuzzInput in) {
    Line line;
    for (size_t p = 0; !in.empty(); ++p) {
        const size_t n = std::min<size_t>((in.byte() & 63) + 1, in.left());
        for (size_t i = 0; i < n; ++i) {
            line.bytes.push_back(in.byte());
            line.burst.push_back(p);
        }
    }
    return line;
}

std::string shown(const std::vector<std::string> &texts, size_t from) {
    std::string s;
    for (size_t i = from; i < texts.size() && i < from + 4; ++i)
        s += "\n  " + texts[i];
    return s.empty() ? "\n  (none)" : s;
}

// Compares the messages read (their texts, in order) with the reference's
// reading of the line (see the head of this file).
void checkDecoded(const Line &line, bool isAscii, bool isFull, int averageNum,
                  const std::vector<std::string> &got) {
    const size_t n = line.bytes.size();
    const uint8_t *b = line.bytes.data();
    wireref::ByteDecoder decoder(isFull, averageNum, 0);
    const auto wholeAt = [&](size_t pos) {
        return isAscii ? wireref::wholeAsciiLineAt(b + pos, n - pos)
                       : wireref::wholeByteFrameAt(b + pos, n - pos);
    };
    const auto decode = [&](size_t pos, bool isTaken) -> std::optional<std::string> {
        if (isAscii)
            return wireref::decodeAsciiLine(b + pos, 0);
        return decoder.decode(b + pos, isTaken);
    };
    // The frames in step from the start: a frame's bytes after its first
    // come in one burst, which a single read takes.
    size_t pos = 0;
    size_t k = 0;
    for (size_t len = 0; pos < n && (len = wholeAt(pos)) > 0; pos += len) {
        if (line.burst[pos + 1] != line.burst[pos + len - 1])
            break;
        const std::optional<std::string> want = decode(pos, true);
        if (!want)
            continue;
        if (k >= got.size() || got[k] != *want)
            zvfuzz::oracleFailed("device_frames: the frame in step at byte " + std::to_string(pos) +
                                 " of the line carries\n  " + *want + "\nbut message " +
                                 std::to_string(k) + " read was" + shown(got, k));
        ++k;
    }
    // The rest: each message the one of a whole frame further on (a frame
    // that a message is not may yet hold the start of one that it is).
    for (; k < got.size(); ++k) {
        const bool isMotion = !isAscii && got[k].rfind("45 ", 0) == 0;
        bool isFound = false;
        for (; pos < n && !isFound; ++pos) {
            const size_t len = wholeAt(pos);
            const std::optional<std::string> want =
                len > 0 ? decode(pos, false) : std::optional<std::string>();
            if (!want)
                continue;
            isFound = isMotion
                          ? want->substr(0, want->find('|')) == got[k].substr(0, got[k].find('|'))
                          : *want == got[k];
            if (isFound)
                pos += len - 1;
        }
        if (!isFound)
            zvfuzz::oracleFailed("device_frames: message " + std::to_string(k) + " read,\n  " +
                                 got[k] +
                                 "\nis that of no whole frame of the line after the ones "
                                 "before it");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Device &device = fuzzDevice();
    const zvfuzz::ExactCopy input(data, size);
    zvfuzz::FuzzInput in(input.data(), input.size());
    gNowMs = 1000000;
    const uint8_t first = in.byte();
    const unsigned protocol = first % 3;
    const int averageNum = (first / 3) % 16;
    device.withDevPars([&](DevPars &pars) { pars.mAs.mAverageNum = averageNum; });
    const Line line = splitIntoBursts(in);
    BurstCom com(in);
    std::unique_ptr<DevProt> prot;
    if (protocol == 0)
        prot = std::make_unique<DevZvProt>(&device, &com);
    else if (protocol == 1)
        prot = std::make_unique<DevGenProt>(&device, &com);
    else
        prot = std::make_unique<DevSmProt>(&device, &com);

    std::vector<std::string> got;
    const bool isLineKept = readAll(*prot, com, 2 * size + 8, [&got](const Message &msg) {
        got.push_back(wireref::describe(msg));
    });
    if (isLineKept && com.isDone())
        checkDecoded(line, protocol == 2, protocol == 0, averageNum, got);
    if (isLineKept && com.isDone() && !prot->hasHeldBytes() && prot->heldFrameWaitMs() < 0)
        checkFramesAfter(*prot, com, protocol == 2);
    return 0;
}
