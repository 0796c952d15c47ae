#include "audio/AudioGuard.h"

#include <openssl/crypto.h>

#include "audio/AConfClient.h"
#include "audio/AudioApp.h"
#include "conf/Attribute.h"
#include "conf/ConfClient.h"
#include "conf/ConfUser.h"
#include "conf/Msg.h"
#include "net/Network.h"
#include "video/MediaPeer.h"
#include "video/MediaSealer.h"

AudioGuard::AudioGuard(AConfClient* client) : client_(client) {}

AudioGuard::~AudioGuard()
{
    stop();
}

int AudioGuard::start()
{
    stop();
    sealer_ = new MediaSealer();
    if (!sealer_->ok()) {
        delete sealer_;
        sealer_ = nullptr;
        return 0;
    }
    return ACAPS_PROTECTS;
}

void AudioGuard::stop()
{
    delete sealer_;
    sealer_ = nullptr;
    peers_.clear();
    plain_.clear();
    group_sealed_ = true;
}

bool AudioGuard::multicast() const
{
    return client_ && client_->ttl >= 0;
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

void AudioGuard::regroup(const ConfUser* leaving, const ConfUser* joined)
{
    // Only a peer that hears audio and cannot open it keeps a group plain.
    bool all = !multicast() || plain_.empty();
    if (all == group_sealed_) {
        if (joined)
            tell(joined);
        return;
    }
    group_sealed_ = all;
    for (const ConfUser* u : peers_)
        if (u != leaving)
            tell(u);
}

void AudioGuard::tell(const ConfUser* to)
{
    if (!to || !sealer_ || !client_)
        return;
    char key[64] = "";
    sealer_->key_text(key, sizeof key);
    send_text(to, key);
    if (multicast() && !group_sealed_)
        send_text(to, MEDIA_TEXT_PLAIN_FORM);
    OPENSSL_cleanse(key, sizeof key);
}

void AudioGuard::send_text(const ConfUser* to, const char* text)
{
    client_->send_to(to, AppAudioName, av_create(AT_AMEDIAKEY, AT_STRING, text, 0));
}

bool AudioGuard::take_text(ConfUser* user, const char* text, MediaPeer* receive)
{
    if (!user || !text)
        return false;
    MEDIA_KEY_TEXT kind = parse_media_key_text(text, nullptr, nullptr);
    if (kind == MEDIA_TEXT_REQUEST) {
        // Only a peer we seal for is given the key again.
        if (peers_.count(user))
            tell(user);
        return true;
    }
    // A text from a peer we never expected protection from is no reason
    // to refuse its plain audio.
    if (!receive || !peers_.count(user))
        return false;
    return receive->take_text(text) != MEDIA_TEXT_BAD;
}

void AudioGuard::ask_key(ConfUser* from)
{
    if (from && client_ && peers_.count(from))
        send_text(from, MEDIA_TEXT_REQUEST_FORM);
}

bool AudioGuard::seals_for(const ConfUser* user) const
{
    return sealer_ && peers_.count(user) && (!multicast() || group_sealed_);
}

bool AudioGuard::pick(Network* net, void* arg)
{
    AudioGuard* self = static_cast<AudioGuard*>(arg);
    // A multicast group goes out once, through the channel's own end.
    if (!net->client)
        return self->multicast() && self->group_sealed_ && !self->peers_.empty();
    return self->seals_for(static_cast<const ConfUser*>(net->client));
}

int AudioGuard::send(unsigned char* packet, int length)
{
    if (!client_)
        return -1;
    char* plain = reinterpret_cast<char*>(packet);
    if (!sealer_ || peers_.empty() || (multicast() && !group_sealed_))
        return client_->send_dat(0, plain, length);
    int n = sealer_->seal(packet, length, sealed_, sizeof sealed_);
    // A packet that cannot be sealed is not sent: a capable peer would
    // drop it, and a plain one may not hear it alone.
    if (n < 0)
        return -1;
    return client_->send_dat(0, plain, length, reinterpret_cast<char*>(sealed_), n, pick, this);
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
