/*
 * Builds the texts that tests compare with, and reads golden files below the ZV_FIXTURES_DIR
 * folder.
 */
#include "text_forms.h"

#include "file_util.h"

namespace zvtest {

std::string crlf(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string &line : lines)
        text += line + "\r\n";
    return text;
}

std::string padded(const std::string &text, size_t width, char fill) {
    // The size test also keeps the unsigned subtraction from wrapping.
    return text.size() < width ? text + std::string(width - text.size(), fill) : text;
}

std::string golden(const std::string &relPath) {
    return readFile(std::string(ZV_FIXTURES_DIR) + "/" + relPath);
}

}  // namespace zvtest
