/*
 * Checks how system errors become a SocketError, which carries a portable name, a numeric code and
 * a message. FromErrno handles errno values and FromResolver the results of a host lookup, which
 * may in turn point back to an errno value. Names and codes come from a fixed mapping, while the
 * messages are the system's own text.
 */
#include <netdb.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "engine/net/SocketError.h"

namespace engine {
namespace {

TEST(SocketErrorTest, ErrnoValuesMapToThePortableNamesAndCodes) {
    // Each row pairs an errno with its Winsock code, since errno numbers differ between systems: a
    // refused connection is 10061 whatever ECONNREFUSED is here.
    const struct {
        int error;
        const char* name;
        int code;
    } cases[] = {
        {ECONNREFUSED, "ConnectionRefused", 10061},
        {ECONNRESET, "ConnectionReset", 10054},
        {ECONNABORTED, "ConnectionAborted", 10053},
        {ETIMEDOUT, "TimedOut", 10060},
        {EHOSTUNREACH, "HostUnreachable", 10065},
        {ENETUNREACH, "NetworkUnreachable", 10051},
        {EADDRNOTAVAIL, "AddressNotAvailable", 10049},
        {EADDRINUSE, "AddressAlreadyInUse", 10048},
        {EAGAIN, "WouldBlock", 10035},
        {EINPROGRESS, "InProgress", 10036},
        {ENOTSOCK, "NotSocket", 10038},
        {ENOTCONN, "NotConnected", 10057},
        {EPIPE, "Shutdown", 10058},
        {EAFNOSUPPORT, "AddressFamilyNotSupported", 10047},
        {EMFILE, "TooManyOpenSockets", 10024},
        {ENOBUFS, "NoBufferSpaceAvailable", 10055},
        {EACCES, "AccessDenied", 10013},
        {EINVAL, "InvalidArgument", 10022},
        {ECANCELED, "OperationAborted", 995},
    };
    for (const auto& c : cases) {
        const SocketError e = SocketError::FromErrno(c.error);
        // The name is a C string, so its characters are compared and not its address.
        EXPECT_STREQ(e.name, c.name) << c.error;
        EXPECT_EQ(e.code, c.code) << c.error;
    }
}

TEST(SocketErrorTest, TheMessageIsTheSystemsAndUnknownErrorsStayGeneric) {
    EXPECT_EQ(SocketError::FromErrno(ECONNREFUSED).message, "Connection refused");
    // EDOM is a maths error that has no socket name. It falls back to the generic name and -1, yet
    // keeps a message to help in logs.
    const SocketError unknown = SocketError::FromErrno(EDOM);
    EXPECT_STREQ(unknown.name, "SocketError");
    EXPECT_EQ(unknown.code, -1);
    EXPECT_FALSE(unknown.message.empty());
    // Zero means no error and must not fall into the generic case.
    const SocketError none = SocketError::FromErrno(0);
    EXPECT_STREQ(none.name, "Success");
    EXPECT_EQ(none.code, 0);
}

TEST(SocketErrorTest, ResolverResultsMapToTheHostErrors) {
    const struct {
        int result;
        // Matters only for EAI_SYSTEM, where the resolver says the real cause is in errno. That
        // row passes ECONNREFUSED and expects the same name and code as FromErrno gives.
        int systemError;
        const char* name;
        int code;
    } cases[] = {
        {EAI_NONAME, 0, "HostNotFound", 11001},
        {EAI_AGAIN, 0, "TryAgain", 11002},
        {EAI_FAIL, 0, "NoRecovery", 11003},
        {EAI_FAMILY, 0, "AddressFamilyNotSupported", 10047},
        {EAI_MEMORY, 0, "NoBufferSpaceAvailable", 10055},
        {EAI_SERVICE, 0, "TypeNotFound", 10109},
        {EAI_SYSTEM, ECONNREFUSED, "ConnectionRefused", 10061},
    };
    for (const auto& c : cases) {
        const SocketError e = SocketError::FromResolver(c.result, c.systemError);
        EXPECT_STREQ(e.name, c.name) << c.result;
        EXPECT_EQ(e.code, c.code) << c.result;
    }
    // Resolver results are numbered apart from errno, so their text has to come from gai_strerror.
    EXPECT_EQ(SocketError::FromResolver(EAI_NONAME, 0).message, gai_strerror(EAI_NONAME));
}

}  // namespace
}  // namespace engine
