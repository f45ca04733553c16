/*
 * Checks the text and bit helpers of Util by feeding them fixed inputs and comparing exact
 * results. Where a helper has many cases, the test walks a table with one input and its expected
 * output per row, so a new case is usually one more row. Inputs and results with bytes above 0x7F
 * mostly go through one small builder, which keeps the expected bytes independent of the encoding
 * of the source. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>
#include "util.h"

namespace {
// Takes ints so that values such as 0xE4 can be listed without a cast at each use; the cast to
// char keeps the bit pattern.
std::string latin1(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}
}  // namespace

TEST(UtilText, OnOffAndChoiceTexts) {
    // Each text goes through all four parsers, so a row also states which of them must refuse it
    // with -1. Where two names occur, the row pins which one wins: "object screen" gives 0 for
    // object, and "objorigin camtarget" gives 1, not 3.
    struct {
        std::string text;
        bool onOff;
        int dir;
        int rot;
        int nav;
    } cases[] = {
        {"on", true, -1, -1, -1},       {" on ", true, -1, -1, -1},
        {"none", true, -1, -1, -1},  // "on" inside another word
        {"ON", false, -1, -1, -1},   // the case counts
        {"OFF", false, -1, -1, -1},     {"off", false, 0, -1, -1},
        {"", false, -1, -1, -1},        {"horz off", false, 0, -1, -1},  // off is tested first
        {"vertical", false, 2, -1, -1}, {"horz", false, 1, -1, -1},
        {"screen", false, -1, 1, -1},   {"object screen", false, -1, 0, -1},
        {"camhover", false, -1, -1, 4}, {"objorigin camtarget", false, -1, -1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Util::onOffToBool(c.text), c.onOff);
        EXPECT_EQ(Util::strToDirVal(c.text), c.dir);
        EXPECT_EQ(Util::strToRotVal(c.text), c.rot);
        EXPECT_EQ(Util::strToNavMode(c.text), c.nav);
    }
    EXPECT_EQ(Util::boolToOnOff(true), "on");
    EXPECT_EQ(Util::boolToOnOff(false), "off");
    // The index is the value; the fourth entry is the first value past the valid range.
    const char *dirs[] = {"off", "horz", "vert", "unknown!"};
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(Util::dirValToStr(v), dirs[v]);
    EXPECT_EQ(Util::dirValToStr(-1), "unknown!");
    EXPECT_EQ(Util::rotValToStr(0), "object");
    EXPECT_EQ(Util::rotValToStr(1), "screen");
    EXPECT_EQ(Util::rotValToStr(2), "unknown!");
    const char *navs[] = {"objscreen", "objorigin", "camstandard", "camtarget", "camhover"};
    // Goes both ways, so the names written and the names parsed cannot drift apart.
    for (unsigned v = 0; v < 5; ++v) {
        EXPECT_EQ(Util::navModeToStr(v), navs[v]);
        EXPECT_EQ(Util::strToNavMode(navs[v]), static_cast<int>(v));
    }
    EXPECT_EQ(Util::navModeToStr(5), "unknown!");
    // This is -1 as unsigned, the value a failed strToNavMode turns into when passed on.
    EXPECT_EQ(Util::navModeToStr(0xFFFFFFFFu), "unknown!");
}

TEST(UtilText, NumberTexts) {
    // Bases 2 to 36 are valid, and a wrong base is reported even for the value 0. INT_MIN has its
    // own rows because its magnitude, 2147483648, does not fit into an int32_t. 1023 in base 32 is
    // 31 * 32 + 31, hence "vv".
    struct {
        int32_t value;
        uint32_t base;
        std::string text;
    } cases[] = {
        {255, 16, "ff"},
        {-10, 2, "-1010"},
        {0, 2, "0"},
        {0, 36, "0"},
        {35, 36, "z"},
        {12345, 10, "12345"},
        {1023, 32, "vv"},
        {INT_MAX, 16, "7fffffff"},
        {INT_MIN, 10, "-2147483648"},
        {INT_MIN, 2, "-10000000000000000000000000000000"},
        {INT_MIN, 16, "-80000000"},
        {7, 37, "Base error"},
        {7, 1, "Base error"},
        {0, 0, "Base error"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Util::intToBaseStr(c.value, c.base), c.text) << c.value << " base " << c.base;
    }
    EXPECT_EQ(Util::toString(int32_t{-42}), "-42");
    EXPECT_EQ(Util::toString(int32_t{0}), "0");
    // The address differs from run to run, so only the prefix is compared.
    int x = 0;
    std::string p = Util::toString(static_cast<const void *>(&x));
    EXPECT_EQ(p.substr(0, 2), "0x");
}

TEST(UtilText, BoundedCopies) {
    char dst[8];
    std::memset(dst, 'x', sizeof(dst));
    // The limit counts the terminator: with 4, three letters and a zero are written.
    Util::strncpy0(dst, "abcdef", 4);
    EXPECT_STREQ(dst, "abc");
    EXPECT_EQ(dst[4], 'x');  // nothing beyond n
    // The rest up to the limit is filled with zeros, here four after the two letters.
    Util::strncpy0(dst, "ab", 6);
    EXPECT_EQ(std::string(dst, 6), std::string("ab\0\0\0\0", 6));
    Util::strncpy0(dst, nullptr, 3);
    EXPECT_STREQ(dst, "");

    char buf[4];
    std::memset(buf, '.', sizeof(buf));
    Util::copyToBuf("ab", buf);
    // Read with an explicit length, as a plain string compare would run past an array without
    // terminator.
    EXPECT_EQ(std::string(buf, 4), "ab..");  // no terminator written
    Util::copyToBuf("abcdefgh", buf);
    EXPECT_EQ(std::string(buf, 4), "abcd");  // cut at the buffer's end

    // The zeros inside show that the length decides: a copy ending at the first zero would give
    // just "a".
    const char raw[] = {'a', '\0', 'b', '\0', 'c', 'd'};
    EXPECT_EQ(Util::getRawBytes(raw, 6), std::string(raw, 6));
    EXPECT_EQ(Util::getRawBytes4(raw), std::string(raw, 4));
    char raw24[24];
    for (int i = 0; i < 24; ++i)
        raw24[i] = static_cast<char>(i);
    EXPECT_EQ(Util::getRawBytes24(raw24), std::string(raw24, 24));
    EXPECT_EQ(Util::getRawBytes(raw, 0), "");
    EXPECT_EQ(Util::getRawBytes(raw, -3), "");

    std::vector<std::string> list = {"a", "bc"};
    EXPECT_TRUE(Util::contains(list, "bc"));
    // Whole elements are compared; the beginning of "bc" is no match.
    EXPECT_FALSE(Util::contains(list, "b"));
    EXPECT_FALSE(Util::contains({}, ""));
}

TEST(UtilText, WideTexts) {
    // Narrowing keeps the low byte of each character, so 0x1234 becomes 0x34.
    std::wstring wide = {L'A', static_cast<wchar_t>(0x1234), static_cast<wchar_t>(0xE4)};
    EXPECT_EQ(Util::toString(wide), latin1({'A', 0x34, 0xE4}));
    std::wstring back = Util::toString(latin1({'A', 0xE4}));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0], L'A');
    // The byte taken as signed and widened to 16 bits.
    EXPECT_EQ(static_cast<uint32_t>(back[1]), 0xFFE4u);
}

TEST(UtilText, DisplayCodes) {
    std::string text = latin1({'G', 'r', 0xF6, 0xDF, 'e'});  // Größe
    Util::umlautsToDisplayCodes(text);
    EXPECT_EQ(text, latin1({'G', 'r', 5, 7, 'e'}));
    // The codes 1 to 7 follow this order: capital Ä, Ö, Ü, then small ä, ö, ü, then ß.
    std::string all = latin1({0xC4, 0xD6, 0xDC, 0xE4, 0xF6, 0xFC, 0xDF});
    Util::umlautsToDisplayCodes(all);
    EXPECT_EQ(all, latin1({1, 2, 3, 4, 5, 6, 7}));
    // A raw 0x01 in the input also becomes '?', otherwise it would be shown as Ä, whose code it
    // is.
    std::string other = latin1({0x01, 'a', 0xE9, 0xE4, 0x80, '\t'});
    Util::umlautsToDisplayCodes(other);
    EXPECT_EQ(other, latin1({'?', 'a', '?', 4, '?', '?'}));
}

TEST(UtilText, Utf8ToLatin1) {
    // The first literal is split before the "e" because a hex escape takes every hex digit that
    // follows, and "\x9Fe" would be one escape.
    struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         latin1({'G', 'r', 0xFC, 0xDF, 'e'})},
        {"\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6", latin1({0xC4, 0xD6, 0xDC, 0xE4, 0xF6})},
        {"\xC3\xA9", "_"},    // é is no German letter
        {"\xC3\x80x", "_x"},  // 0xC3 with a second byte below the table
        {"\xE2\x82\xAC"
         "x",
         "__"},  // a three-byte sequence eats the x
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto &c : cases) {
        char buf[64];
        std::strcpy(buf, c.in.c_str());
        Util::utf8ToLatin1(buf);
        EXPECT_EQ(std::string(buf), c.out) << c.in;
    }
    EXPECT_EQ(Util::utf8ToLatin1('a', 0), 'a');
    // The cast is needed where char is signed: the result is then negative and would not equal the
    // int 0xFC.
    EXPECT_EQ(Util::utf8ToLatin1(0xC3, 0xBC), static_cast<char>(0xFC));
    EXPECT_EQ(Util::utf8ToLatin1(0xC3, 0x85), '_');
    // 0xBC would fit ü, but only after the lead byte 0xC3.
    EXPECT_EQ(Util::utf8ToLatin1(0xC5, 0xBC), '_');
}

TEST(UtilText, Utf8ToLatin1StaysInItsBuffers) {
    // A lead byte right before the terminator: the terminator is not consumed,
    // and nothing after it is read (the heap copy lets the sanitizer see that).
    std::string src = "ab\xC3";
    char *text = new char[src.size() + 1];
    std::memcpy(text, src.c_str(), src.size() + 1);
    Util::utf8ToLatin1(text);
    EXPECT_STREQ(text, "ab_");
    delete[] text;

    // Longer than the work buffer: cut to 255 characters, still terminated.
    std::string longText(400, 'x');
    std::vector<char> buf(longText.begin(), longText.end());
    buf.push_back('\0');
    Util::utf8ToLatin1(buf.data());
    EXPECT_EQ(std::strlen(buf.data()), 255u);
}

TEST(UtilText, Bits) {
    // The width comes from the argument's type, leading zeros are kept and the highest bit comes
    // first.
    EXPECT_EQ(Util::getBitString(uint8_t{5}), "00000101");
    EXPECT_EQ(Util::getBitString(uint32_t{0x80000001u}), "1" + std::string(30, '0') + "1");
    EXPECT_EQ(Util::getBitString(uint64_t{1} << 63).size(), 64u);
    EXPECT_EQ(Util::getBitString(uint64_t{1} << 63)[0], '1');
    // Bit 40 shows that the mask is built in 64 bits; a 32-bit mask would wipe it while clearing
    // bit 3.
    uint64_t v = (uint64_t{1} << 3) | (uint64_t{1} << 40);
    EXPECT_EQ(Util::clearBit(v, 3), uint64_t{1} << 40);
    EXPECT_EQ(Util::setBit(uint8_t{0}, 7), uint8_t{0x80});
    EXPECT_EQ(Util::clearBit(uint8_t{0xFF}, 0), uint8_t{0xFE});
    EXPECT_EQ(Util::setBit(uint32_t{0}, 31), 0x80000000u);
    EXPECT_TRUE(Util::isBitSet(uint32_t{0x10}, 4));
    EXPECT_FALSE(Util::isBitSet(uint32_t{0x10}, 3));
    EXPECT_TRUE(Util::isBitSet(uint64_t{1} << 63, 63));
    // Parity is 1 for an odd number of set bits: 7 has three and gives 1, 0xFFFFFFFF has 32 and
    // gives 0.
    struct {
        uint32_t value;
        int parity;
    } parities[] = {{0, 0}, {1, 1}, {3, 0}, {7, 1}, {0xFFFFFFFFu, 0}, {0x80000000u, 1}};
    for (const auto &p : parities)
        EXPECT_EQ(Util::getParity(p.value), p.parity) << p.value;
}
