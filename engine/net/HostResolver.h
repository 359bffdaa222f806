#pragma once

#include <string>
#include <vector>

#include "engine/net/IpAddress.h"

namespace engine {

// What a name lookup gave: the addresses in the resolver's order, or the failure.
struct ResolveResult {
    std::vector<IpAddress> addresses;
    int resolverError = 0;  // a getaddrinfo result; 0 when the lookup succeeded
    int systemError = 0;    // errno, for EAI_SYSTEM

    bool ok() const { return resolverError == 0; }
};

// The system resolver. Blocks the calling thread; never call it on the main thread.
class HostResolver {
public:
    // Every TCP address of `host` (a literal gives itself), each once.
    static ResolveResult Resolve(const std::string& host);
};

}  // namespace engine
