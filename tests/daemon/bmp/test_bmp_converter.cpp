// Display picture conversion: bitmaps are generated here from the bitmap file
// format, written to a scratch folder and read back through the converter.
#include "bmp_converter.h"
#include "file_util.h"
#include "log_capture.h"
#include "logging.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The one picture size the converter accepts; the tests for wrong headers depart from it.
constexpr int W = 176;
constexpr int H = 220;
// 176 * 220 * 3 = 116160 bytes. A row has 528 bytes, a multiple of 4, so the row padding of the
// bitmap format never arises and the generator writes none. Another width could need it.
constexpr size_t PIXEL_BYTES = static_cast<size_t>(W) * H * 3;

struct Rgb {
    uint8_t r, g, b;
};

// What the generator writes; every field can be set wrong on purpose.
struct BmpShape {
    int width = W;
    int height = H;
    int planes = 1;
    int bitCount = 24;
    int infoSize = 40;
    // Any negative value selects the default, so a file with a negative offset has to be made by
    // patching the finished bytes.
    int64_t offBits = -1;  // -1: right after the headers
    char type[2] = {'B', 'M'};
    int compression = 0;
    uint8_t gapFill = 0xCD;  // bytes between the headers and the pixel array
    // Here y counts the rows in the order they are stored in the file, not from the top of the
    // picture.
    std::function<Rgb(int x, int y)> pixel = [](int, int) { return Rgb{0, 0, 0}; };
};

void putLe16(std::vector<uint8_t> &v, int value) {
    v.push_back(static_cast<uint8_t>(value & 0xFF));
    v.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// Takes 64 bits so that signed and large unsigned values both fit. The cast wraps negative ones to
// two's complement: -220 becomes 0xFFFFFF24 and is stored as 24 FF FF FF.
void putLe32(std::vector<uint8_t> &v, int64_t value) {
    uint32_t u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        v.push_back(static_cast<uint8_t>((u >> (8 * i)) & 0xFF));
    }
}

// Always 176 x 220 pixels of 3 bytes in the pixel array, so that a wrong
// header field is the only fault of the file.
std::vector<uint8_t> makeBmp(const BmpShape &s) {
    // An explicit 0 is kept as an offset; the default is 14 + 40 = 54.
    const int64_t off = s.offBits >= 0 ? s.offBits : 14 + s.infoSize;
    std::vector<uint8_t> v;
    v.push_back(static_cast<uint8_t>(s.type[0]));
    v.push_back(static_cast<uint8_t>(s.type[1]));
    // The headers always take 54 bytes, so the pixels cannot start earlier, whatever the offset
    // field claims.
    putLe32(v, std::max<int64_t>(off, 54) + static_cast<int64_t>(PIXEL_BYTES));
    putLe32(v, 0);
    putLe32(v, off);
    // Only the number changes with infoSize; the fields written stay those of the 40-byte header,
    // and the gap bytes below stand in for the rest of a larger one.
    putLe32(v, s.infoSize);
    putLe32(v, s.width);
    putLe32(v, s.height);
    putLe16(v, s.planes);
    putLe16(v, s.bitCount);
    putLe32(v, s.compression);
    putLe32(v, static_cast<int64_t>(PIXEL_BYTES));
    putLe32(v, 2835);
    putLe32(v, 2835);
    putLe32(v, 0);
    putLe32(v, 0);
    const int64_t start = std::max<int64_t>(off, 54);
    while (static_cast<int64_t>(v.size()) < start) {
        v.push_back(s.gapFill);
    }
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            Rgb c = s.pixel(x, y);
            // The bitmap format stores blue first, the reverse of the order in Rgb.
            v.push_back(c.b);
            v.push_back(c.g);
            v.push_back(c.r);
        }
    }
    return v;
}

// The 16-bit display value, written the way the display's data sheet gives it.
uint16_t rgb565(Rgb c) {
    // Keeps the upper 5, 6 and 5 bits. {0x08, 0x04, 0x08} has the lowest kept bit set in each
    // colour: 0x0800 | 0x0020 | 0x0001 = 0x0821.
    return static_cast<uint16_t>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
}

