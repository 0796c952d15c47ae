#ifndef AUDIO_AUDIOGUARD_H
#define AUDIO_AUDIOGUARD_H

#include <cstdio>
#include <set>

#include "audio/AudioPacket.h"
#include "video/MediaEnvelope.h"

class AConfClient;
class ConfUser;
class MediaPeer;
class MediaSealer;
class Network;

// Which peers get this program's audio sealed, and the key exchange with
// them through the manager, in the envelope the video uses: each
// conference draws a new key, given to each peer that announces
// ACAPS_PROTECTS. Unicast is decided per peer; a multicast group is
// sealed only while every audio peer can open it, and the capable ones
// are told when it goes plain or sealed again. Toolkit thread only.
class AudioGuard {
public:
    explicit AudioGuard(AConfClient* client);  // not owned
    ~AudioGuard();
    AudioGuard(const AudioGuard&) = delete;
    AudioGuard& operator=(const AudioGuard&) = delete;

    // A conference starts: the capability bit to announce, 0 when no key
    // could be drawn.
    int start();
    void stop();
    // A participant's AT_ACAPS, when it joins or when it changes; receive
    // is the view of its packets.
    void set_peer(ConfUser* user, int acaps, MediaPeer* receive);
    void drop_peer(ConfUser* user);
    // A participant's AT_AMEDIAKEY text; false when it was none we know.
    bool take_text(ConfUser* user, const char* text, MediaPeer* receive);
    // Asks a sender for its key again.
    void ask_key(ConfUser* from);

    // One audio packet to everyone on channel 0, sealed for those who
    // open it; bytes sent as ConfAppl::send_dat.
    int send(unsigned char* packet, int length);
    bool seals_for(const ConfUser* user) const;
    void debug(FILE* out) const;

private:
    bool multicast() const;
    void tell(const ConfUser* to);
    void send_text(const ConfUser* to, const char* text);
    void regroup(const ConfUser* leaving, const ConfUser* joined);
    static bool pick(Network* net, void* self);

    AConfClient* client_;
    MediaSealer* sealer_ = nullptr;    // owned, null outside a conference
    std::set<const ConfUser*> peers_;  // they open sealed audio
    std::set<const ConfUser*> plain_;  // they hear audio, plain only
    bool group_sealed_ = true;
    unsigned char sealed_[AUDIO_MAX_PACKET + MEDIA_OVERHEAD];
};

#endif
