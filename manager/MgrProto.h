#ifndef MANAGER_MGRPROTO_H
#define MANAGER_MGRPROTO_H

// Messages between conference managers and from the command line to a
// manager (see PROTOCOL.md). They use the ids of the control messages'
// attribute lists, in ranges the applications never send.

enum {
    MM_HELLO = 300,
    MM_JOIN = 301,
    MM_READY = 302,
    MM_ADDUSER = 303,
    MM_ROUTE = 304,
    MM_DELIVER = 305,
    MM_DELUSER = 306,
    MM_END = 307,
    MM_LEAVE = 308,
    MM_CAPS = 309,
    MA_COMMAND = 400,
    MA_REPLY = 401,
};

enum {
    AT_MM_INNER = 1800,    // L: an application's message, routed
    AT_MM_ARG = 1801,      // S: one command-line word, repeated in order
    AT_MM_STATUS = 1802,   // I: a command's exit status
    AT_MM_MGRADDR = 1803,  // S: a manager's TCP address, "host/port"
};

#endif
