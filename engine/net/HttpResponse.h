#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// What a server answered: the final status line after redirects and, for whole-body
// requests, the body. Immutable once delivered.
struct HttpResponse {
    int statusCode = 0;
    // The reason phrase of the status line ("" when the server sent none, as in HTTP/2).
    std::string message;
    int versionMajor = 0;
    int versionMinor = 0;
    // The body of a whole-body request; empty for streamed ones.
    std::vector<uint8_t> data;

    // The body as UTF-8 text, invalid sequences replaced by U+FFFD.
    std::string DataAsText() const;
};

}  // namespace engine
