// Handling of every message read from a device, and the motion pipeline:
// null radius, right-hand mode, axis enable and reverse, dominant axis, axis
// remapping, the sensitivity curve and the low/medium/high indicator bits.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "dev_prot.h"
#include "device.h"
#include "logging.h"
#include "saturate.h"
#include "settings.h"
#include "util.h"
#include "windows.h"

namespace {

// The Shift key pressed and released: ends a running screen saver.
const char *const SHIFT_STROKE_MACRO = "210710";

// Every 1000th motion frame asks the system to stay awake.
constexpr int KEEP_AWAKE_EVERY = 1000;

// The null radius counts in steps of this many sensor units.
constexpr int64_t NULL_RADIUS_UNITS = 5;

bool isScreenSaverRunning() {
    BOOL isRunning = FALSE;
    // A failed query counts as no running screen saver.
    if (!SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &isRunning, 0)) {
        return false;
    }
    return isRunning != FALSE;
}

int16_t saturateToInt16(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    double truncated = std::trunc(value);
    if (truncated >= std::numeric_limits<int16_t>::max()) {
        return std::numeric_limits<int16_t>::max();
    }
    if (truncated <= std::numeric_limits<int16_t>::min()) {
        return std::numeric_limits<int16_t>::min();
    }
    return static_cast<int16_t>(truncated);
}

// Sensitivities and the null radius come from clients and files as any int32:
// their sums and products are formed in 64 bits and clamped to the int32 range
// they are used in.
int32_t summedSens(int32_t basic, int32_t axis) {
    return clampToInt32(int64_t{basic} + int64_t{axis});
}

}  // namespace