class BmpConverterTest : public ::testing::Test {
protected:
    void SetUp() override {
        mTempDir = std::make_unique<zvtest::TempDir>("zv_bmp");
        mDir = mTempDir->path();
    }

    void TearDown() override { mTempDir.reset(); }

    // Returns the full path for the converter. An existing file of the same name is replaced, so a
    // test that writes several pictures names them apart.
    std::string write(const std::vector<uint8_t> &bytes, const std::string &name = "picture.bmp") {
        fs::path p = mDir / name;
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // Closing writes out what is still buffered, so the check after it also sees a failure of
        // that last write.
        out.close();
        // EXPECT and not ASSERT: a fatal assertion returns without a value and does not compile in
        // a function that returns a string.
        EXPECT_TRUE(out.good());
        return p.string();
    }

    std::unique_ptr<zvtest::TempDir> mTempDir;
    fs::path mDir;
};

TEST_F(BmpConverterTest, PureColoursGiveTheirRgb565Bytes) {
    struct Case {
        Rgb colour;
        uint8_t hi, lo;
    };
    // hi is the byte with red and the upper green bits, lo the one with the lower green bits and
    // blue.
    const std::vector<Case> cases = {
        {{255, 0, 0}, 0xF8, 0x00},  // red
        {{0, 255, 0}, 0x07, 0xE0},  // green
        {{0, 0, 255}, 0x00, 0x1F},  // blue
        {{255, 255, 255}, 0xFF, 0xFF},    {{0, 0, 0}, 0x00, 0x00},
        {{0x07, 0x03, 0x07}, 0x00, 0x00},  // bits below the kept ones vanish
        {{0x08, 0x04, 0x08}, 0x08, 0x21},
    };
    BmpShape shape;
    shape.pixel = [&](int x, int y) {
        // Each case fills one column block of the middle row.
        if (y == 100 && x < static_cast<int>(cases.size())) {
            return cases[x].colour;
        }
        // The background gives 0x554A, which none of the cases expects, so a pixel taken from a
        // wrong place is noticed.
        return Rgb{0x55, 0xAA, 0x55};
    };
    // Preset to something other than 0, so that the success seen below must have been written by
    // the constructor.
    int result = 99;
    BmpConverter conv(write(makeBmp(shape)), result);
    ASSERT_EQ(result, 0);
    for (size_t i = 0; i < cases.size(); ++i) {
        // Neither value is expected by a case; a getPixel that returned 0 without writing its
        // outputs would fail.
        uint8_t hi = 0x11, lo = 0x22;
        ASSERT_EQ(conv.getPixel(static_cast<int>(i), 100, hi, lo), 0);
        EXPECT_EQ(hi, cases[i].hi) << "case " << i;
        EXPECT_EQ(lo, cases[i].lo) << "case " << i;
    }
}

TEST_F(BmpConverterTest, EveryPixelConvertedAtItsPlaceInFileOrder) {
    BmpShape shape;
    shape.pixel = [](int x, int y) {
        // Each colour mixes x and y in its own way and wraps at 256, so exchanged coordinates give
        // another colour: (2, 3) has red 17, green 21 and blue 35, while (3, 2) has 23, 19 and 21.
        return Rgb{static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(x * 3 + y * 5),
                   static_cast<uint8_t>(x ^ (y * 11))};
    };
    int result = 99;
    BmpConverter conv(write(makeBmp(shape)), result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(conv.getWidth(), W);
    EXPECT_EQ(conv.getHeight(), H);
    int mismatches = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            uint8_t hi = 0, lo = 0;
            ASSERT_EQ(conv.getPixel(x, y, hi, lo), 0);
            const uint16_t want = rgb565(shape.pixel(x, y));
            // The high byte of the 16-bit value comes first in the pair, the low byte second.
            if (hi != (want >> 8) || lo != (want & 0xFF)) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
                // Gives up at the sixth wrong pixel; a general error would otherwise report all
                // 38720.
                if (++mismatches > 5) {
                    return;
                }
            }
        }
    }
}

