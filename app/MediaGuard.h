#ifndef APP_MEDIAGUARD_H
#define APP_MEDIAGUARD_H

#include <cstdio>
#include <set>

#include "video/MediaEnvelope.h"
#include "video/VideoPacket.h"

class ConfClient;
class ConfUser;
class MediaPeer;
class MediaSealer;
class Network;

// Which peers get this program's video sealed, and the key exchange
// with them through the manager: each conference draws a new key, given
// to each peer that announces VCAPS_PROTECTS. Unicast is decided per
// peer; a multicast group is sealed only while every peer can open it,
// and the capable ones are told when it goes plain or sealed again.
// Toolkit thread only.
class MediaGuard {
public:
    explicit MediaGuard(ConfClient* client);  // not owned
    ~MediaGuard();
    MediaGuard(const MediaGuard&) = delete;
    MediaGuard& operator=(const MediaGuard&) = delete;

    // A conference starts: the capability bit to announce, 0 when no key
    // could be drawn.
    int start();
    void stop();
    // A participant joined with its AT_VCAPS; receive is its window's
    // view of its packets, null when it has no window.
    void add_peer(ConfUser* user, int vcaps, MediaPeer* receive);
    void drop_peer(ConfUser* user);
    // A participant's AT_VMEDIAKEY text; false when it was none we know.
    bool take_text(ConfUser* user, const char* text, MediaPeer* receive);
    // Asks a sender for its key again.
    void ask_key(ConfUser* from);

    // One video packet to everyone on channel 0, sealed for those who
    // open it; bytes sent as ConfAppl::send_dat.
    int send(unsigned char* packet, int length);
    // Bytes each packet must leave for the envelope while anyone is sealed for.
    int overhead() const;
    bool seals_for(const ConfUser* user) const;
    void debug(FILE* out, int indent) const;

private:
    bool multicast() const;
    void tell(const ConfUser* to);
    // One AT_VMEDIAKEY text to one peer's video program, through the manager.
    void send_text(const ConfUser* to, const char* text);
    void regroup(const ConfUser* leaving, ConfUser* joined);
    static bool pick(Network* net, void* self);

    ConfClient* client_;
    MediaSealer* sealer_ = nullptr;  // owned, null outside a conference
    std::set<const ConfUser*> peers_;
    bool group_sealed_ = true;
    unsigned char sealed_[VIDEO_MAX_PACKET + MEDIA_OVERHEAD];
};

#endif
