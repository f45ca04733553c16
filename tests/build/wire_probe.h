// What a build makes of the records and the message images: record sizes and
// member offsets, and the image of every message class written, read and
// written again. The 32-bit probe program prints these lines, and the 64-bit
// test computes them itself: the two must agree line for line.
#pragma once

#include <string>
#include <utility>
#include <vector>

// (key, value) pairs; every key occurs once.
using ProbeLines = std::vector<std::pair<std::string, std::string>>;

ProbeLines wireProbeLines();
