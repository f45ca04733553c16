// How settings files are read whole: only a regular file of a sane size. A
// FIFO without a writer, a device, a socket or a folder that stands where a
// settings file is expected would otherwise hold the reader for good or feed
// it without end.
#pragma once
#include <cstdint>
#include <string>

namespace zvplat {

enum class FileReadResult {
    OK,           // the whole file is in the text
    NOT_OPENED,   // missing, not permitted, or not readable (the text is empty)
    NOT_REGULAR,  // a FIFO, device, socket or folder (the text is empty)
    TOO_LARGE     // more than maxBytes (the text is empty)
};

// Reads the whole file path into text when it is a regular file of at most
// maxBytes bytes. The file is opened without waiting and judged by the opened
// file itself, so neither a FIFO nor a file swapped in after a look at the
// name is read; a file that grows past maxBytes while it is read counts as
// too large.
FileReadResult readRegularFile(const std::string &path, uint64_t maxBytes, std::string &text);

// Whether path opens for reading and is not a folder; a FIFO is opened
// without waiting for a writer.
bool isFileOpenable(const std::string &path);

}  // namespace zvplat
