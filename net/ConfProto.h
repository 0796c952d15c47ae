#ifndef NET_CONFPROTO_H
#define NET_CONFPROTO_H

// The transport kind, as it travels in messages and registry entries.
enum ConfProto {
    CP_NONE = 0,
    CP_TCP = 1,
    CP_UDP = 2,
    CP_MULTICAST = 3,
    CP_UNISTR = 4,
};

#endif
