// Every type id from -1 to 199: whether it has a class, which class and base,
// its body size, its name, and a byte round trip through the factory.
#include <gtest/gtest.h>
#include <cxxabi.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "message_factory.h"
#include "messages_support.h"
#include "settings.h"

namespace {

// The groups by which the catalogue expects message types to share a base class. NONE marks a
// message that is a head without body, and OWN one with a body layout of its own. For these two
// hasBase() has nothing to cast to.
enum class Base {
    NONE,
    BOOL,
    BITMASK,
    INT,
    TWO_INTS,
    THREE_INTS,
    CHAR_BUF,
    STATE,
    LEDS_EX,
    OWN
};

// What the table says about one type id. The size is that of the body in bytes, without the head.
struct Expected {
    Base mBase;
    int mBodySize;
};

// The catalogue, grouped by base class as it lists the types.
std::map<int, Expected> catalogue() {
    std::map<int, Expected> m;
    // Assigning by id means that an id listed twice keeps the last entry and leaves the map one
    // short, which the count of 191 then reveals.
    const auto add = [&m](Base base, int size, std::initializer_list<int> ids) {
        for (int id : ids)
            m[id] = Expected{base, size};
    };
    add(Base::NONE, 0,
        {1,   4,   6,   7,   9,   11,  12,  14,  16,  17,  19,  22,  25,  28,  31,  34,
         37,  40,  42,  43,  44,  46,  49,  52,  55,  58,  61,  64,  67,  70,  73,  76,
         79,  82,  85,  88,  91,  95,  97,  99,  101, 108, 110, 111, 113, 116, 118, 119,
         126, 128, 139, 149, 150, 152, 154, 157, 160, 167, 173, 174, 176, 185, 186});
    add(Base::BOOL, 1, {48, 50, 51, 53, 54, 56, 57, 59, 60, 62, 63, 65, 66, 68, 69, 71,  72,
                        74, 75, 77, 78, 80, 81, 83, 84, 86, 87, 89, 90, 92, 93, 94, 122, 123});
    add(Base::BITMASK, 1, {0, 2, 3, 5, 163, 164, 165, 166, 179, 180, 181, 182, 184});
    add(Base::INT, 4,
        {13,  15,  21,  23,  24,  26,  27,  29,  30,  32,  33,  35,  36,  38,  103, 105, 115, 117,
         140, 141, 142, 143, 144, 145, 146, 147, 162, 171, 172, 178, 188, 191, 192, 195, 197, 198});
    add(Base::TWO_INTS, 8, {8, 10, 18, 20, 39, 41, 104, 106, 124, 125, 131, 187, 194, 196});
    add(Base::THREE_INTS, 12, {96, 107, 109, 120, 121});
    add(Base::CHAR_BUF, 256, {129, 168, 169, 170, 177});
    add(Base::STATE, 64, {134, 135});
    add(Base::LEDS_EX, 33, {112, 114});
    // These have no common size, so each id comes with its own.
    const std::pair<int, int> own[] = {{45, 24},  {47, 28},   {98, 84},     {100, 272},   {102, 64},
                                       {127, 20}, {130, 60},  {148, 41620}, {151, 41620}, {153, 24},
                                       {155, 24}, {156, 148}, {158, 148},   {159, 24},    {161, 24},
                                       {183, 83}, {193, 69}};
    for (const auto &[id, size] : own)
        m[id] = Expected{Base::OWN, size};
    return m;
}

// "Msg" and the type name in CamelCase: SET_X_TRA_SENS gives MsgSetXTraSens.
std::string className(const std::string &typeName) {
    // Only the first letter of each word is kept as it is, the rest is lowered, and underscores
    // vanish: DEC_SENS gives MsgDecSens.
    std::string s = "Msg";
    bool upper = true;
    for (char c : typeName) {
        if (c == '_') {
            upper = true;
            continue;
        }
        // The cast through unsigned char is required, since std::tolower() is undefined for a
        // negative char.
        s += upper ? c : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        upper = false;
    }
    return s;
}

// typeid on a reference to a polymorphic object names the class it was created as, not Message.
// The name is mangled and has to be made readable before it can be compared with className().
std::string dynamicClassName(const Message &msg) {
    int status = 0;
    char *name = abi::__cxa_demangle(typeid(msg).name(), nullptr, nullptr, &status);
    std::string s = status == 0 ? name : typeid(msg).name();
    // The demangler allocates with malloc, so the buffer goes back through free(), after its text
    // was copied. On failure the pointer is null, which free() accepts.
    std::free(name);
    return s;
}

// Casts to the expected base, so a class derived from it passes as well. The exact class is
// checked by name elsewhere.
bool hasBase(const Message &m, Base base) {
    switch (base) {
        case Base::NONE: return true;
        case Base::BOOL: return dynamic_cast<const MsgBool *>(&m) != nullptr;
        case Base::BITMASK: return dynamic_cast<const MsgBitmask *>(&m) != nullptr;
        case Base::INT: return dynamic_cast<const MsgInt *>(&m) != nullptr;
        case Base::TWO_INTS: return dynamic_cast<const MsgTwoInts *>(&m) != nullptr;
        case Base::THREE_INTS: return dynamic_cast<const MsgThreeInts *>(&m) != nullptr;
        case Base::CHAR_BUF: return dynamic_cast<const MsgCharBuf *>(&m) != nullptr;
        case Base::STATE: return dynamic_cast<const MsgSetDtaState *>(&m) != nullptr;
        case Base::LEDS_EX: return dynamic_cast<const MsgSetLedsEx *>(&m) != nullptr;
        case Base::OWN: return true;
    }
    // Reached only by a value outside the enum. The switch has no default, so that the compiler
    // can warn about an enumerator without a case.
    return false;
}

// Bodies whose bytes are taken as they come: all but a plain bool message
// (any non-zero byte becomes 1). Records travel whole, their texts, bool
// bytes and padding included.
bool isByteExact(int, Base base) {
    return base != Base::BOOL;
}

// Builds a message as bytes, with a different value in each head field set after the body length,
// so that swapped fields would show.
std::vector<char> patternImage(int id, int bodyLen) {
    MsgHead head;
    head.mType = id;
    head.mBodyLen = bodyLen;
    head.mDevIdx = 5;
    head.mTrnIdx = 6;
    head.mErrCode = 1;
    head.mTimeval.tv_sec = 7;
    head.mTimeval.tv_usec = 8;
    std::vector<char> image = head.toBytes();
    // The body starts 7, 38, 69 and wraps at 256: byte 9 is 286 & 0xff = 30. As 31 is odd, a value
    // repeats only after 256 bytes, so a shifted or missing byte changes the result.
    for (int i = 0; i < bodyLen; ++i)
        image.push_back(static_cast<char>((i * 31 + 7) & 0xff));
    return image;
}

// Counts the table and the factory separately. The next test compares them id by id.
TEST(Catalogue, HasOneHundredNinetyOneClasses) {
    const auto cat = catalogue();
    EXPECT_EQ(cat.size(), 191u);
    int made = 0;
    for (int id = -1; id <= 199; ++id)
        made += hasMsgClass(id) ? 1 : 0;
    EXPECT_EQ(made, 191);
}

TEST(Catalogue, EveryIdFromMinusOneTo199) {
    const auto cat = catalogue();
    for (int id = -1; id <= 199; ++id) {
        SCOPED_TRACE("type id " + std::to_string(id));
        const auto it = cat.find(id);
        std::unique_ptr<Message> msg(createMessage(id));
        // An id without a class must look the same through every query: no object, size -1 and an
        // empty class name.
        if (it == cat.end()) {
            EXPECT_EQ(msg, nullptr);
            EXPECT_FALSE(hasMsgClass(id));
            EXPECT_EQ(msgBodySize(id), -1);
            EXPECT_STREQ(msgClassName(id), "");
            // This id is exempt from the check for the unknown-type text.
            if (id != MSG_TYPE_DONT_CARE) {
                EXPECT_EQ(msgTypeToStr(id), "MSG_TYPE_UNKNOWN");
            }
            continue;
        }
        const Expected &exp = it->second;
        // Has to stop the test here, since the lines below dereference the object.
        ASSERT_NE(msg, nullptr);
        const std::string name = msgTypeToStr(id);
        EXPECT_NE(name, "MSG_TYPE_UNKNOWN");
        EXPECT_EQ(dynamicClassName(*msg), className(name));
        EXPECT_EQ(msgClassName(id), className(name));
        EXPECT_TRUE(hasBase(*msg, exp.mBase));

        // As its constructor makes it.
        EXPECT_EQ(msg->mType, id);
        // The size is asked for in three ways, from the object, from its head and from the factory
        // by id, and all must agree.
        EXPECT_EQ(msg->bodySize(), exp.mBodySize);
        EXPECT_EQ(msg->mBodyLen, exp.mBodySize);
        EXPECT_EQ(msgBodySize(id), exp.mBodySize);
        EXPECT_EQ(msg->mDevIdx, -1);
        EXPECT_EQ(msg->mTrnIdx, NO_TRN_IDX);
        EXPECT_EQ(msg->mErrCode, 0);
        // The constructor stamps the current time. Two seconds of tolerance cover a clock tick
        // between the two readings.
        EXPECT_NEAR(msg->mTimeval.tv_sec, static_cast<double>(std::time(nullptr)), 2.0);
        // size() may exceed head plus body, whereas the byte form below has to match exactly, with
        // a head of 28 bytes.
        EXPECT_GE(msg->size(), MsgHead::SIZE + exp.mBodySize);
        EXPECT_EQ(msg->toBytes().size(), 28u + exp.mBodySize);

        // Byte round trip: an image read into a new object and written again.
        const std::vector<char> image = patternImage(id, exp.mBodySize);
        std::unique_ptr<Message> in(createMessage(id));
        in->fromBytes(image.data(), static_cast<int>(image.size()), true);
        EXPECT_EQ(in->mDevIdx, 5);
        EXPECT_EQ(in->mTrnIdx, 6);
        EXPECT_EQ(in->mErrCode, 1);
        EXPECT_EQ(in->mTimeval.tv_sec, 7);
        EXPECT_EQ(in->mTimeval.tv_usec, 8);
        const std::vector<char> out = in->toBytes();
        // Must hold before the slices below, which take the first 28 bytes of both vectors.
        ASSERT_EQ(out.size(), image.size());
        if (isByteExact(id, exp.mBase)) {
            EXPECT_EQ(msgtest::hex(out), msgtest::hex(image));
        } else {
            // A bool body does not survive byte for byte: the pattern's 7 is written back as 1. So
            // only the head is compared with the image, and a second trip then has to reproduce
            // the output of the first.
            EXPECT_EQ(msgtest::hex(std::vector<char>(out.begin(), out.begin() + 28)),
                      msgtest::hex(std::vector<char>(image.begin(), image.begin() + 28)));
            std::unique_ptr<Message> again(createMessage(id));
            again->fromBytes(out.data(), static_cast<int>(out.size()), true);
            EXPECT_EQ(msgtest::hex(again->toBytes()), msgtest::hex(out));
        }
        // The text form names the type and never fails.
        EXPECT_NE(in->toString().find(name + " (" + std::to_string(id) + ")"), std::string::npos);
    }
}

// Takes the gaps inside the id range as well as values far outside it. The INT_MIN and INT_MAX
// cases ensure that a lookup copes with the extremes of the type.
TEST(Catalogue, IdsWithoutClassBuildNothing) {
    for (int id :
         {132, 133, 136, 137, 138, 175, 189, 190, -1, 199, -1000, 1000, INT_MIN, INT_MAX}) {
        EXPECT_EQ(createMessage(id), nullptr) << id;
        EXPECT_EQ(msgBodySize(id), -1) << id;
    }
}

// A message without a body is written as its head alone, 28 bytes.
TEST(Catalogue, DecSensIsBuiltAndRecognised) {
    std::unique_ptr<Message> msg(createMessage(12));
    ASSERT_NE(dynamic_cast<MsgDecSens *>(msg.get()), nullptr);
    EXPECT_EQ(MsgDecSens::TYPE, DEC_SENS);
    EXPECT_EQ(msg->toBytes().size(), 28u);
}

// The arguments are device index, transaction index and error code, followed by the body values in
// order. For MsgDtaDevNum that makes 4 the transaction index and 7 the third value.
TEST(Catalogue, ConstructorsTakeHeadThenBodyValues) {
    MsgSetSens sens(3, NO_TRN_IDX, 0, 9, 10);
    EXPECT_EQ(sens.mVal1, 9);
    EXPECT_EQ(sens.mVal2, 10);
    MsgSetDaemonPar par(-1, NO_TRN_IDX, 0, DMN_PAR_PORT, 31416);
    // The enumerator DMN_PAR_PORT travels as the plain number 2.
    EXPECT_EQ(par.mVal1, 2);
    EXPECT_EQ(par.mVal2, 31416);
    MsgDtaDevNum num(-1, 4, 0, 2, 1, 7);
    EXPECT_EQ(num.mTrnIdx, 4);
    EXPECT_EQ(num.mVal3, 7);
    MsgSetRabBaudRate rate(1, NO_TRN_IDX, 0, static_cast<uint8_t>(DATA_RATE_115200));
    // The data rate is stored as its enumerator value, 5, not as a rate in baud.
    EXPECT_EQ(rate.mBitmask, 5);
    MsgDtaOk ok(1, 2, WRONG_DEVICE_IDX);
    EXPECT_EQ(ok.mErrCode, WRONG_DEVICE_IDX);
    // Body values that are not passed start at 0.
    EXPECT_EQ(ok.mVal1, 0);
    MsgStopDaemon stop;
    // With no arguments at all the head keeps its defaults, here device index -1.
    EXPECT_EQ(stop.mDevIdx, -1);
    EXPECT_EQ(stop.mBodyLen, 0);
}

}  // namespace
