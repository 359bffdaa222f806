#pragma once

#include <string>

namespace engine {

// A socket failure in the portable words scripts and servers know: the error's name in
// upper camel case ("ConnectionRefused"), its Windows Sockets code (10061) and the
// system's message for it.
struct SocketError {
    const char* name = "Success";
    int code = 0;
    std::string message;

    // From an errno value of a socket call.
    static SocketError FromErrno(int error);
    // From a getaddrinfo result; `systemError` is errno, read when the result is EAI_SYSTEM.
    static SocketError FromResolver(int resolverError, int systemError);
};

}  // namespace engine
