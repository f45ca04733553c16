// Reads a display picture (a 176 x 220 bitmap with 24 bits per pixel) and
// converts all of its pixels into the display's 16-bit RGB565 layout.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

class BmpConverter {
public:
    // Results of init() (and of the constructor's result argument).
    enum Result {
        BMP_OK = 0,
        BMP_FILE_NOT_FOUND = -1,
        BMP_FILE_NOT_OPENABLE = -2,
        BMP_WRONG_SIZE = -3,
        BMP_WRONG_PLANES = -4,
        BMP_WRONG_BIT_COUNT = -5,
        // The file ends inside its headers, or its pixel array does not lie
        // wholly inside the file after the headers.
        BMP_TRUNCATED = -6,
    };

    static constexpr int FILE_HEADER_SIZE = 14;
    static constexpr int INFO_HEADER_SIZE = 40;

    BmpConverter(const std::string &path, int &result);
    ~BmpConverter();

    BmpConverter(const BmpConverter &) = delete;
    BmpConverter &operator=(const BmpConverter &) = delete;

    // The two bytes of pixel (x, y), high byte first; y counts rows in file
    // order. -1 outside the picture or when the file was not converted.
    int getPixel(int x, int y, uint8_t &hi, uint8_t &lo) const;

    int getWidth() const { return mRequiredWidth; }
    int getHeight() const { return mRequiredHeight; }

private:
    int init(const std::string &path);
    bool readFileHeader();
    bool readInfo();
    int checkHeaderInfo();
    void convertToRgb565();

    std::ifstream mFile;
    uint8_t mFileHeaderBuf[FILE_HEADER_SIZE] = {};
    int mBfType = 0;
    int mBfSize = 0;
    int mBfReserved = 0;
    int mBfOffBits = 0;
    uint8_t mInfoHeaderBuf[INFO_HEADER_SIZE] = {};
    int mBiSize = 0;
    int mBiWidth = 0;
    int mBiHeight = 0;
    int mBiPlanes = 0;
    int mBiBitCount = 0;
    int mBiCompression = 0;
    int mBiSizeImage = 0;
    int mBiXPelsPerMeter = 0;
    int mBiYPelsPerMeter = 0;
    int mBiClrUsed = 0;
    int mBiClrImportant = 0;
    std::unique_ptr<uint8_t[]> mBgrBuf;
    std::unique_ptr<uint8_t[]> mRgb565Buf;
    int mRequiredWidth = 176;
    int mRequiredHeight = 220;
};
