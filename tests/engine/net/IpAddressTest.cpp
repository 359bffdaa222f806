/*
 * Checks IpAddress on its own: text to address and back to text, then address and port to a socket
 * structure and back. Parsing takes numeric literals only and reports failure through an empty
 * result, so a test has to check it before use. The socket conversions report failure by a zero
 * length in one direction and an empty result in the other.
 */
#include <netinet/in.h>

#include <string>

#include <gtest/gtest.h>

#include "engine/net/IpAddress.h"

namespace engine {
namespace {

TEST(IpAddressTest, LiteralsParseAndPrintInTheirUsualForm) {
    const struct {
        const char* text;
        int family;
        const char* printed;
    } cases[] = {
        {"127.0.0.1", AF_INET, "127.0.0.1"},
        {"::1", AF_INET6, "::1"},
        {"0:0:0:0:0:0:0:1", AF_INET6, "::1"},
        {"FD00::A", AF_INET6, "fd00::a"},
        {"::ffff:10.0.0.1", AF_INET6, "::ffff:10.0.0.1"},
    };
    for (const auto& c : cases) {
        auto a = IpAddress::Parse(c.text);
        ASSERT_TRUE(a) << c.text;
        EXPECT_EQ(a->family(), c.family) << c.text;
        EXPECT_EQ(a->IsV6(), c.family == AF_INET6) << c.text;
        EXPECT_EQ(a->ToString(), c.printed) << c.text;
    }
    // No host lookup takes place, short dotted forms are not filled up, and the brackets used in
    // URLs are not part of an address.
    for (const char* bad : {"", "localhost", "1.2.3", "256.0.0.1", "::g", "[::1]"}) {
        EXPECT_FALSE(IpAddress::Parse(bad)) << bad;
    }
    // Length 11 keeps the NUL and the x behind a valid literal, so the whole string is judged and
    // not just its first nine characters.
    EXPECT_FALSE(IpAddress::Parse(std::string("127.0.0.1\0x", 11)));
}

TEST(IpAddressTest, SocketAddressesCarryThePortBothWays) {
    for (const char* text : {"10.1.2.3", "fd00::5"}) {
        const IpAddress a = *IpAddress::Parse(text);
        sockaddr_storage sa;
        const socklen_t len = a.ToSockaddr(4242, sa);
        ASSERT_GT(len, 0u);
        // The port is stored in network byte order, so it is swapped back before comparing.
        const uint16_t port = a.IsV6() ? ntohs(reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in*>(&sa)->sin_port);
        EXPECT_EQ(port, 4242);
        auto back = IpAddress::FromSockaddr(reinterpret_cast<sockaddr*>(&sa), len);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, a);
        // A length too short for the family is refused rather than over-read.
        EXPECT_FALSE(IpAddress::FromSockaddr(reinterpret_cast<sockaddr*>(&sa), len - 1));
    }
    // A default address has no family, so there is no structure to fill and the length is zero.
    sockaddr_storage none;
    EXPECT_EQ(IpAddress().ToSockaddr(1, none), 0u);
}

}  // namespace
}  // namespace engine