TEST_F(BmpConverterTest, LastRowStoredIsRow219AndOutsidePixelsRefused) {
    BmpShape shape;
    // With a positive height a bitmap is stored from the bottom up, so the last row stored is the
    // top of the picture. The converter does not turn it round: its row number is the row's place
    // in the file.
    shape.pixel = [](int x, int y) {
        if (x == 0 && y == H - 1) {
            return Rgb{255, 0, 0};  // first pixel of the last row stored
        }
        if (x == W - 1 && y == 0) {
            return Rgb{0, 0, 255};  // last pixel of the first row stored
        }
        return Rgb{0, 0, 0};
    };
    int result = 99;
    BmpConverter conv(write(makeBmp(shape)), result);
    ASSERT_EQ(result, 0);
    uint8_t hi = 0, lo = 0;
    ASSERT_EQ(conv.getPixel(0, 219, hi, lo), 0);
    EXPECT_EQ(hi, 0xF8);
    EXPECT_EQ(lo, 0x00);
    ASSERT_EQ(conv.getPixel(175, 0, hi, lo), 0);
    EXPECT_EQ(hi, 0x00);
    EXPECT_EQ(lo, 0x1F);

    // One step past each edge, past both at once, and far outside. Width and height themselves are
    // already outside, since counting starts at 0.
    const int outside[][2] = {{176, 0}, {0, 220}, {-1, 0}, {0, -1}, {176, 220}, {-1000, 5}};
    for (const auto &p : outside) {
        // Set anew for each point, to show that a refused call leaves both outputs as they were.
        hi = 0x5A;
        lo = 0xA5;
        EXPECT_EQ(conv.getPixel(p[0], p[1], hi, lo), -1) << p[0] << ", " << p[1];
        EXPECT_EQ(hi, 0x5A);
        EXPECT_EQ(lo, 0xA5);
    }
}

TEST_F(BmpConverterTest, LargerInfoHeaderReadsPixelsFromItsOffset) {
    BmpShape shape;
    // The offset is 14 + 124. The generator writes 54 header bytes and fills the other 84 with
    // gapFill.
    shape.infoSize = 124;  // bfOffBits 138
    shape.gapFill = 0xFF;  // would show up as white if read from byte 54
    shape.pixel = [](int x, int y) {
        return Rgb{static_cast<uint8_t>(y), 0, static_cast<uint8_t>(x)};
    };
    std::vector<uint8_t> bytes = makeBmp(shape);
    ASSERT_EQ(bytes.size(), 138 + PIXEL_BYTES);
    int result = 99;
    BmpConverter conv(write(bytes), result);
    ASSERT_EQ(result, 0);
    // The first, second, a middle and the last row and column are enough to notice a shift; the
    // test of all pixels covers the rest.
    for (int y : {0, 1, 110, 219}) {
        for (int x : {0, 1, 88, 175}) {
            uint8_t hi = 0, lo = 0;
            ASSERT_EQ(conv.getPixel(x, y, hi, lo), 0);
            const uint16_t want = rgb565(shape.pixel(x, y));
            EXPECT_EQ(hi, want >> 8) << x << ", " << y;
            EXPECT_EQ(lo, want & 0xFF) << x << ", " << y;
        }
    }
}

TEST_F(BmpConverterTest, FileTypeAndCompressionAreNotTested) {
    BmpShape shape;
    // Neither the "BM" mark nor the compression field has a say: with the right size, planes and
    // depth the pixels are read as plain 3-byte colours.
    shape.type[0] = 'X';
    shape.type[1] = 'Y';
    shape.compression = 3;
    shape.pixel = [](int, int) { return Rgb{0, 255, 0}; };
    int result = 99;
    BmpConverter conv(write(makeBmp(shape)), result);
    ASSERT_EQ(result, 0);
    uint8_t hi = 0, lo = 0;
    ASSERT_EQ(conv.getPixel(50, 50, hi, lo), 0);
    EXPECT_EQ(hi, 0x07);
    EXPECT_EQ(lo, 0xE0);
}

