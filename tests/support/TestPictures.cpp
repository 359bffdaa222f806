/*
 * Encodes a plain picture in memory with stb_image_write, compiled into this file alone as static
 * functions.
 */
#include "tests/support/TestPictures.h"

#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace qov::test {

std::string PngBytes(int width, int height) {
    // Three bytes per pixel, all 0x80, give mid-grey. A 2 x 2 picture takes 12 bytes with 6 per
    // row, the stride passed below.
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3, 0x80);
    std::string out;
    // The encoder hands its output to the callback, which appends it to out, so no file is needed.
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                                       static_cast<size_t>(size));
        },
        &out, width, height, 3, pixels.data(), width * 3);
    return out;
}

}  // namespace qov::test
