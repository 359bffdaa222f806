/*
 * Looks a host name up with one blocking getaddrinfo call and copies the distinct answers out of
 * the returned list before freeing it.
 */
#include "engine/net/HostResolver.h"

#include <netdb.h>

#include <algorithm>
#include <cerrno>

namespace engine {

ResolveResult HostResolver::Resolve(const std::string& host) {
    ResolveResult result;
    // c_str() would end at an embedded NUL, so "a\0b" would be looked up as "a".
    if (host.empty() || host.find('\0') != std::string::npos) {
        result.resolverError = EAI_NONAME;
        return result;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    // Cleared first, so that a failed lookup does not report an errno left over from an earlier
    // call.
    errno = 0;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (rc != 0) {
        result.resolverError = rc;
        result.systemError = errno;
        return result;
    }
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        auto a = IpAddress::FromSockaddr(ai->ai_addr, ai->ai_addrlen);
        if (a && std::find(result.addresses.begin(), result.addresses.end(), *a) ==
                     result.addresses.end()) {
            result.addresses.push_back(*a);
        }
    }
    freeaddrinfo(list);
    return result;
}

}  // namespace engine