TEST_F(BmpConverterTest, WrongHeadersRefusedWithTheirCode) {
    struct Case {
        const char *what;
        int width, height, planes, bitCount;
        int expected;
    };
    // The checks run in the order size, planes, bit count, and the first fault decides the code;
    // the rows with more than one fault pin this order. A negative height, which marks rows stored
    // from the top down, is refused as a wrong size and not turned round.
    const Case cases[] = {
        {"turned 220 x 176", 220, 176, 1, 24, BmpConverter::BMP_WRONG_SIZE},
        {"top-down rows", 176, -220, 1, 24, BmpConverter::BMP_WRONG_SIZE},
        {"one column short", 175, 220, 1, 24, BmpConverter::BMP_WRONG_SIZE},
        {"one row too many", 176, 221, 1, 24, BmpConverter::BMP_WRONG_SIZE},
        {"negative width", -176, 220, 1, 24, BmpConverter::BMP_WRONG_SIZE},
        {"wrong size before planes and depth", 100, 100, 2, 32, BmpConverter::BMP_WRONG_SIZE},
        {"two planes", 176, 220, 2, 24, BmpConverter::BMP_WRONG_PLANES},
        {"no plane", 176, 220, 0, 24, BmpConverter::BMP_WRONG_PLANES},
        {"planes before depth", 176, 220, 2, 32, BmpConverter::BMP_WRONG_PLANES},
        {"32 bits a pixel", 176, 220, 1, 32, BmpConverter::BMP_WRONG_BIT_COUNT},
        {"16 bits a pixel", 176, 220, 1, 16, BmpConverter::BMP_WRONG_BIT_COUNT},
        {"8 bits a pixel", 176, 220, 1, 8, BmpConverter::BMP_WRONG_BIT_COUNT},
    };
    int n = 0;
    for (const Case &c : cases) {
        BmpShape shape;
        shape.width = c.width;
        shape.height = c.height;
        shape.planes = c.planes;
        shape.bitCount = c.bitCount;
        int result = 99;
        // Each case gets a file of its own, so none can read the picture of the one before.
        BmpConverter conv(write(makeBmp(shape), "wrong" + std::to_string(n++) + ".bmp"), result);
        EXPECT_EQ(result, c.expected) << c.what;
        uint8_t hi = 0, lo = 0;
        EXPECT_EQ(conv.getPixel(0, 0, hi, lo), -1)
            << c.what << ": no picture after a refused header";
    }
}

TEST_F(BmpConverterTest, MissingFileAndFolder) {
    int result = 99;
    BmpConverter missing((mDir / "nothing.bmp").string(), result);
    EXPECT_EQ(result, BmpConverter::BMP_FILE_NOT_FOUND);
    uint8_t hi = 0, lo = 0;
    EXPECT_EQ(missing.getPixel(0, 0, hi, lo), -1);

    // A folder does exist under that name, so the answer must differ from that for a missing file.
    fs::create_directories(mDir / "folder.bmp");
    result = 99;
    BmpConverter folder((mDir / "folder.bmp").string(), result);
    EXPECT_EQ(result, BmpConverter::BMP_FILE_NOT_OPENABLE);
    EXPECT_EQ(folder.getPixel(0, 0, hi, lo), -1);
}

