/*
 * Translates errno values and getaddrinfo results into a portable name, a numeric code and the
 * system's message. Both entry points scan a constant table and fall back to a generic name when
 * no row matches. Resolver failures that are really system errors are passed on to the errno path,
 * so they get the same words as a failed socket call.
 */
#include "engine/net/SocketError.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>

namespace engine {
namespace {

// One row of either table: the platform's value, then the portable name and code reported for it.
// Names are string literals, so a SocketError can keep the bare pointer for the life of the
// program.
struct Entry {
    int error;
    const char* name;
    int code;
};

// errno values of socket calls and the portable error each one stands for.
constexpr Entry kErrnoTable[] = {
    {EINTR, "Interrupted", 10004},
    {EACCES, "AccessDenied", 10013},
    {EPERM, "AccessDenied", 10013},
    {EFAULT, "Fault", 10014},
    {EINVAL, "InvalidArgument", 10022},
    {EMFILE, "TooManyOpenSockets", 10024},
    {ENFILE, "TooManyOpenSockets", 10024},
    {EAGAIN, "WouldBlock", 10035},
    {EINPROGRESS, "InProgress", 10036},
    {EALREADY, "AlreadyInProgress", 10037},
    {ENOTSOCK, "NotSocket", 10038},
    {EBADF, "NotSocket", 10038},
    {EDESTADDRREQ, "DestinationAddressRequired", 10039},
    {EMSGSIZE, "MessageSize", 10040},
    {EPROTOTYPE, "ProtocolType", 10041},
    {ENOPROTOOPT, "ProtocolOption", 10042},
    {EPROTONOSUPPORT, "ProtocolNotSupported", 10043},
    {ESOCKTNOSUPPORT, "SocketNotSupported", 10044},
    {EOPNOTSUPP, "OperationNotSupported", 10045},
    {EPFNOSUPPORT, "ProtocolFamilyNotSupported", 10046},
    {EAFNOSUPPORT, "AddressFamilyNotSupported", 10047},
    {EADDRINUSE, "AddressAlreadyInUse", 10048},
    {EADDRNOTAVAIL, "AddressNotAvailable", 10049},
    {ENETDOWN, "NetworkDown", 10050},
    {ENETUNREACH, "NetworkUnreachable", 10051},
    {ENETRESET, "NetworkReset", 10052},
    {ECONNABORTED, "ConnectionAborted", 10053},
    {ECONNRESET, "ConnectionReset", 10054},
    {ENOBUFS, "NoBufferSpaceAvailable", 10055},
    {ENOMEM, "NoBufferSpaceAvailable", 10055},
    {EISCONN, "IsConnected", 10056},
    {ENOTCONN, "NotConnected", 10057},
    {EPIPE, "Shutdown", 10058},
    {ESHUTDOWN, "Shutdown", 10058},
    {ETIMEDOUT, "TimedOut", 10060},
    {ECONNREFUSED, "ConnectionRefused", 10061},
    {EHOSTDOWN, "HostDown", 10064},
    {EHOSTUNREACH, "HostUnreachable", 10065},
    {ECANCELED, "OperationAborted", 995},
};

// getaddrinfo results other than EAI_SYSTEM.
constexpr Entry kResolverTable[] = {
    {EAI_NONAME, "HostNotFound", 11001},
#ifdef EAI_NODATA
    {EAI_NODATA, "NoData", 11004},
#endif
#ifdef EAI_ADDRFAMILY
    {EAI_ADDRFAMILY, "HostNotFound", 11001},
#endif
    {EAI_AGAIN, "TryAgain", 11002},
    {EAI_FAIL, "NoRecovery", 11003},
    {EAI_FAMILY, "AddressFamilyNotSupported", 10047},
    {EAI_MEMORY, "NoBufferSpaceAvailable", 10055},
    {EAI_SERVICE, "TypeNotFound", 10109},
    {EAI_SOCKTYPE, "SocketNotSupported", 10044},
    {EAI_BADFLAGS, "InvalidArgument", 10022},
};

// Building the std::string copies the text before the local buffer goes away.
std::string ErrnoText(int error) {
    char buf[256];
    // The GNU form returns the text, which may or may not be `buf`.
    return strerror_r(error, buf, sizeof buf);
}

}  // namespace

SocketError SocketError::FromErrno(int error) {
    SocketError e;
    // Zero keeps the default name and code, so only the message is filled in.
    if (error == 0) {
        e.message = "The operation completed successfully";
        return e;
    }
    // The fallback is set before the scan, so an errno with no row still yields a usable error:
    // this name, -1 and the system's own text. ECONNREFUSED, for example, is overwritten with
    // "ConnectionRefused" and 10061.
    e.name = "SocketError";
    e.code = -1;
    for (const Entry& entry : kErrnoTable) {
        if (entry.error == error) {
            e.name = entry.name;
            e.code = entry.code;
            break;
        }
    }
    // The message comes from the original errno, so EACCES and EPERM share a name and code but
    // keep different texts.
    e.message = ErrnoText(error);
    return e;
}

SocketError SocketError::FromResolver(int resolverError, int systemError) {
    // EAI_SYSTEM only says that the cause is in errno, so the caller must have saved errno before
    // another call could change it.
    if (resolverError == EAI_SYSTEM) {
        return FromErrno(systemError);
    }
    SocketError e;
    if (resolverError == 0) {
        e.message = "The operation completed successfully";
        return e;
    }
    e.name = "SocketError";
    e.code = -1;
    // Resolver results are numbered separately from errno, so they need their own table and must
    // not be looked up in the other one.
    for (const Entry& entry : kResolverTable) {
        if (entry.error == resolverError) {
            e.name = entry.name;
            e.code = entry.code;
            break;
        }
    }
    // gai_strerror knows the resolver's codes, where strerror_r would describe an unrelated errno.
    e.message = gai_strerror(resolverError);
    return e;
}

}  // namespace engine
