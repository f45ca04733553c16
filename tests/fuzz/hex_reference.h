// A reference reading of a firmware file in the Intel-HEX format, written
// from the format: one record a line (a line ends at LF; a CR right before
// the LF does not belong to it; the last line may end without its LF, or without
// both), each of at
// most 80 characters: ':', then pairs of hexadecimal digits (either case)
// that give the data-byte count, two address bytes, the record type (00 to
// 05), the data bytes and a checksum that makes the sum of all the record's
// bytes 0 modulo 256. The first end-of-file record (type 01, no data bytes)
// ends the file: lines after it are not read. A file without one, or with a
// line before it that is no such record, is not taken.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hexref {

constexpr size_t LINE_MAX_CHARS = 80;

inline int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The record's type, or -1 when the line is no record.
inline int recordType(std::string_view line) {
    if (line.size() < 11 || line.size() > LINE_MAX_CHARS || line[0] != ':' || line.size() % 2 == 0)
        return -1;
    std::vector<int> bytes;
    for (size_t i = 1; i + 1 < line.size(); i += 2) {
        const int hi = hexDigit(line[i]);
        const int lo = hexDigit(line[i + 1]);
        if (hi < 0 || lo < 0)
            return -1;
        bytes.push_back(hi * 16 + lo);
    }
    // count, address (2), type, data, checksum
    if (bytes.size() != static_cast<size_t>(bytes[0]) + 5)
        return -1;
    int sum = 0;
    for (int b : bytes)
        sum += b;
    const int type = bytes[3];
    if (sum % 256 != 0 || type > 5 || (type == 1 && bytes[0] != 0))
        return -1;
    return type;
}

// The records of the file up to and including its end-of-file record, in
// order; none when the file is not to be taken.
inline std::optional<std::vector<std::string>> readFile(std::string_view file) {
    std::vector<std::string> records;
    size_t at = 0;
    while (at < file.size()) {
        size_t end = file.find('\n', at);
        const size_t next = end == std::string_view::npos ? file.size() : end + 1;
        if (end == std::string_view::npos)
            end = file.size();
        if (end > at && file[end - 1] == '\r')
            --end;
        const std::string_view line = file.substr(at, end - at);
        const int type = recordType(line);
        if (type < 0)
            return std::nullopt;
        records.emplace_back(line);
        if (type == 1)
            return records;
        at = next;
    }
    return std::nullopt;
}

}  // namespace hexref
