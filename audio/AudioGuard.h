#ifndef AUDIO_AUDIOGUARD_H
#define AUDIO_AUDIOGUARD_H

#include <cstdio>
#include <set>

#include "audio/AudioPacket.h"
#include "video/KeyShare.h"
#include "video/MediaEnvelope.h"

class AConfClient;
class ConfUser;
class MediaPeer;

// Which peers get this program's audio sealed, and the key exchange with
// them through the manager (KeyShare), in the envelope the video uses,
// for peers that announce ACAPS_PROTECTS. A multicast group is sealed
// only while every audio peer can open it. Toolkit thread only.
class AudioGuard : public KeyShare {
public:
    explicit AudioGuard(AConfClient* client);  // not owned
    ~AudioGuard() override;

    void stop() override;
    // A participant's AT_ACAPS, when it joins or when it changes; receive
    // is the view of its packets.
    void set_peer(ConfUser* user, int acaps, MediaPeer* receive);
    void drop_peer(ConfUser* user);
    // A participant's AT_AMEDIAKEY text; false when it was none we know.
    bool take_text(ConfUser* user, const char* text, MediaPeer* receive);

    // One audio packet to everyone on channel 0, sealed for those who
    // open it; bytes sent as ConfAppl::send_dat.
    int send(unsigned char* packet, int length);
    void debug(FILE* out) const;

private:
    bool group_can_open(const ConfUser* leaving) const override;
    // As an AT_AMEDIAKEY text to the peer's audio program.
    void send_text(const ConfUser* to, const char* text) override;

    AConfClient* audio_client_;
    std::set<const ConfUser*> plain_;  // they hear audio, plain only
    unsigned char sealed_[AUDIO_MAX_PACKET + MEDIA_OVERHEAD];
};

#endif