TEST_F(BmpConverterTest, ShortOrMalformedFilesGiveTruncatedAndReadNothingOutside) {
    BmpShape good;
    good.pixel = [](int, int) { return Rgb{255, 255, 255}; };
    const std::vector<uint8_t> full = makeBmp(good);
    ASSERT_EQ(full.size(), 54 + PIXEL_BYTES);

    // n must not exceed the full size, or the end iterator would lie past the vector.
    auto cut = [&](size_t n) { return std::vector<uint8_t>(full.begin(), full.begin() + n); };
    // The offset field sits at bytes 10 to 13, low byte first, after the type (2 bytes), the file
    // size (4) and the reserved field (4). The file keeps its length; -1 is stored as FF FF FF FF.
    auto withOffset = [&](int64_t off) {
        std::vector<uint8_t> v = full;
        uint32_t u = static_cast<uint32_t>(off);
        for (size_t i = 0; i < 4; ++i) {
            v.at(10 + i) = static_cast<uint8_t>(u >> (8 * i));
        }
        return v;
    };

    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    // Three kinds of fault: headers cut short, pixels missing, and an offset that does not fit.
    // With offset 55 the pixels would end at byte 116215 of a file of 116214. Offsets 0 and 20
    // leave enough bytes behind them, so a check of the length alone would accept them; they are
    // refused because they point into the headers.
    const std::vector<Case> cases = {
        {"empty file", {}},
        {"one byte", cut(1)},
        {"inside the file header", cut(13)},
        {"file header only", cut(14)},
        {"one byte short of the info header", cut(53)},
        {"headers without pixels", cut(54)},
        {"one pixel byte short", cut(full.size() - 1)},
        {"half the pixels", cut(54 + PIXEL_BYTES / 2)},
        {"pixel array starts one byte late", withOffset(55)},
        {"pixel array far beyond the end", withOffset(0x7FFFFFFF)},
        {"negative offset", withOffset(-1)},
        {"offset at the start of the file", withOffset(0)},
        {"offset inside the info header", withOffset(20)},
    };
    int n = 0;
    for (const Case &c : cases) {
        int result = 99;
        BmpConverter conv(write(c.bytes, "short" + std::to_string(n++) + ".bmp"), result);
        EXPECT_EQ(result, BmpConverter::BMP_TRUNCATED) << c.what;
        uint8_t hi = 0, lo = 0;
        // The first pixel is refused even where its bytes are in the file, as with half the
        // pixels: a picture is available whole or not at all.
        EXPECT_EQ(conv.getPixel(0, 0, hi, lo), -1) << c.what;
        EXPECT_EQ(conv.getPixel(175, 219, hi, lo), -1) << c.what;
    }

    // The whole file converts, so the cases above failed for their own fault.
    int result = 99;
    BmpConverter whole(write(full, "whole.bmp"), result);
    EXPECT_EQ(result, 0);
}

TEST_F(BmpConverterTest, CompleteHeaderDecidesBeforeMissingPixels) {
    BmpShape shape;
    shape.width = 220;
    shape.height = 176;
    std::vector<uint8_t> bytes = makeBmp(shape);
    // Leaves the complete headers and no pixels, so the file has two faults. The size is reported,
    // which means the header fields are judged before the pixel data is looked for.
    bytes.resize(54);
    int result = 99;
    BmpConverter conv(write(bytes), result);
    EXPECT_EQ(result, BmpConverter::BMP_WRONG_SIZE);
}

TEST_F(BmpConverterTest, RefusalsWriteTheirErrorLines) {
    // Has to be in place before the converters are built, since their constructors write the lines
    // looked for.
    zvtest::LogCapture capture("zv_bmp_log", "bmp_log.txt");

    BmpShape turned;
    turned.width = 220;
    turned.height = 176;
    BmpShape planes;
    planes.planes = 2;
    BmpShape depth;
    depth.bitCount = 32;
    int result = 0;
    { BmpConverter c(write(makeBmp(turned), "turned.bmp"), result); }
    { BmpConverter c(write(makeBmp(planes), "planes.bmp"), result); }
    { BmpConverter c(write(makeBmp(depth), "depth.bmp"), result); }
    // Kept in a variable because the expected line contains the full path, which is known only at
    // run time.
    const std::string missing = (mDir / "gone.bmp").string();
    { BmpConverter c(missing, result); }

    const std::string log = capture.stop();
    // The elements are spelled as std::string because a braced list in a range-for needs one
    // common type.
    for (const std::string &line :
         {std::string("mBiWidth: 220, mBiHeight: 176 (should be 176 x 220)!"),
          std::string("mBiPlanes: 2 (should be 1)!"),
          std::string("mBiBitCount: 32 (should be 24)!"), "File '" + missing + "' not found!"}) {
        // Looks for the line anywhere in the log, so text around it does not matter; on failure
        // the whole log is printed.
        EXPECT_NE(log.find(line), std::string::npos) << line << "\nin:\n" << log;
    }
}

}  // namespace
