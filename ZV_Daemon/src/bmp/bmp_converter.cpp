/*
 * Loads a bitmap of one fixed size and turns it into two-byte RGB565 pixels, all during
 * construction. The constructor runs init, which opens the file, decodes both headers in file
 * order, checks them against the required format, reads the pixel array and converts it. The
 * outcome reaches the caller through the result argument. The pixel buffers are created only once
 * the checks have passed, so their presence is what getPixel relies on to tell a converted picture
 * from a failed one.
 */
#include "bmp_converter.h"

#include <filesystem>
#include <system_error>

#include "logging.h"

namespace {

// Header fields are little-endian; each byte is taken unsigned so that the
// 32-bit fields keep their sign (a top-down picture's height reads negative).
int decodeLe16(const uint8_t *p) {
    // The cast to uint16_t keeps the value between 0 and 65535; the bytes 18 00 (hex) give 24.
    return static_cast<int>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

int decodeLe32(const uint8_t *p) {
    // Each byte is widened to unsigned before its shift, because a high byte shifted by 24 could
    // overflow a signed int. The bytes 24 FF FF FF (hex) come out as -220.
    uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                 (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return static_cast<int>(v);
}

}  // namespace

BmpConverter::BmpConverter(const std::string &path, int &result)
    : mBgrBuf(nullptr), mRgb565Buf(nullptr), mRequiredWidth(176), mRequiredHeight(220) {
    // A constructor has no return value, so the code goes out by reference. After a failure the
    // object still exists, but getPixel answers -1 for every position.
    result = init(path);
}

BmpConverter::~BmpConverter() {
    // init leaves the stream open after reading, on success as well as on a later failure, so the
    // file stays open until here.
    if (mFile.is_open()) {
        mFile.close();
    }
}

int BmpConverter::init(const std::string &path) {
    std::error_code ec;
    // The overload with an error code reports problems without throwing. A path that cannot be
    // queried gives false and is treated as not found.
    if (!std::filesystem::exists(path, ec)) {
        ZV_LOG(ERR, "BmpConverter", "init") << "File '" << path << "' not found!" << LOG_END;
        return BMP_FILE_NOT_FOUND;
    }
    // A folder (or any other non-regular file) opens as a stream on this
    // platform but cannot be read; it counts as not openable.
    if (!std::filesystem::is_regular_file(path, ec)) {
        ZV_LOG(ERR, "BmpConverter", "init")
            << "File '" << path << "' could not be opened!" << LOG_END;
        return BMP_FILE_NOT_OPENABLE;
    }
    mFile.clear();
    mFile.open(path, std::ios::in | std::ios::binary);
    if (!mFile.is_open() || !mFile) {
        ZV_LOG(ERR, "BmpConverter", "init")
            << "File '" << path << "' could not be opened!" << LOG_END;
        return BMP_FILE_NOT_OPENABLE;
    }

    // The size is taken by seeking to the end, and the position must return to the start because
    // the header readers simply read on from where the stream stands.
    mFile.seekg(0, std::ios::end);
    const std::streamoff fileSize = mFile.tellg();
    mFile.seekg(0, std::ios::beg);

    // The order counts: the info header follows directly after the file header, so readInfo
    // depends on readFileHeader having consumed its 14 bytes. A failed size query shows up as a
    // negative value.
    if (fileSize < 0 || !readFileHeader() || !readInfo()) {
        ZV_LOG(ERR, "BmpConverter", "init")
            << "File '" << path << "' ends inside its header (" << static_cast<long long>(fileSize)
            << " bytes)!" << LOG_END;
        return BMP_TRUNCATED;
    }

    int result = checkHeaderInfo();
    if (result != BMP_OK) {
        return result;
    }

    // The pixel array must lie after the headers and end inside the file;
    // otherwise pixels would come from the headers or from beyond the end.
    const std::streamoff pixelBytes =
        static_cast<std::streamoff>(mRequiredWidth) * mRequiredHeight * 3;
    // 14 + 40 = 54 bytes. With 176 * 220 * 3 = 116160 pixel bytes, the smallest file that is
    // accepted has 116214 bytes.
    const std::streamoff headerBytes = FILE_HEADER_SIZE + INFO_HEADER_SIZE;
    // The offset is a signed number from the file; a negative one already fails the first
    // comparison. The sum is formed in the wider streamoff type.
    if (mBfOffBits < headerBytes || mBfOffBits + pixelBytes > fileSize) {
        ZV_LOG(ERR, "BmpConverter", "init")
            << "Pixel array of '" << path << "' at offset " << mBfOffBits
            << " does not fit into the file (" << static_cast<long long>(fileSize) << " bytes)!"
            << LOG_END;
        return BMP_TRUNCATED;
    }

    mBgrBuf = std::make_unique<uint8_t[]>(static_cast<size_t>(pixelBytes));
    // Two bytes per pixel: 176 * 220 * 2 = 77440 bytes.
    mRgb565Buf =
        std::make_unique<uint8_t[]>(static_cast<size_t>(mRequiredWidth) * mRequiredHeight * 2);

    // Larger headers or other data may lie between the 54 bytes read so far and the pixels, so the
    // position comes from the file's own offset.
    mFile.seekg(mBfOffBits, std::ios::beg);
    mFile.read(reinterpret_cast<char *>(mBgrBuf.get()), pixelBytes);
    if (mFile.gcount() != pixelBytes) {
        // The file shrank after its size was taken: never hand out a picture
        // of undefined pixels.
        ZV_LOG(ERR, "BmpConverter", "init")
            << "Pixel array of '" << path
            << "' could not be read: " << static_cast<long long>(mFile.gcount()) << " of "
            << static_cast<long long>(pixelBytes) << " bytes!" << LOG_END;
        // Dropping the buffers makes getPixel refuse every position.
        mBgrBuf.reset();
        mRgb565Buf.reset();
        return BMP_TRUNCATED;
    }

    convertToRgb565();
    return BMP_OK;
}

bool BmpConverter::readFileHeader() {
    mFile.read(reinterpret_cast<char *>(mFileHeaderBuf), FILE_HEADER_SIZE);
    // A short read leaves the remaining buffer bytes without file data, so nothing is decoded from
    // them.
    if (mFile.gcount() != FILE_HEADER_SIZE) {
        return false;
    }
    // The fields are decoded from byte offsets rather than through a struct laid over the buffer,
    // since the 32-bit ones at 2, 6 and 10 are not aligned to 4 bytes.
    mBfType = decodeLe16(mFileHeaderBuf + 0);
    mBfSize = decodeLe32(mFileHeaderBuf + 2);
    mBfReserved = decodeLe32(mFileHeaderBuf + 6);
    mBfOffBits = decodeLe32(mFileHeaderBuf + 10);
    ZV_LOG(TRC, "BmpConverter", "readFileHeader") << "\n"
                                                  << "   mBfType    : " << mBfType << "\n"
                                                  << "   mBfSize    : " << mBfSize << "\n"
                                                  << "   mBfReserved: " << mBfReserved << "\n"
                                                  << "   mBfOffBits : " << mBfOffBits << LOG_END;
    return true;
}

bool BmpConverter::readInfo() {
    // The info header is taken as 40 bytes whatever its declared size; the
    // larger headers begin with the same fields.
    mFile.read(reinterpret_cast<char *>(mInfoHeaderBuf), INFO_HEADER_SIZE);
    if (mFile.gcount() != INFO_HEADER_SIZE) {
        return false;
    }
    mBiSize = decodeLe32(mInfoHeaderBuf + 0);
    mBiWidth = decodeLe32(mInfoHeaderBuf + 4);
    mBiHeight = decodeLe32(mInfoHeaderBuf + 8);
    mBiPlanes = decodeLe16(mInfoHeaderBuf + 12);
    mBiBitCount = decodeLe16(mInfoHeaderBuf + 14);
    mBiCompression = decodeLe32(mInfoHeaderBuf + 16);
    mBiSizeImage = decodeLe32(mInfoHeaderBuf + 20);
    mBiXPelsPerMeter = decodeLe32(mInfoHeaderBuf + 24);
    mBiYPelsPerMeter = decodeLe32(mInfoHeaderBuf + 28);
    mBiClrUsed = decodeLe32(mInfoHeaderBuf + 32);
    mBiClrImportant = decodeLe32(mInfoHeaderBuf + 36);
    ZV_LOG(TRC, "BmpConverter", "readInfo")
        << "\n"
        << "   mBiSize         : " << mBiSize << "\n"
        << "   mBiWidth        : " << mBiWidth << "\n"
        << "   mBiHeight       : " << mBiHeight << "\n"
        << "   mBiPlanes       : " << mBiPlanes << "\n"
        << "   mBiBitCount     : " << mBiBitCount << "\n"
        << "   mBiCompression  : " << mBiCompression << "\n"
        << "   mBiSizeImage    : " << mBiSizeImage << "\n"
        << "   mBiXPelsPerMeter: " << mBiXPelsPerMeter << "\n"
        << "   mBiYPelsPerMeter: " << mBiYPelsPerMeter << "\n"
        << "   mBiClrUsed      : " << mBiClrUsed << "\n"
        << "   mBiClrImportant : " << mBiClrImportant << LOG_END;
    return true;
}

// The first mismatch decides the result code. Passing the size test is also what makes the fixed
// pixel count in init and convertToRgb565 valid for this file. A top-down picture has height -220
// and is refused, so accepted pictures store their bottom row first.
int BmpConverter::checkHeaderInfo() {
    if (mBiWidth != mRequiredWidth || mBiHeight != mRequiredHeight) {
        ZV_LOG(ERR, "BmpConverter", "checkHeaderInfo")
            << "mBiWidth: " << mBiWidth << ", mBiHeight: " << mBiHeight << " (should be "
            << mRequiredWidth << " x " << mRequiredHeight << ")!" << LOG_END;
        return BMP_WRONG_SIZE;
    }
    if (mBiPlanes != 1) {
        ZV_LOG(ERR, "BmpConverter", "checkHeaderInfo")
            << "mBiPlanes: " << mBiPlanes << " (should be 1)!" << LOG_END;
        return BMP_WRONG_PLANES;
    }
    if (mBiBitCount != 24) {
        ZV_LOG(ERR, "BmpConverter", "checkHeaderInfo")
            << "mBiBitCount: " << mBiBitCount << " (should be 24)!" << LOG_END;
        return BMP_WRONG_BIT_COUNT;
    }
    return BMP_OK;
}

void BmpConverter::convertToRgb565() {
    // 176 pixels of 3 bytes make 528 bytes a row, a multiple of 4: the rows
    // follow each other without padding.
    const int count = mRequiredWidth * mRequiredHeight;
    for (int i = 0; i < count; ++i) {
        // The file stores each pixel as blue, green, red.
        const uint8_t b = mBgrBuf[i * 3 + 0];
        const uint8_t g = mBgrBuf[i * 3 + 1];
        const uint8_t r = mBgrBuf[i * 3 + 2];
        // Red keeps its upper 5 bits, green 6 and blue 5, with green split over both bytes. Red
        // 200, green 100, blue 50 give 0xC8 | 3 = 0xCB here and 0x20 | 6 = 0x26 in the next byte,
        // together 0xCB26.
        mRgb565Buf[i * 2 + 0] = static_cast<uint8_t>((r & 0xF8) | (g >> 5));
        mRgb565Buf[i * 2 + 1] = static_cast<uint8_t>(((g << 3) & 0xE0) | (b >> 3));
    }
}

// On -1 the arguments hi and lo keep their old values, so callers must check the result first. Row
// 0 is the bottom row of the picture, as nothing here flips the file's order.
int BmpConverter::getPixel(int x, int y, uint8_t &hi, uint8_t &lo) const {
    if (x < 0 || y < 0 || x >= mRequiredWidth || y >= mRequiredHeight || !mRgb565Buf) {
        return -1;
    }
    // Rows lie one after another, two bytes per pixel: x = 2, y = 1 gives (2 + 176) * 2 = 356.
    const size_t offset = (static_cast<size_t>(x) + static_cast<size_t>(y) * mRequiredWidth) * 2;
    hi = mRgb565Buf[offset];
    lo = mRgb565Buf[offset + 1];
    return 0;
}
