// The readers of the files a client names for a device update (EXEC_CMD):
// the firmware's HEX file, the RAM image and the display picture.
//
// Input: one byte choosing the reader, the rest the file's bytes (in a block
// of exactly their length, or a file of them).
//
// The firmware records taken must be, in order, those of a reference reading
// of the file in the HEX format (hex_reference.h): none dropped, repeated,
// reordered or changed, and a file that the reference takes is not refused.
// The pages of a RAM image or a picture are whole pages.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "dev_prot_update.h"
#include "exact_input.h"
#include "fuzz_input.h"
#include "hex_reference.h"

namespace {

// A stream over bytes that stay where they are: its reads never go beyond
// them.
class BytesBuf : public std::streambuf {
public:
    BytesBuf(const uint8_t *data, size_t size) {
        char *begin = const_cast<char *>(reinterpret_cast<const char *>(data));
        setg(begin, begin, begin + size);
    }
};

std::string shownRecords(const std::vector<std::string> &records) {
    std::string s;
    for (size_t i = 0; i < records.size() && i < 6; ++i)
        s += "\n  " + std::to_string(i) + ": " + records[i];
    if (records.size() > 6)
        s += "\n  ... (" + std::to_string(records.size()) + " records)";
    return s.empty() ? "\n  (none)" : s;
}

void readHex(const zvfuzz::ExactCopy &file) {
    BytesBuf buf(file.data(), file.size());
    std::istream in(&buf);
    std::vector<std::string> lines;
    std::string errText;
    const bool isTaken =
        DevUpdate::readHexFile(in, "fuzz.hex", lines, errText) == DevUpdate::RESULT_OK;
    const std::optional<std::vector<std::string>> want = hexref::readFile(file.view());
    if (isTaken && !want)
        zvfuzz::oracleFailed("device_files: a firmware file that is no HEX file was taken, as" +
                             shownRecords(lines));
    if (!isTaken && want)
        zvfuzz::oracleFailed("device_files: a HEX file of " + std::to_string(want->size()) +
                             " records was refused: " + errText + shownRecords(*want));
    if (isTaken && lines != *want)
        zvfuzz::oracleFailed("device_files: the records of a HEX file were taken as" +
                             shownRecords(lines) + "\nnot as" + shownRecords(*want));
}

void checkPages(const std::vector<std::vector<uint8_t>> &pages, const char *what) {
    for (const auto &page : pages)
        if (page.size() != static_cast<size_t>(DevUpdate::RAM_PAGE_SIZE))
            zvfuzz::oracleFailed("device_files: " + std::string(what) + " gave a page of " +
                                 std::to_string(page.size()) + " bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zvfuzz::FuzzInput in(data, size);
    const unsigned reader = in.choose(3);
    const zvfuzz::ExactCopy file(in.rest());
    if (reader == 0) {
        readHex(file);
        return 0;
    }
    const std::string path =
        (zvfuzz::scratchDir() / (reader == 1 ? "fuzz.qrb" : "fuzz.bmp")).string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(file.data()),
                  static_cast<std::streamsize>(file.size()));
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
