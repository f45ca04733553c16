// Text and bit helpers of Util.
#include "util.h"

#include <cstring>
#include <sstream>

std::string Util::boolToOnOff(bool value) {
    return value ? "on" : "off";
}

// The test is a plain case-sensitive substring search, so the word may sit inside a longer line:
// "state: on" gives true. Text without "on", the empty string included, gives false.
bool Util::onOffToBool(const std::string &text) {
    return text.find("on") != std::string::npos;
}

// Codes outside 0 to 2 give a text that strToDirVal turns into -1, so an unknown code does not
// survive a round trip as its old number.
std::string Util::dirValToStr(int32_t value) {
    switch (value) {
        case 0: return "off";
        case 1: return "horz";
        case 2: return "vert";
        default: return "unknown!";
    }
}

// Finds the word anywhere in the text, so surrounding blanks or a key do no harm. When several
// words occur, the order of the tests decides: "vert off" gives 0.
int32_t Util::strToDirVal(const std::string &text) {
    if (text.find("off") != std::string::npos)
        return 0;
    if (text.find("horz") != std::string::npos)
        return 1;
    if (text.find("vert") != std::string::npos)
        return 2;
    return -1;
}

std::string Util::rotValToStr(int32_t value) {
    switch (value) {
        case 0: return "object";
        case 1: return "screen";
        default: return "unknown!";
    }
}

// Counterpart of rotValToStr with the same substring search; -1 means that neither word was found.
int32_t Util::strToRotVal(const std::string &text) {
    if (text.find("object") != std::string::npos)
        return 0;
    if (text.find("screen") != std::string::npos)
        return 1;
    return -1;
}

namespace {
// The position in this table is the numeric mode, used by both directions below. Reordering the
// entries or inserting one in the middle would change the meaning of existing numbers.
const char *const kNavModes[] = {"objscreen", "objorigin", "camstandard", "camtarget", "camhover"};
}

std::string Util::navModeToStr(uint32_t value) {
    if (value < sizeof(kNavModes) / sizeof(kNavModes[0]))
        return kNavModes[value];
    return "unknown!";
}

// Returns the lowest index whose name occurs in the text, or -1. No name contains another one, so
// a single name matches only its own entry.
int32_t Util::strToNavMode(const std::string &text) {
    for (int32_t i = 0; i < static_cast<int32_t>(sizeof(kNavModes) / sizeof(kNavModes[0])); ++i) {
        if (text.find(kNavModes[i]) != std::string::npos)
            return i;
    }
    return -1;
}

std::string Util::toString(int32_t value) {
    return std::to_string(value);
}

std::string Util::toString(const void *pointer) {
    std::ostringstream out;
    out << pointer;
    return out.str();
}

std::string Util::intToBaseStr(int32_t value, uint32_t base) {
    // Keeps the division below away from base 0, the loop from never ending with base 1, and the
    // index inside the 36 digits.
    if (base < 2 || base > 36)
        return "Base error";
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // The magnitude in 64 bits, so that the smallest 32-bit value has one too.
    uint64_t magnitude = value < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(value))
                                   : static_cast<uint64_t>(value);
    std::string text;
    // Digits come out lowest first, so each is put in front. For -255 in base 16 the remainders 15
    // and 15 build "ff", and the sign makes it "-ff". Testing at the end lets 0 yield "0" instead
    // of an empty text.
    do {
        text.insert(text.begin(), digits[magnitude % base]);
        magnitude /= base;
    } while (magnitude != 0);
    if (value < 0)
        text.insert(text.begin(), '-');
    return text;
}

// Copies at most dstSize bytes and adds no terminator. A shorter text leaves the rest of the
// buffer as it was.
void Util::copyToBuf(const std::string &text, char *dst, size_t dstSize) {
    if (dst == nullptr)
        return;
    std::memcpy(dst, text.data(), text.size() < dstSize ? text.size() : dstSize);
}

// Always fills exactly n bytes, so dst must have room for all of them. A null src gives a buffer
// of zeros.
char *Util::strncpy0(char *dst, const char *src, int32_t n) {
    if (dst == nullptr || n <= 0)
        return dst;
    int32_t i = 0;
    if (src != nullptr) {
        for (; i < n && src[i] != '\0'; ++i)
            dst[i] = src[i];
    }
    for (; i < n; ++i)
        dst[i] = '\0';
    // Matters when src has n or more characters: "abc" with n = 3 is left as "ab".
    dst[n - 1] = '\0';
    return dst;
}

std::string Util::getRawBytes(const void *bytes, int32_t length) {
    if (bytes == nullptr || length <= 0)
        return std::string();
    // The explicit length keeps zero bytes in the data from ending the string early.
    return std::string(static_cast<const char *>(bytes), static_cast<size_t>(length));
}

