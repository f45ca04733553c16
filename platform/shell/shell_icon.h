// Icons read from icon files: what an HICON holds, and the reading of a file
// in the icon-file format.
#pragma once
#include "zvplat/shell_control.h"
#include <string>

namespace zvplat {

// One image picked from an icon file.
struct IconImage {
    std::string file;  // file name without folder
    int width = 0;
    int height = 0;
    int bitCount = 0;
};

// Reads the icon file at path and picks the image whose width is nearest to
// wanted. False when the file is missing or not an icon file.
bool readIconFile(const std::string &path, int wanted, IconImage &image);

}  // namespace zvplat
