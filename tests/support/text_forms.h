// Texts as the settings files and the fixtures hold them: lines joined with
// CR LF, a field filled out to its column, and a golden file of tests/fixtures
// read whole.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

namespace zvtest {

// Every line followed by CR LF, as the settings files are stored.
std::string crlf(std::initializer_list<std::string> lines);

// The text filled with fill up to width characters, as the INI writers lay out
// their key and value columns; a longer text comes back whole.
std::string padded(const std::string &text, size_t width, char fill = ' ');

// The golden file at relPath under tests/fixtures (for example
// "cfg_upgrader/v250/daemon.ini"), byte for byte; empty when there is no
// such file, so that the comparison with it fails.
std::string golden(const std::string &relPath);

}  // namespace zvtest
