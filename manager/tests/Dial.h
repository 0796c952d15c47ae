#ifndef MANAGER_TESTS_DIAL_H
#define MANAGER_TESTS_DIAL_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

// A connected TCP socket to port on loopback, or -1.
inline int dial(int port)
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// The port of a manager's "host/port" address.
inline int port_of(const std::string& mgraddr)
{
    return std::stoi(mgraddr.substr(mgraddr.find('/') + 1));
}

#endif
