// The motion pipeline as tables of cases per setting: null radius, right-hand
// mode, axis enable and reverse, dominant axis, remap, the six curves with
// saturation, the indicator bits, and the daemon's mode; and the settings at
// the int32 limits, which a client may store unchecked.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>

#include "device.h"
#include "message_classes.h"

namespace {

using Axes = std::array<int, 6>;

// Settings that leave values alone up to the curve: every axis on, nothing
// reversed or remapped, no null radius, no dominant axis, no indicators.
struct Pars {
    ZvBasicSettings bs{};
    ZvAdvancedSettings as{};
    Pars() {
        std::memset(static_cast<void *>(&bs), 0, sizeof(bs));
        std::memset(static_cast<void *>(&as), 0, sizeof(as));
        as.mIsX = as.mIsY = as.mIsZ = as.mIsA = as.mIsB = as.mIsC = true;
        as.mXRemap = 0;
        as.mYRemap = 1;
        as.mZRemap = 2;
        as.mARemap = 3;
        as.mBRemap = 4;
        as.mCRemap = 5;
        bs.mTraSens = 10;
        bs.mRotSens = 10;
        as.mTraLowMidBnd = 100;
        as.mTraMidHghBnd = 300;
        as.mRotLowMidBnd = 100;
        as.mRotMidHghBnd = 300;
    }
};

MsgDtaStdData makeMsg(const Axes &v) {
    MsgDtaStdData msg(0, 127, 0);
    msg.mX = static_cast<int16_t>(v[0]);
    msg.mY = static_cast<int16_t>(v[1]);
    msg.mZ = static_cast<int16_t>(v[2]);
    msg.mA = static_cast<int16_t>(v[3]);
    msg.mB = static_cast<int16_t>(v[4]);
    msg.mC = static_cast<int16_t>(v[5]);
    msg.mEvent = 7;
    return msg;
}

Axes axesOf(const MsgDtaStdData &msg) {
    return {msg.mX, msg.mY, msg.mZ, msg.mA, msg.mB, msg.mC};
}

// The values after the curve, for values that reach the curve as given.
// Curve 5 with sensitivity 0 divides by 100, so the tests of the steps before
// the curve feed values in hundreds and read them back in units.
constexpr int IDENTITY_CURVE = 5;

Axes process(const Pars &p, const Axes &in, int curve = IDENTITY_CURVE, int mode = 0,
             bool *isZero = nullptr, MsgDtaStdData *out = nullptr) {
    MsgDtaStdData msg = makeMsg(in);
    const bool zero = Device::processMotion(p.bs, p.as, curve, mode, msg);
    if (isZero != nullptr)
        *isZero = zero;
    if (out != nullptr)
        *out = msg;
    return axesOf(msg);
}

Pars unitPars() {
    Pars p;
    p.bs.mTraSens = 0;
    p.bs.mRotSens = 0;
    return p;
}

struct StepCase {
    const char *name;
    std::function<void(Pars &)> setup;
    Axes in;
    Axes expected;
};

class MotionSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(MotionSteps, GiveExpectedAxesBeforeTheCurve) {
    const StepCase &c = GetParam();
    Pars p = unitPars();
    c.setup(p);
    EXPECT_EQ(process(p, c.in), c.expected) << c.name;
}

// Values in hundreds: the curve (5, sensitivity 0) gives them back in units.
INSTANTIATE_TEST_SUITE_P(
    Table, MotionSteps,
    ::testing::Values(
        StepCase{"null radius 3 keeps magnitudes from 15 up",
                 [](Pars &p) { p.bs.mNullRadius = 3; }, {1500, -1500, 100, 200, 300, 400}, {15, -15, 1, 2, 3, 4}},
        StepCase{"right-hand mode swaps and negates",
                 [](Pars &p) { p.as.mIsRightHandMode = true; }, {1000, 2000, 3000, 4000, 5000, 6000},
                 {30, 20, -10, 60, 50, -40}},
        StepCase{"an axis off gives 0", [](Pars &p) { p.as.mIsY = false; p.as.mIsC = false; },
                 {100, 200, 300, 400, 500, 600}, {1, 0, 3, 4, 5, 0}},
        StepCase{"a reversed axis is negated",
                 [](Pars &p) { p.as.mIsXRev = true; p.as.mIsBRev = true; }, {100, 200, 300, 400, -500, 600},
                 {-1, 2, 3, 4, 5, 6}},
        StepCase{"off wins over reversed", [](Pars &p) { p.as.mIsZ = false; p.as.mIsZRev = true; },
                 {100, 200, 300, 400, 500, 600}, {1, 2, 0, 4, 5, 6}},
        StepCase{"right-hand mode before reverse: reverse acts on the new axis",
                 [](Pars &p) { p.as.mIsRightHandMode = true; p.as.mIsXRev = true; },
                 {1000, 2000, 3000, 4000, 5000, 6000}, {-30, 20, -10, 60, 50, -40}},
        StepCase{"dominant: a tie keeps the earlier axis", [](Pars &p) { p.bs.mIsDom = true; },
                 {10000, -10000, 0, 0, 0, 0}, {100, 0, 0, 0, 0, 0}},
        StepCase{"dominant: the strictly larger magnitude wins", [](Pars &p) { p.bs.mIsDom = true; },
                 {10000, -10100, 0, 0, 0, 0}, {0, -101, 0, 0, 0, 0}},
        StepCase{"dominant: a rotation can win", [](Pars &p) { p.bs.mIsDom = true; },
                 {100, 200, -300, 400, -900, 800}, {0, 0, 0, 0, -9, 0}},
        StepCase{"dominant: a tie of rotations keeps the earlier", [](Pars &p) { p.bs.mIsDom = true; },
                 {0, 0, 0, 0, 700, -700}, {0, 0, 0, 0, 7, 0}},
        StepCase{"remap: x takes a, a keeps its own",
                 [](Pars &p) { p.as.mIsRemap = true; p.as.mXRemap = 3; }, {100, 200, 300, 400, 500, 600},
                 {4, 2, 3, 4, 5, 6}},
        StepCase{"remap reads all six before writing",
                 [](Pars &p) {
                     p.as.mIsRemap = true;
                     p.as.mXRemap = 5; p.as.mYRemap = 4; p.as.mZRemap = 3;
                     p.as.mARemap = 2; p.as.mBRemap = 1; p.as.mCRemap = 0;
                 },
                 {100, 200, 300, 400, 500, 600}, {6, 5, 4, 3, 2, 1}},
        StepCase{"remap indices outside 0 to 5 give 0",
                 [](Pars &p) { p.as.mIsRemap = true; p.as.mYRemap = 6; p.as.mCRemap = -1; },
                 {100, 200, 300, 400, 500, 600}, {1, 0, 3, 4, 5, 0}},
        StepCase{"remap off ignores the indices",
                 [](Pars &p) { p.as.mXRemap = 9; p.as.mYRemap = 3; }, {100, 200, 300, 400, 500, 600},
                 {1, 2, 3, 4, 5, 6}},
        StepCase{"remap after dominant",
                 [](Pars &p) { p.bs.mIsDom = true; p.as.mIsRemap = true; p.as.mXRemap = 4; },
                 {100, 200, 300, 400, 900, 800}, {9, 0, 0, 0, 9, 0}}),
    [](const ::testing::TestParamInfo<StepCase> &info) { return "case" + std::to_string(info.index); });

struct CurveCase {
    int curve;
    float x;
    int sens;
    int16_t expected;
};

class Curves : public ::testing::TestWithParam<CurveCase> {};

TEST_P(Curves, GiveTruncatedSaturatedValues) {
    const CurveCase &c = GetParam();
    EXPECT_EQ(Device::applyCurve(c.curve, c.x, c.sens), c.expected)
        << "curve " << c.curve << " x " << c.x << " s " << c.sens;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Curves,
    ::testing::Values(
        // 1: x s^3 / 450
        CurveCase{1, 45, 10, 100}, CurveCase{1, -45, 10, -100}, CurveCase{1, 1, 7, 0},
        CurveCase{1, 2, 7, 1}, CurveCase{1, 500, 0, 0},
        // 2: x |x| s^3 / 230000
        CurveCase{2, 100, 10, 43}, CurveCase{2, -100, 10, -43}, CurveCase{2, 500, 0, 0},
        // 3: x^3 s^3 / 120000000, truncated toward zero
        CurveCase{3, 100, 10, 8}, CurveCase{3, -100, 10, -8}, CurveCase{3, 0, 30, 0},
        CurveCase{3, 500, 0, 0},
        // 4: sign(x) (e^(|x|/100) - 1) s^3 / 150
        CurveCase{4, 0, 5, 0}, CurveCase{4, 100, 5, 1}, CurveCase{4, -100, 5, -1},
        CurveCase{4, 200, 10, 42}, CurveCase{4, 500, 0, 0},
        // 5 and 6: x (s^2 (|x| + s) + 100) / 10000 and / 50000
        CurveCase{5, 100, 0, 1}, CurveCase{5, 1234, 0, 12}, CurveCase{5, 100, 2, 5},
        CurveCase{5, -100, 2, -5}, CurveCase{6, 500, 0, 1}, CurveCase{6, 1000, 3, 182},
        CurveCase{6, -1000, 3, -182},
        // 0, 7 and anything else behave as 3
        CurveCase{0, 100, 10, 8}, CurveCase{7, 100, 10, 8}, CurveCase{-1, -100, 10, -8},
        CurveCase{99, 100, 10, 8},
        // beyond the int16 range: saturation
        CurveCase{4, 2000, 30, 32767}, CurveCase{4, -2000, 30, -32768},
        CurveCase{3, 32767, 30, 32767}, CurveCase{3, -32768, 30, -32768},
        CurveCase{1, 32767, 30, 32767}, CurveCase{4, 32767, 30, 32767},
        CurveCase{4, -32768, 30, -32768}),
    [](const ::testing::TestParamInfo<CurveCase> &info) {
        return "case" + std::to_string(info.index);
    });

TEST(MotionSteps, NullRadiusKeepsItsBoundary) {
    // Curve 1 with sensitivity 8 (512 / 450) keeps small values visible.
    Pars p = unitPars();
    p.bs.mTraSens = 8;
    p.bs.mRotSens = 8;
    p.bs.mNullRadius = 3;
    EXPECT_EQ(process(p, {14, 15, -14, -15, 0, 16}, 1), (Axes{0, 17, 0, -17, 0, 18}));
    p.bs.mNullRadius = 0;
    EXPECT_EQ(process(p, {14, 15, -14, -15, 1, 16}, 1), (Axes{15, 17, -15, -17, 1, 18}));
}

TEST(MotionCurve, SensitivityIsTheSumOfBasicAndAxisSetting) {
    Pars p;
    p.bs.mTraSens = 4;
    p.bs.mRotSens = 1;
    p.as.mSens.mXSens = 6;  // 10
    p.as.mSens.mYSens = 0;  // 4
    p.as.mSens.mASens = 9;  // 10
    p.as.mSens.mCSens = 0;  // 1
    const Axes out = process(p, {100, 100, 0, 100, 0, 100}, 3);
    EXPECT_EQ(out, (Axes{8, 0, 0, 8, 0, 0}));
    p.bs.mTraSens = 10;
    EXPECT_EQ(process(p, {0, 100, 0, 0, 0, 0}, 3)[1], 8);
}

struct LmhCase {
    const char *name;
    Axes values;       // already processed values (curve applied)
    int16_t bands[4];  // tra low/mid, tra mid/high, rot low/mid, rot mid/high
    int32_t traLmh;
    int32_t rotLmh;
};

class LmhBits : public ::testing::TestWithParam<LmhCase> {};

TEST_P(LmhBits, FollowTheBandTables) {
    const LmhCase &c = GetParam();
    ZvAdvancedSettings as{};
    std::memset(static_cast<void *>(&as), 0, sizeof(as));
    as.mTraLowMidBnd = c.bands[0];
    as.mTraMidHghBnd = c.bands[1];
    as.mRotLowMidBnd = c.bands[2];
    as.mRotMidHghBnd = c.bands[3];
    int16_t v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = static_cast<int16_t>(c.values[i]);
    int32_t tra = -1;
    int32_t rot = -1;
    Device::setLmhBits(v, as, tra, rot);
    EXPECT_EQ(tra, c.traLmh) << c.name;
    EXPECT_EQ(rot, c.rotLmh) << c.name;
}

constexpr int32_t bit(int n) {
    return 1 << n;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LmhBits,
    ::testing::Values(
        LmhCase{"all zero sets nothing", {0, 0, 0, 0, 0, 0}, {100, 300, 100, 300}, 0, 0},
        LmhCase{"x = 100 is low positive",
                {100, 0, 0, 0, 0, 0},
                {100, 300, 100, 300},
                bit(3) | bit(18),
                bit(21)},
        LmhCase{"x = -301 is high negative",
                {-301, 0, 0, 0, 0, 0},
                {100, 300, 100, 300},
                bit(2) | bit(20),
                bit(23)},
        LmhCase{"y = 300 is medium positive",
                {0, 300, 0, 0, 0, 0},
                {100, 300, 100, 300},
                bit(10) | bit(19),
                bit(22)},
        LmhCase{"z = -101 is medium negative",
                {0, 0, -101, 0, 0, 0},
                {100, 300, 100, 300},
                bit(13) | bit(19),
                bit(22)},
        LmhCase{"crossed bands: 400 is low and high",
                {400, 0, 0, 0, 0, 0},
                {500, 300, 100, 300},
                bit(3) | bit(5) | bit(18) | bit(20),
                bit(21) | bit(23)},
        LmhCase{"rotations use their own bands",
                {0, 0, 0, -50, 0, 150},
                {10, 20, 100, 300},
                0,
                bit(0) | bit(16) | bit(18) | bit(19) | bit(21) | bit(22)},
        LmhCase{"b positive high with translation low",
                {1, 0, 0, 0, 1000, 0},
                {100, 300, 100, 300},
                bit(3) | bit(18),
                bit(11) | bit(20) | bit(21) | bit(23)}),
    [](const ::testing::TestParamInfo<LmhCase> &info) {
        return "case" + std::to_string(info.index);
    });

TEST(MotionMessage, IndicatorsOnlyWhenCapFunctionsAreSent) {
    Pars p = unitPars();
    MsgDtaStdData out;
    process(p, {10000, 0, 0, 0, 0, 0}, IDENTITY_CURVE, 0, nullptr, &out);
    EXPECT_EQ(out.mTraLmh, 0);
    EXPECT_EQ(out.mRotLmh, 0);
    EXPECT_EQ(out.mEvent, -1);

    p.as.mIsCapFuncToSend = true;
    p.as.mTraLowMidBnd = 50;
    p.as.mTraMidHghBnd = 80;
    process(p, {10000, 0, 0, 0, 0, 0}, IDENTITY_CURVE, 0, nullptr, &out);
    // 100 after the curve: high positive x
    EXPECT_EQ(out.mTraLmh, bit(5) | bit(20));
    EXPECT_EQ(out.mRotLmh, bit(23));
}

TEST(MotionMessage, ZeroIsJudgedAfterTheCurve) {
    Pars p = unitPars();
    bool isZero = false;
    // 99 / 100 truncates to 0 on every axis
    process(p, {99, -99, 50, 0, 1, -1}, IDENTITY_CURVE, 0, &isZero);
    EXPECT_TRUE(isZero);
    process(p, {100, 0, 0, 0, 0, 0}, IDENTITY_CURVE, 0, &isZero);
    EXPECT_FALSE(isZero);
}

TEST(MotionMessage, OutsideModeZeroTheMixedValuesStay) {
    Pars p = unitPars();
    p.bs.mNullRadius = 15;  // every value below 75 vanishes
    p.as.mIsCapFuncToSend = true;
    bool isZero = false;
    MsgDtaStdData out;
    const Axes mixed{70, -70, 10, 0, 0, 74};
    EXPECT_EQ(process(p, mixed, IDENTITY_CURVE, 1, &isZero, &out), mixed);
    EXPECT_TRUE(isZero);
    EXPECT_EQ(out.mTraLmh, 0);
    EXPECT_EQ(out.mEvent, -1);

    // In mode 0 the same frame carries the processed values.
    EXPECT_EQ(process(p, mixed, IDENTITY_CURVE, 0, &isZero), (Axes{0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(isZero);
}

TEST(MotionMessage, NegatingTheSmallestValueDoesNotWrap) {
    Pars p = unitPars();
    p.as.mIsXRev = true;
    // -32768 reversed is 32768, which the curve (5, s 0) turns into 327.
    EXPECT_EQ(process(p, {-32768, 0, 0, 0, 0, 0})[0], 327);
}

// ---- settings at the int32 limits ----
//
// Clients store sensitivities and the null radius without a range check. The
// frame must still come out as the nearest int16 values: a sum of two
// sensitivities beyond the int32 range counts as the int32 limit on its side,
// a null radius whose zone lies beyond every sensor value clears every value.

constexpr int32_t I32_MAX = std::numeric_limits<int32_t>::max();
constexpr int32_t I32_MIN = std::numeric_limits<int32_t>::min();
constexpr int16_t I16_MAX = std::numeric_limits<int16_t>::max();
constexpr int16_t I16_MIN = std::numeric_limits<int16_t>::min();

struct LimitCase {
    const char *name;
    int32_t traSens;
    int32_t axisSens;  // the x axis's own sensitivity
    int32_t nullRadius;
    int curve;
    Axes in;
    Axes expected;
};

void PrintTo(const LimitCase &c, std::ostream *os) {
    *os << c.name;
}

class MotionAtLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(MotionAtLimits, GiveTheSaturatedFrame) {
    const LimitCase &c = GetParam();
    Pars p = unitPars();
    p.bs.mTraSens = c.traSens;
    p.as.mSens.mXSens = c.axisSens;
    p.bs.mNullRadius = c.nullRadius;
    bool isZero = false;
    const Axes out = process(p, c.in, c.curve, 0, &isZero);
    EXPECT_EQ(out, c.expected) << c.name;
    EXPECT_EQ(isZero, c.expected == Axes{}) << c.name;
}

// The rotations keep sensitivity 0, where curve 3 gives 0 and curve 5 the value
// / 100; the extreme sums are fed through x alone. The null radius acts on all six.
INSTANTIATE_TEST_SUITE_P(
    Table, MotionAtLimits,
    ::testing::Values(
        LimitCase{"both sensitivities at the maximum saturate upwards", I32_MAX, I32_MAX, 0, 3,
                  {100, 0, 0, 0, 0, 0}, {I16_MAX, 0, 0, 0, 0, 0}},
        LimitCase{"the maximum sum on a negative value", I32_MAX, I32_MAX, 0, 3,
                  {-100, 0, 0, 0, 0, 0}, {I16_MIN, 0, 0, 0, 0, 0}},
        LimitCase{"the maximum plus a normal axis setting", I32_MAX, 15, 0, 1,
                  {1, 0, 0, 0, 0, 0}, {I16_MAX, 0, 0, 0, 0, 0}},
        LimitCase{"both sensitivities at the minimum saturate downwards", I32_MIN, -1, 0, 3,
                  {100, 0, 0, 0, 0, 0}, {I16_MIN, 0, 0, 0, 0, 0}},
        LimitCase{"the minimum sum on a negative value", I32_MIN, I32_MIN, 0, 3,
                  {-100, 0, 0, 0, 0, 0}, {I16_MAX, 0, 0, 0, 0, 0}},
        LimitCase{"opposite limits sum to -1 exactly", I32_MAX, I32_MIN, 0, 1,
                  {450, 0, 0, 0, 0, 0}, {-1, 0, 0, 0, 0, 0}},
        LimitCase{"an extreme sum leaves 0 at 0", I32_MAX, I32_MAX, 0, 3,
                  {0, 0, 0, 300, 0, 0}, {0, 0, 0, 0, 0, 0}},
        LimitCase{"null radius 0x20000000 clears every value", 0, 0, 0x20000000, 5,
                  {32767, -32768, 100, -100, 1, 30000}, {0, 0, 0, 0, 0, 0}},
        LimitCase{"the largest null radius clears every value", 0, 0, I32_MAX, 5,
                  {32767, -32768, 100, -100, 1, 30000}, {0, 0, 0, 0, 0, 0}},
        LimitCase{"the smallest null radius clears nothing", 0, 0, I32_MIN, 5,
                  {32767, -32768, 100, -100, 1, 30000}, {327, -327, 1, -1, 0, 300}},
        LimitCase{"a negative null radius clears nothing", 0, 0, -1, 5,
                  {32767, -32768, 100, -100, 0, 30000}, {327, -327, 1, -1, 0, 300}},
        LimitCase{"null radius 6553 keeps 32765 and up", 0, 0, 6553, 5,
                  {32767, -32768, 32764, -32765, 0, 0}, {327, -327, 0, -327, 0, 0}},
        LimitCase{"null radius 6554 clears the largest magnitude", 0, 0, 6554, 5,
                  {32767, -32768, 32764, -32765, 0, 0}, {0, 0, 0, 0, 0, 0}},
        LimitCase{"an extreme null radius wins over extreme sensitivities", I32_MAX, I32_MAX,
                  0x20000000, 3, {32767, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<LimitCase> &info) {
        return "case" + std::to_string(info.index);
    });

TEST(MotionAtLimits, RotationSensitivitiesSumWithoutWrapping) {
    Pars p = unitPars();
    p.bs.mRotSens = I32_MAX;
    p.as.mSens.mASens = 1;
    p.as.mSens.mBSens = I32_MIN;
    p.as.mSens.mCSens = I32_MAX;
    p.bs.mTraSens = I32_MIN;
    p.as.mSens.mYSens = -1;
    // a: max + 1 is the maximum; b: max + min is -1 (curve 1: 450 * -1 / 450);
    // c: max + max is the maximum; y: min - 1 is the minimum.
    EXPECT_EQ(process(p, {0, 450, 0, 450, 450, -450}, 1), (Axes{0, I16_MIN, 0, I16_MAX, -1, I16_MIN}));
}

// The curve alone with every characteristic at the ends of its inputs: the
// int16 ends of the value and the int32 ends of the sensitivity.
class CurveAtLimits : public ::testing::TestWithParam<int> {};

TEST_P(CurveAtLimits, StaysWithinInt16AndKeepsItsSign) {
    const int curve = GetParam();
    const float xs[] = {32767.0f, -32768.0f, 1.0f, -1.0f};
    const int32_t sens[] = {I32_MAX, I32_MIN};
    for (float x : xs) {
        for (int32_t s : sens) {
            SCOPED_TRACE(testing::Message() << "curve " << curve << " x " << x << " s " << s);
            // Every curve is odd in x; at these sensitivities each result lies far
            // beyond the int16 range, on the side of sign(x) * sign(s).
            const bool isUp = (x > 0) == (s > 0);
            EXPECT_EQ(Device::applyCurve(curve, x, s), isUp ? I16_MAX : I16_MIN);
        }
        SCOPED_TRACE(testing::Message() << "curve " << curve << " x " << x << " s 0");
        // Sensitivity 0: curves 1 to 4 give 0 whatever x, 5 and 6 a plain division.
        const int16_t atZero = Device::applyCurve(curve, x, 0);
        const int16_t expected = curve == 5   ? static_cast<int16_t>(x / 100)
                                 : curve == 6 ? static_cast<int16_t>(x / 500)
                                              : 0;
        EXPECT_EQ(atZero, expected);
    }
    EXPECT_EQ(Device::applyCurve(curve, 0.0f, I32_MAX), 0);
    EXPECT_EQ(Device::applyCurve(curve, 0.0f, I32_MIN), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, CurveAtLimits, ::testing::Values(1, 2, 3, 4, 5, 6));

}  // namespace