[[gnu::hot]] bool Device::handleMsg(Message *msg, int32_t *lastFwdTime, Device *device) {
    const int type = msg->mType;
    const int32_t now = Util::getTimeMs();
    const int32_t last = *lastFwdTime;
    const bool isActivity =
        type == DTA_STD_DATA || type == DTA_KEY_DATA || type == WHEEL_RIGHT || type == WHEEL_LEFT;

    ZV_LOG(ICM, "Device", "handleMsg")
        << "read message type: " << msgTypeToStr(type) << ", devIdx: " << msg->mDevIdx << LOG_END;

    // The request in flight is answered by the next message of its answer
    // type that is its answer: one the protocol makes for it while it is
    // written (on the request thread), one of a protocol whose answers
    // name no requester (the ASCII lines), or one that carries its asker's
    // transceiver byte. What the device sends on its own names the daemon.
    // An answer about a LED answers only the request about that LED, and
    // one that repeats the value a setter set (on either protocol) only the
    // request that set that value, whether it comes late, twice or out of
    // order. A message that is no answer of the request in flight may be
    // the late answer of one that had its time: it goes to nobody.
    const bool hasRequester = mDevProtP != nullptr && mDevProtP->isRequesterInAnswer(type);
    const int trn = static_cast<uint8_t>(devTrnByte(msg->mTrnIdx));
    const bool isMadeForRequest = mRequestThread.isCurrentThread();
    const int led = ledNamedBy(*msg);
    const int echo = answerEchoOf(*msg);
    const DeviceRequests::Match match = mRequests.answer(
        type,
        [&](const AwaitedAnswer &awaited) {
            if (isMadeForRequest)
                return true;
            const bool isSameLed = awaited.mLed == AwaitedAnswer::NO_LED || awaited.mLed == led;
            const bool isSameValue =
                awaited.mValue == AwaitedAnswer::NO_VALUE || awaited.mValue == echo;
            return isSameLed && isSameValue && (!hasRequester || trn == awaited.mAsker.mTrn);
        },
        !isMadeForRequest);
    const bool isAnswer = match.mKind == DeviceRequests::Match::Kind::Answered;
    const bool isLate = match.mKind == DeviceRequests::Match::Kind::Late;
    // One the daemon has answered itself reaches nobody.
    std::optional<AnswerAsker> asker;
    if (isAnswer && !match.mAwaited.mIsAnswered)
        asker = match.mAwaited.mAsker;
    // A client's byte without a request in flight: a late answer, whose
    // request has been answered already. On a protocol whose answers name
    // nobody, an answer that no request in flight takes is nobody's: it is
    // not handed to every client (the device's own messages, motion and
    // errors, keep their way).
    const bool isUnnamedAnswer =
        !isMadeForRequest && mDevProtP != nullptr && mDevProtP->areAnswersUnnamed();
    const bool isClientAnswer =
        isAnswer || isLate || (hasRequester && trn != NO_TRN_IDX) || isUnnamedAnswer;
    appendToLastReadMtList(type);
    msg->mDevIdx = mIdx;

    switch (type) {
        case DTA_STD_DATA: {
            auto *stdData = static_cast<MsgDtaStdData *>(msg);
            // The frame works on the values of one moment: an application
            // change on another thread replaces the set in one step.
            ZvBasicSettings bs;
            ZvAdvancedSettings as;
            copyMotionPars(bs, as);
            // A sample that names its asker, or that the protocol made for
            // the request, is that client's answer alone, even a rest
            // position already sent. A line of a protocol whose answers
            // name nobody is the device's motion too: it goes to everyone
            // as motion does, and to the asker as its answer as well.
            if (asker && (isMadeForRequest || hasRequester)) {
                processStdData(stdData, bs, as);
                mDaemonP->handleAnswerFromDevice(msg, this, asker);
                break;
            }
            const bool isZero = processStdData(stdData, bs, as);
            if (isZero) {
                if (mIsZeroSent) {
                    // A repeated rest position goes nowhere and is no
                    // activity; an asker still gets its answer.
                    if (asker)
                        mDaemonP->handleAnswerFromDevice(msg, this, asker);
                    return false;
                }
                mDaemonP->handleMotionFromDevice(stdData, this, asker);
                *lastFwdTime = now;
                mIsZeroSent = true;
                if (as.mIsMouseMove && as.mIsMouseToRestore) {
                    mDaemonP->resetMousePos();
                }
                mIsMousePosRetrieved = false;
                break;
            }
            if (mIsZeroSent && isScreenSaverRunning()) {
                if (mMacroHandler) {
                    mMacroHandler->generateMacroEvents(mDaemonP, mIdx, &mDevPars,
                                                       SHIFT_STROKE_MACRO, true);
                }
                ZV_LOG(TRC, "Device", "handleMsg")
                    << "generateMacroEvents(Shiftshift) called." << LOG_END;
            }
            if (as.mIsMouseMove && as.mIsMouseToRestore && !mIsMousePosRetrieved) {
                mDaemonP->retrieveMousePos();
                mIsMousePosRetrieved = true;
            }
            // Legacy devices are paced by their send delay; a clock set back counts as elapsed.
            const int32_t elapsed = elapsedMs(now, last);
            if (mIsGen || elapsed >= as.mSendDelay || elapsed < 0) {
                mDaemonP->handleMotionFromDevice(stdData, this, asker);
                *lastFwdTime = now;
                mIsZeroSent = false;
            } else if (asker) {
                mDaemonP->handleAnswerFromDevice(msg, this, asker);
            }
            const int n = mStdDataCnt;
            mStdDataCnt = n + 1;
            if (n % KEEP_AWAKE_EVERY == 0) {
                SetThreadExecutionState(ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
                ZV_LOG(TRC, "Device", "handleMsg")
                    << "SetThreadExecutionState() called." << LOG_END;
            }
            break;
        }
        case WHEEL_RIGHT:
        case WHEEL_LEFT:
            if (withDevPars([](DevPars &pars) { return pars.isWheelGestureMode(); })) {
                mWheelGesture.addMovement(type);
            }
            mDaemonP->handleMsgFromDevice(msg, this, /*isWaitForMyself=*/true);
            break;
        case DTA_KEY_DATA: handleKeyDataMessage(msg, device); break;
        default:
            if (isLate) {
                mDaemonP->handleLateAnswerFromDevice(msg, this, match.mAwaited);
            } else if (isClientAnswer) {
                mDaemonP->handleAnswerFromDevice(msg, this, asker);
            } else {
                mDaemonP->handleMsgFromDevice(msg, this, /*isWaitForMyself=*/true);
            }
            break;
    }

    if (isActivity) {
        mLastActivityTime = now;
    }
    return isActivity;
}

bool Device::processStdData(MsgDtaStdData *msg) {
    ZvBasicSettings bs;
    ZvAdvancedSettings as;
    copyMotionPars(bs, as);
    return processStdData(msg, bs, as);
}

[[gnu::hot]] bool Device::processStdData(MsgDtaStdData *msg, const ZvBasicSettings &bs,
                                         const ZvAdvancedSettings &as) {
    const bool isZero =
        processMotion(bs, as, mDaemonP->getCapCharacteristic(), mDaemonP->getMode(), *msg);
    if (!isZero) {
        mLastStdData = *msg;
    }
    return isZero;
}

[[gnu::hot]] bool Device::processMotion(const ZvBasicSettings &bs, const ZvAdvancedSettings &as,
                                        int capCharacteristic, int mode, MsgDtaStdData &msgRef) {
    MsgDtaStdData *msg = &msgRef;

    // Wider than int16 on purpose: negating -32768 must not wrap.
    int32_t v[6] = {msg->mX, msg->mY, msg->mZ, msg->mA, msg->mB, msg->mC};

    const int32_t threshold = clampToInt32(NULL_RADIUS_UNITS * bs.mNullRadius);
    for (int32_t &value : v) {
        if (std::abs(value) < threshold) {
            value = 0;
        }
    }

    int32_t src[6];
    if (as.mIsRightHandMode) {
        const int32_t rh[6] = {v[2], v[1], -v[0], v[5], v[4], -v[3]};
        std::copy(rh, rh + 6, src);
    } else {
        std::copy(v, v + 6, src);
    }

    const bool isOn[6] = {as.mIsX, as.mIsY, as.mIsZ, as.mIsA, as.mIsB, as.mIsC};
    const bool isRev[6] = {as.mIsXRev, as.mIsYRev, as.mIsZRev, as.mIsARev, as.mIsBRev, as.mIsCRev};
    for (int i = 0; i < 6; ++i) {
        v[i] = !isOn[i] ? 0 : (isRev[i] ? -src[i] : src[i]);
    }

    if (bs.mIsDom) {
        // Ties keep the earlier axis.
        int kept = 0;
        for (int i = 1; i < 6; ++i) {
            if (std::abs(v[i]) > std::abs(v[kept])) {
                kept = i;
            }
        }
        for (int i = 0; i < 6; ++i) {
            if (i != kept) {
                v[i] = 0;
            }
        }
    }

    if (as.mIsRemap) {
        const int32_t remap[6] = {as.mXRemap, as.mYRemap, as.mZRemap,
                                  as.mARemap, as.mBRemap, as.mCRemap};
        int32_t remapped[6];
        for (int i = 0; i < 6; ++i) {
            // An index from a client's record may lie outside the six values.
            remapped[i] = (remap[i] >= 0 && remap[i] < 6) ? v[remap[i]] : 0;
        }
        std::copy(remapped, remapped + 6, v);
    }

    const int32_t sens[6] = {
        summedSens(bs.mTraSens, as.mSens.mXSens), summedSens(bs.mTraSens, as.mSens.mYSens),
        summedSens(bs.mTraSens, as.mSens.mZSens), summedSens(bs.mRotSens, as.mSens.mASens),
        summedSens(bs.mRotSens, as.mSens.mBSens), summedSens(bs.mRotSens, as.mSens.mCSens)};
    int16_t out[6];
    bool isZero = true;
    for (int i = 0; i < 6; ++i) {
        // Every curve leaves 0 at 0, whatever the sensitivity.
        out[i] = v[i] == 0 ? 0 : applyCurve(capCharacteristic, static_cast<float>(v[i]), sens[i]);
        if (out[i] != 0) {
            isZero = false;
        }
    }

    int32_t traLmh = 0;
    int32_t rotLmh = 0;
    if (as.mIsCapFuncToSend) {
        setLmhBits(out, as, traLmh, rotLmh);
    }

    // Outside the normal mode clients get the mixed values, yet zero and the
    // indicators still follow the processed ones.
    if (mode == 0) {
        msg->mX = out[0];
        msg->mY = out[1];
        msg->mZ = out[2];
        msg->mA = out[3];
        msg->mB = out[4];
        msg->mC = out[5];
    }
    msg->mTraLmh = traLmh;
    msg->mRotLmh = rotLmh;
    msg->mEvent = -1;
    return isZero;
}

int16_t Device::applyCapCharacteristic(float value, int32_t sens) {
    return applyCurve(mDaemonP->getDevValues()->mCapCharacteristik, value, sens);
}

[[gnu::hot]] int16_t Device::applyCurve(int capCharacteristic, float value, int32_t sens) {
    const double x = value;
    const double s = sens;
    const double s3 = s * s * s;
    double result;
    switch (capCharacteristic) {
        case 1: result = x * s3 / 450.0; break;
        case 2: result = x * std::fabs(x) * s3 / 230000.0; break;
        case 4: {
            const float e = std::exp(std::fabs(value) / 100.0f);
            const double sign = x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0);
            result = sign * (static_cast<double>(e) - 1.0) * s3 / 150.0;
            break;
        }
        case 5: result = x * (s * s * (std::fabs(x) + s) + 100.0) / 10000.0; break;
        case 6: result = x * (s * s * (std::fabs(x) + s) + 100.0) / 50000.0; break;
        default:  // 3, and every value outside 1 to 6
            result = x * x * x * s3 / 120000000.0;
            break;
    }
    // Large values with high sensitivities leave the int16 range: they saturate.
    return saturateToInt16(result);
}

