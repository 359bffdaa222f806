#pragma once

namespace qov {

// Script HTTP requests; the framework only drops pending callbacks on a soft restart.
class HttpRequest {
public:
    static void Reset();
};

}  // namespace qov
