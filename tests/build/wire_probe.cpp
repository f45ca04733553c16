/*
 * Turns record layouts and message images into key and value lines of text, so that two builds can
 * be compared as strings. The lines come in three groups: sizes and offsets, then a write, read
 * and rewrite of the message classes, then a few messages with hand-picked values. Bytes become
 * hex and time stamps are fixed, so the lines depend on the build and not on the moment of the
 * run.
 */
#include "wire_probe.h"

#include <cstddef>
#include <memory>

#include "message_factory.h"
#include "msg_buffer_io.h"

namespace {

std::string hexOf(const std::vector<char> &bytes) {
    // Lower case without separators is part of the format: the test strips the spaces from its
    // golden hex and compares the strings as they are.
    static const char *digits = "0123456789abcdef";
    std::string s;
    for (char c : bytes) {
        // Where char is signed, a byte such as 0xf0 would be negative and index before the digits;
        // as unsigned it gives 15 and 0, hence "f0".
        const auto b = static_cast<unsigned char>(c);
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Line breaks of a text dump kept on one line.
std::string oneLine(const std::string &text) {
    std::string s;
    // The probe's output is read back line by line, so a raw line break would cut the value in
    // two.
    for (char c : text)
        s += c == '\n' ? std::string("\\n") : std::string(1, c);
    return s;
}

MsgTimeval stamp(int32_t sec, int32_t usec) {
    MsgTimeval t;
    t.tv_sec = sec;
    t.tv_usec = usec;
    return t;
}

// The key holds the type as spelled here, as in "size MsgHead", and the test looks records up by
// that text.
#define ZV_PROBE_SIZE(out, type) out.emplace_back("size " #type, std::to_string(sizeof(type)))
#define ZV_PROBE_OFFSET(out, type, member)                                                         \
    out.emplace_back("offset " #type "." #member, std::to_string(offsetof(type, member)))

void probeRecords(ProbeLines &out) {
    ZV_PROBE_SIZE(out, MsgHead);
    ZV_PROBE_SIZE(out, MsgTimeval);
    ZV_PROBE_SIZE(out, ZvDevPars);
    ZV_PROBE_SIZE(out, ZvDevInfo);
    ZV_PROBE_SIZE(out, ZvVersion);
    ZV_PROBE_SIZE(out, ZvFgAppl);
    ZV_PROBE_SIZE(out, ZvBasicSettings);
    ZV_PROBE_SIZE(out, ZvAdvancedSettings);
    ZV_PROBE_SIZE(out, ZvKeyAssignment);
    ZV_PROBE_SIZE(out, ZvFunc);
    // Offsets catch a member that padding has moved while the total size stayed the same.
    ZV_PROBE_OFFSET(out, MsgHead, mTrnIdx);
    ZV_PROBE_OFFSET(out, MsgHead, mTimeval);
    ZV_PROBE_OFFSET(out, ZvDevPars, mFileName);
    ZV_PROBE_OFFSET(out, ZvDevPars, mBs);
    ZV_PROBE_OFFSET(out, ZvDevPars, mAs);
    ZV_PROBE_OFFSET(out, ZvDevPars, mKa);
    ZV_PROBE_OFFSET(out, ZvDevPars, mSysFuncNum);
    ZV_PROBE_OFFSET(out, ZvDevPars, mApplExecLoadCfgNum);
    ZV_PROBE_OFFSET(out, ZvDevPars, mFuncList);
    ZV_PROBE_OFFSET(out, ZvDevInfo, mSerialNo);
    ZV_PROBE_OFFSET(out, ZvDevInfo, mDescrptn);
    ZV_PROBE_OFFSET(out, ZvVersion, mPath);
    ZV_PROBE_OFFSET(out, ZvFgAppl, mState);
}

// Every class: its body filled from a byte pattern, the image it writes
// through its byte sink, and what a fresh object of the class reads back from
// that image through a byte source and writes again.
void probeClasses(ProbeLines &out) {
    // Numbers without a class give a null pointer and are skipped, so gaps in the range are
    // harmless.
    for (int type = -1; type <= 200; ++type) {
        std::unique_ptr<Message> msg(createMessage(type));
        if (!msg)
            continue;
        const std::string id = std::to_string(type);
        std::vector<char> pattern(static_cast<std::size_t>(msg->bodySize()));
        // 37 is odd, so the byte values repeat only after 256 positions; for type 3, byte 7 is
        // 262, cut to 6.
        for (std::size_t i = 0; i < pattern.size(); ++i)
            pattern[i] = static_cast<char>(i * 37 + type);
        msg->fromBytes(pattern.data(), static_cast<int>(pattern.size()), false);
        // The remainder keeps the sign of the type: -1 gives -2 here, and -1 for the next two
        // fields.
        msg->mDevIdx = type % 4 - 1;
        msg->mTrnIdx = type % 7;
        msg->mErrCode = type % 3;
        msg->mTimeval = stamp(1700000000 + type, 1000 * type);

        MsgBufferSink sink;
        const int written = msg->write(sink);
        out.emplace_back("class " + id, std::string(msgClassName(type)) + " body " +
                                            std::to_string(msg->bodySize()) + " written " +
                                            std::to_string(written));
        out.emplace_back("image " + id, hexOf(sink.mBytes));

        std::unique_ptr<Message> back(createMessage(type));
        MsgBufferSource source(sink.mBytes);
        const int read = back->read(source, true, 1000);
        out.emplace_back("reread " + id, std::to_string(read) + " " + hexOf(back->toBytes()) +
                                             " left " + std::to_string(source.left()));
        // The test pins the time zone to UTC on both sides, as the dump shows the head's time
        // stamp.
        out.emplace_back("text " + id, oneLine(back->toString("")));
    }
}

// The messages of the hand-written images under tests/fixtures/messages.
void probeGoldenMessages(ProbeLines &out) {
    MsgGetSens getSens(2);
    getSens.mTimeval = stamp(1700000000, 123456);
    out.emplace_back("golden get_sens", hexOf(getSens.toBytes()));

    MsgDtaStdData std(0, 3, 0);
    std.mTimeval = stamp(1700000000, 999999);
    std.mX = 100;
    std.mY = -1;
    std.mZ = -32768;
    std.mA = 32767;
    // Two different bytes, so a swapped byte order would show in the image.
    std.mB = 0x1234;
    std.mC = -300;
    std.mTraLmh = 5;
    std.mRotLmh = 256;
    out.emplace_back("golden dta_std_data", hexOf(std.toBytes()));

    ZvBasicSettings bs;
    bs.setDefaults();
    bs.mIsDom = true;
    bs.mBrightnessDspl = 15;
    MsgDtaBsDevPars bsMsg(1, 0, OUT_OF_RANGE, bs);
    bsMsg.mTimeval = stamp(0, 0);
    out.emplace_back("golden dta_bs_dev_pars", hexOf(bsMsg.toBytes()));

    ZvDevInfo info;
    info.mId = 4;
    info.setSerialNo("ZV0815");
    info.setDescrptn("Zelvapad Pro");
    MsgDtaDevInfo infoMsg(-1, NO_TRN_IDX, 0, info);
    infoMsg.mTimeval = stamp(1, 2);
    out.emplace_back("golden dta_dev_info", hexOf(infoMsg.toBytes()));

    MsgSetState state(-1, NO_TRN_IDX, 0, "cad", "on");
    state.mTimeval = stamp(16, 32);
    out.emplace_back("golden set_state", hexOf(state.toBytes()));
}

}  // namespace

// Keys must stay unique across the three groups, as the test fails on a repeated one when it
// builds its map.
ProbeLines wireProbeLines() {
    ProbeLines out;
    probeRecords(out);
    probeClasses(out);
    probeGoldenMessages(out);
    return out;
}
