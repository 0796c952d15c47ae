#include "audio/AudioGuard.h"

#include "audio/AConfClient.h"
#include "audio/AudioApp.h"
#include "conf/Attribute.h"
#include "conf/ConfClient.h"
#include "conf/ConfUser.h"
#include "conf/Msg.h"
#include "video/MediaPeer.h"
#include "video/MediaSealer.h"

AudioGuard::AudioGuard(AConfClient* client)
    : KeyShare(client, ACAPS_PROTECTS), audio_client_(client)
{
}

AudioGuard::~AudioGuard()
{
    stop();
}

void AudioGuard::stop()
{
    KeyShare::stop();
    plain_.clear();
}

void AudioGuard::set_peer(ConfUser* user, int acaps, MediaPeer* receive)
{
    if (!user || !sealer_)
        return;
    bool capable = (acaps & ACAPS_PROTECTS) != 0;
    // A peer once capable stays so: its key text may already be here.
    if (peers_.count(user))
        return;
    if (capable) {
        plain_.erase(user);
        peers_.insert(user);
        if (receive)
            receive->expect_protection();
    } else if (acaps != 0) {
        plain_.insert(user);
    }
    regroup(nullptr, capable ? user : nullptr);
}

void AudioGuard::drop_peer(ConfUser* user)
{
    if (!sealer_)
        return;
    peers_.erase(user);
    plain_.erase(user);
    regroup(user, nullptr);
}

bool AudioGuard::group_can_open(const ConfUser*) const
{
    // Only a peer that hears audio and cannot open it keeps a group plain.
    return plain_.empty();
}

void AudioGuard::send_text(const ConfUser* to, const char* text)
{
    audio_client_->send_to(to, AppAudioName, av_create(AT_AMEDIAKEY, AT_STRING, text, 0));
}

bool AudioGuard::take_text(ConfUser* user, const char* text, MediaPeer* receive)
{
    if (!user || !text)
        return false;
    if (answer_request(user, parse_media_key_text(text, nullptr, nullptr)))
        return true;
    // A text from a peer we never expected protection from is no reason
    // to refuse its plain audio.
    if (!receive || !peers_.count(user))
        return false;
    return receive->take_text(text) != MEDIA_TEXT_BAD;
}

int AudioGuard::send(unsigned char* packet, int length)
{
    if (!client_)
        return -1;
    char* plain = reinterpret_cast<char*>(packet);
    if (!sealing())
        return client_->send_dat(0, plain, length);
    int n = sealer_->seal(packet, length, sealed_, sizeof sealed_);
    // A packet that cannot be sealed is not sent: a capable peer would
    // drop it, and a plain one may not hear it alone.
    if (n < 0)
        return -1;
    return client_->send_dat(0, plain, length, reinterpret_cast<char*>(sealed_), n, pick,
                             static_cast<KeyShare*>(this));
}

void AudioGuard::debug(FILE* out) const
{
    // The key itself is never shown.
    std::fprintf(out, "AudioGuard::key=%s\n", sealer_ ? "(set)" : "(none)");
    std::fprintf(out, "AudioGuard::sealed=%llu\n",
                 sealer_ ? static_cast<unsigned long long>(sealer_->sealed()) : 0ull);
    std::fprintf(out, "AudioGuard::group_sealed=%d\n", group_sealed_ ? 1 : 0);
    for (const ConfUser* u : peers_) {
        char who[512];
        u->key(who, sizeof who);
        std::fprintf(out, "AudioGuard::seals_for=%s %d\n", who, seals_for(u) ? 1 : 0);
    }
}
