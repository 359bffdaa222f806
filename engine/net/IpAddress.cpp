/*
 * Holds an IPv4 or IPv6 address as raw network-order bytes with its family, and converts it to and
 * from text and socket address structures. Parse and FromSockaddr build a value; ToString and
 * ToSockaddr branch on the stored family, so a default-made address has no text and no socket
 * form.
 */
#include "engine/net/IpAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace engine {

// INET6_ADDRSTRLEN counts the terminator, so text of that length is already too long. IPv4 is
// tried before IPv6, and its four bytes fill only the front of the array.
std::optional<IpAddress> IpAddress::Parse(std::string_view text) {
    // inet_pton needs a terminated string.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN || text.find('\0') != text.npos) {
        return std::nullopt;
    }
    const std::string s(text);
    IpAddress a;
    if (inet_pton(AF_INET, s.c_str(), a.bytes_.data()) == 1) {
        a.family_ = AF_INET;
        return a;
    }
    if (inet_pton(AF_INET6, s.c_str(), a.bytes_.data()) == 1) {
        a.family_ = AF_INET6;
        return a;
    }
    return std::nullopt;
}

std::optional<IpAddress> IpAddress::FromSockaddr(const sockaddr* address, socklen_t length) {
    if (!address) {
        return std::nullopt;
    }
    IpAddress a;
    if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        // Copying into a typed local avoids reading the caller's generic sockaddr through another
        // type.
        sockaddr_in in;
        std::memcpy(&in, address, sizeof in);
        a.family_ = AF_INET;
        // Bytes 4 to 15 stay zero, which equality needs because it compares all sixteen.
        std::memcpy(a.bytes_.data(), &in.sin_addr, 4);
        return a;
    }
    if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        sockaddr_in6 in6;
        std::memcpy(&in6, address, sizeof in6);
        a.family_ = AF_INET6;
        std::memcpy(a.bytes_.data(), &in6.sin6_addr, 16);
        a.scope_ = in6.sin6_scope_id;
        return a;
    }
    return std::nullopt;
}

std::string IpAddress::ToString() const {
    char buf[INET6_ADDRSTRLEN] = {};
    if (family_ == AF_INET) {
        inet_ntop(AF_INET, bytes_.data(), buf, sizeof buf);
        return buf;
    }
    if (family_ == AF_INET6) {
        inet_ntop(AF_INET6, bytes_.data(), buf, sizeof buf);
        std::string s = buf;
        // A scoped address such as fe80::1 on interface 2 becomes "fe80::1%2".
        if (scope_ != 0) {
            s += "%" + std::to_string(scope_);
        }
        return s;
    }
    return "";
}

socklen_t IpAddress::ToSockaddr(uint16_t port, sockaddr_storage& out) const {
    std::memset(&out, 0, sizeof out);
    if (family_ == AF_INET) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        std::memcpy(&in.sin_addr, bytes_.data(), 4);
        std::memcpy(&out, &in, sizeof in);
        return sizeof in;
    }
    if (family_ == AF_INET6) {
        sockaddr_in6 in6{};
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        std::memcpy(&in6.sin6_addr, bytes_.data(), 16);
        in6.sin6_scope_id = scope_;
        std::memcpy(&out, &in6, sizeof in6);
        return sizeof in6;
    }
    // Zero means there is no family to connect with; TcpSocket::ConnectWithin turns it into
    // EAFNOSUPPORT.
    return 0;
}

}  // namespace engine
