#include "net/Dump.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

void net_dump(int indent, const char* fmt, ...)
{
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