void Device::setLmhBits(const int16_t values[6], const ZvAdvancedSettings &as, int32_t &traLmh,
                        int32_t &rotLmh) {
    traLmh = 0;
    rotLmh = 0;
    for (int i = 0; i < 6; ++i) {
        const int32_t v = values[i];
        if (v == 0) {
            continue;
        }
        const bool isTra = i < 3;
        const int32_t lowMid = isTra ? as.mTraLowMidBnd : as.mRotLowMidBnd;
        const int32_t midHgh = isTra ? as.mTraMidHghBnd : as.mRotMidHghBnd;
        const int32_t magnitude = std::abs(v);
        // The three tests stand each on its own: with crossed bands a value can be low and high.
        const bool levels[3] = {magnitude <= lowMid, magnitude > lowMid && magnitude <= midHgh,
                                magnitude > midHgh};
        const int base = (i % 3) * 6 + (v > 0 ? 3 : 0);
        int32_t &word = isTra ? traLmh : rotLmh;
        for (int level = 0; level < 3; ++level) {
            if (levels[level]) {
                word |= 1 << (base + level);
                word |= 1 << (18 + level);
            }
        }
    }
    for (int level = 0; level < 3; ++level) {
        if (((traLmh | rotLmh) >> (18 + level)) & 1) {
            rotLmh |= 1 << (21 + level);
        }
    }
}