std::string Util::getRawBytes24(const void *bytes) {
    return getRawBytes(bytes, 24);
}

std::string Util::getRawBytes4(const void *bytes) {
    return getRawBytes(bytes, 4);
}

bool Util::contains(const std::vector<std::string> &list, const std::string &text) {
    for (const auto &s : list) {
        if (s == text)
            return true;
    }
    return false;
}

// Keeps only the low byte of each character: 0x20AC becomes 0xAC.
std::string Util::toString(const std::wstring &text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text)
        out.push_back(static_cast<char>(static_cast<unsigned>(c) & 0xFF));
    return out;
}

std::wstring Util::toString(const std::string &text) {
    std::wstring out;
    out.reserve(text.size());
    for (char c : text) {
        // The byte as a signed 8-bit number widened to 16 bits, no code-page conversion.
        int16_t widened = static_cast<int16_t>(static_cast<int8_t>(c));
        // Byte 0xE4 is -28 as a signed number and ends up as 0xFFE4. Going through uint16_t keeps
        // a wider wchar_t from receiving 0xFFFFFFE4. The opposite conversion cuts it back to 0xE4.
        out.push_back(static_cast<wchar_t>(static_cast<uint16_t>(widened)));
    }
    return out;
}

// Expects one byte per letter, as utf8ToLatin1 delivers. Run it once only: a second pass would
// take the codes 1 to 7 for control bytes and turn them into '?'.
void Util::umlautsToDisplayCodes(std::string &text) {
    for (char &c : text) {
        switch (static_cast<unsigned char>(c)) {
            case 196: c = 1; break;  // Ä
            case 214: c = 2; break;  // Ö
            case 220: c = 3; break;  // Ü
            case 228: c = 4; break;  // ä
            case 246: c = 5; break;  // ö
            case 252: c = 6; break;  // ü
            case 223: c = 7; break;  // ß
            default: {
                // The display has no glyphs for the other control and high bytes.
                unsigned char u = static_cast<unsigned char>(c);
                if (u < 32 || u > 127)
                    c = '?';
                break;
            }
        }
    }
}

namespace {
// Latin-1 letters of the second UTF-8 byte 0x84 to 0xBC after the lead 0xC3.
char umlautOf(unsigned next) {
    // For these letters the Latin-1 code is the second byte plus 0x40: 0x84 + 0x40 = 0xC4 = 196.
    switch (next) {
        case 0x84: return static_cast<char>(196);  // Ä
        case 0x96: return static_cast<char>(214);  // Ö
        case 0x9C: return static_cast<char>(220);  // Ü
        case 0x9F: return static_cast<char>(223);  // ß
        case 0xA4: return static_cast<char>(228);  // ä
        case 0xB6: return static_cast<char>(246);  // ö
        case 0xBC: return static_cast<char>(252);  // ü
        default: return '_';
    }
}
}  // namespace

char Util::utf8ToLatin1(int32_t lead, uint32_t next) {
    // The mask undoes sign extension, so a lead passed from a signed char as -61 is still seen as
    // 0xC3.
    unsigned l = static_cast<unsigned>(lead) & 0xFF;
    if (l <= 127)
        return static_cast<char>(lead);
    unsigned n = next & 0xFF;
    if (l == 0xC3 && n >= 0x84 && n <= 0xBC)
        return umlautOf(n);
    return '_';
}

// Converts in place through a work buffer. Every step reads at least one byte and writes exactly
// one, so the result never outgrows the original text.
void Util::utf8ToLatin1(char *text) {
    if (text == nullptr)
        return;
    char work[256];
    size_t out = 0;
    size_t in = 0;
    // Stops at 255 characters to leave room for the terminator; longer text is cut there.
    while (text[in] != '\0' && out < sizeof(work) - 1) {
        unsigned char lead = static_cast<unsigned char>(text[in]);
        if (lead <= 127) {
            work[out++] = text[in++];
            continue;
        }
        unsigned char next = static_cast<unsigned char>(text[in + 1]);
        work[out++] = utf8ToLatin1(lead, next);
        // A lead byte at the end keeps the terminator: never step over it.
        in += next == 0 ? 1 : 2;
    }
    work[out] = '\0';
    std::memcpy(text, work, out + 1);
}

// Gives 1 for an odd number of set bits, else 0: 7 has three, so the result is 1. The unsigned
// shift brings in zeros, which ends the loop after at most 32 rounds.
int Util::getParity(uint32_t value) {
    int bits = 0;
    while (value != 0) {
        bits += static_cast<int>(value & 1u);
        value >>= 1;
    }
    return bits & 1;
}
