/*
 * Finds a loopback port number for UDP or TCP by binding a socket to port 0, reading back the port
 * the system assigned and closing the socket. Any failure gives 0, and another process may take
 * the port before the caller binds it.
 */
#include "free_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Binds port 0 and asks which port the system chose.
std::uint16_t FreePort(int type) {
    const int probe = ::socket(AF_INET, type, 0);
    if (probe < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(probe);
    return port;
}

}  // namespace

std::uint16_t FreeUdpPort() { return FreePort(SOCK_DGRAM); }
std::uint16_t FreeTcpPort() { return FreePort(SOCK_STREAM); }
