/*
 * Writes indented state-dump lines to standard error, leaving an address to print its own fields
 * through debug.
 */
#include "net/Dump.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "net/NetAddr.h"

void net_dump(int indent, const char* fmt, ...)
{
    // The precision matters at indent 0, where it suppresses the single space; at 3, the width
    // pads it to three.
    std::fprintf(stderr, "%*.*s", indent, indent, " ");
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
}

unsigned long net_id(const void* p)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

void net_dump_addr(int indent, const char* label, NetAddr* a)
{
    net_dump(indent, "%s=%lx", label, net_id(a));
    if (a)
        a->debug(indent + 1);
}
