#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// An IPv4 or IPv6 address without a port.
class IpAddress {
public:
    IpAddress() = default;

    // A literal address ("127.0.0.1", "::1"); nullopt for anything else.
    static std::optional<IpAddress> Parse(std::string_view text);
    // The address of an AF_INET or AF_INET6 socket address; nullopt for other families.
    static std::optional<IpAddress> FromSockaddr(const sockaddr* address, socklen_t length);

    int family() const { return family_; }
    bool IsV6() const { return family_ == AF_INET6; }
    // The usual text: dotted quad, or RFC 5952 form without brackets.
    std::string ToString() const;
    // Fills `out` with this address and `port`; returns the length to pass to the socket call.
    socklen_t ToSockaddr(uint16_t port, sockaddr_storage& out) const;

    friend bool operator==(const IpAddress& a, const IpAddress& b) {
        return a.family_ == b.family_ && a.bytes_ == b.bytes_ && a.scope_ == b.scope_;
    }

private:
    int family_ = AF_UNSPEC;
    std::array<uint8_t, 16> bytes_{};
    uint32_t scope_ = 0;
};

}  // namespace engine
