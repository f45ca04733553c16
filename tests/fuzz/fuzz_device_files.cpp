// The readers of the files a client names for a device update (EXEC_CMD):
// the firmware's HEX file, the RAM image and the display picture.
//
// Input: one byte choosing the reader, the rest the file's bytes.
//
// A firmware file taken must consist of well-formed records ending with an
// end record; the pages of a RAM image or a picture are whole pages.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "dev_prot_update.h"
#include "fuzz_input.h"

namespace {

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "device_files: %s\n", what.c_str());
    std::abort();
}

void readHex(std::string_view bytes) {
    std::istringstream in{std::string(bytes)};
    std::vector<std::string> lines;
    std::string errText;
    if (DevUpdate::readHexFile(in, "fuzz.hex", lines, errText) != DevUpdate::RESULT_OK)
        return;
    if (lines.empty())
        fail("a firmware file of no records was taken");
    for (const std::string &line : lines) {
        int type = -1;
        if (!DevUpdate::isHexRecord(line, &type))
            fail("a firmware file was taken with the line '" + line + "'");
        if (line.size() > static_cast<size_t>(DevUpdate::HEX_LINE_MAX))
            fail("a firmware line of " + std::to_string(line.size()) + " characters was taken");
    }
    int lastType = -1;
    DevUpdate::isHexRecord(lines.back(), &lastType);
    if (lastType != 1)
        fail("a firmware file was taken without its end record last");
}

void checkPages(const std::vector<std::vector<uint8_t>> &pages, const char *what) {
    for (const auto &page : pages)
        if (page.size() != static_cast<size_t>(DevUpdate::RAM_PAGE_SIZE))
            fail(std::string(what) + " gave a page of " + std::to_string(page.size()) + " bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zvfuzz::FuzzInput in(data, size);
    const unsigned reader = in.choose(3);
    const std::string_view bytes = in.rest();
    if (reader == 0) {
        readHex(bytes);
        return 0;
    }
    const std::string path =
        (zvfuzz::scratchDir() / (reader == 1 ? "fuzz.qrb" : "fuzz.bmp")).string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<std::vector<uint8_t>> pages;
    if (reader == 1) {
        if (DevUpdate::readRamFile(path, pages) == DevUpdate::RESULT_OK)
            checkPages(pages, "a RAM image");
    } else if (DevUpdate::bitmapToPages(path, pages) == DevUpdate::RESULT_OK) {
        checkPages(pages, "a picture");
    }
    return 0;
}
