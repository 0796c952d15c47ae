#ifndef NET_DUMP_H
#define NET_DUMP_H

// One line of a state dump on standard error: indent spaces, then the
// formatted "Class::field=value" text and a newline.
void net_dump(int indent, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

class NetAddr;

// "label=identity" for an address field, then the address's own dump one
// level deeper; a null address prints only its line.
void net_dump_addr(int indent, const char* label, NetAddr* a);

// An object's identity as the dumps print it.
unsigned long net_id(const void* p);

#endif
