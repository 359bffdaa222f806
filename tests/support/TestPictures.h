#pragma once

#include <string>

namespace qov::test {

// A PNG file's bytes: `width` x `height` RGB pixels of one colour.
std::string PngBytes(int width, int height);

}  // namespace qov::test
