/*
 * Supplies the fallback answers of a transport end: -1 for descriptors, set-up and transfers, null
 * for objects, so that a kind overrides just what it supports.
 */
#include "net/Network.h"

Network::~Network() = default;

int Network::getsfd()
{
    return -1;
}

int Network::getrfd()
{
    return -1;
}

int Network::svc_create(const char*, int)
{
    return -1;
}

int Network::clnt_create(const char*, int)
{
    return -1;
}

Network* Network::create(NetAddr*)
{
    return nullptr;
}

Network* Network::getrqt()
{
    return nullptr;
}

Network* Network::getsender()
{
    return nullptr;
}

int Network::is_connected()
{
    return 0;
}

int Network::close_fd()
{
    return 0;
}

int Network::send(xdrproc_t, void*)
{
    return -1;
}

int Network::send(char*, int)
{
    return -1;
}

int Network::recv(xdrproc_t, void*)
{
    return -1;
}

int Network::recv(char*, int)
{
    return -1;
}

void Network::keepsend(int) {}

NetAddr* Network::sndaddr()
{
    return nullptr;
}

NetAddr* Network::rcvaddr()
{
    return nullptr;
}

NetAddr* Network::locaddr()
{
    return nullptr;
}

// CP_NONE marks an end without a protocol; Stream::nm2av tests for it and gives null before it
// asks the address.
ConfProto Network::protocol()
{
    return CP_NONE;
}

void Network::debug(int) {}
