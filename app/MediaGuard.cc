#include "app/MediaGuard.h"

#include <openssl/crypto.h>

#include "app/ControlCodes.h"
#include "app/Video.h"
#include "conf/Attribute.h"
#include "conf/ConfClient.h"
#include "conf/ConfUser.h"
#include "conf/Msg.h"
#include "net/Network.h"
#include "video/MediaPeer.h"
#include "video/MediaSealer.h"

MediaGuard::MediaGuard(ConfClient* client) : client_(client) {}

MediaGuard::~MediaGuard()
{
    stop();
}

int MediaGuard::start()
{
    stop();
    sealer_ = new MediaSealer();
    if (!sealer_->ok()) {
        delete sealer_;
        sealer_ = nullptr;
        return 0;
    }
    return VCAPS_PROTECTS;
}

void MediaGuard::stop()
{
    delete sealer_;
    sealer_ = nullptr;
    peers_.clear();
    group_sealed_ = true;
}

bool MediaGuard::multicast() const
{
    return client_ && client_->ttl >= 0;
}

void MediaGuard::add_peer(ConfUser* user, int vcaps, MediaPeer* receive)
{
    if (!user || !sealer_)
        return;
    bool capable = (vcaps & VCAPS_PROTECTS) != 0;
    if (capable) {
        peers_.insert(user);
        if (receive)
            receive->expect_protection();
    }
    regroup(nullptr, capable ? user : nullptr);
}

void MediaGuard::drop_peer(ConfUser* user)
{
    if (!sealer_)
        return;
    peers_.erase(user);
    regroup(user, nullptr);
}

void MediaGuard::regroup(const ConfUser* leaving, ConfUser* joined)
{
    bool all = true;
    if (multicast() && client_) {
        for (DListNode* p = client_->usrlist.head; p; p = p->next) {
            const ConfUser* u = static_cast<const ConfUser*>(p);
            if (u != leaving && !peers_.count(u))
                all = false;
        }
    }
    if (all == group_sealed_) {
        if (joined)
            tell(joined);
        return;
    }
    group_sealed_ = all;
    // Every capable peer hears of the change, the new one included.
    for (const ConfUser* u : peers_)
        if (u != leaving)
            tell(u);
}

void MediaGuard::tell(const ConfUser* to)
{
    if (!to || !sealer_ || !client_)
        return;
    char key[64] = "";
    const char* text = MEDIA_TEXT_PLAIN_FORM;
    if (!multicast() || group_sealed_) {
        sealer_->key_text(key, sizeof key);
        text = key;
    }
    send_text(to, text);
    OPENSSL_cleanse(key, sizeof key);
}

void MediaGuard::send_text(const ConfUser* to, const char* text)
{
    char who[512];
    to->key(who, sizeof who);
    Msg m(M_DATA);
    m.add(AT_APPNAME, AT_STRING, AppVideoName, AT_TOUSER, AT_STRING, who, AT_VMEDIAKEY, AT_STRING,
          text, 0);
    client_->send_ctl(&m);
}

bool MediaGuard::take_text(ConfUser* user, const char* text, MediaPeer* receive)
{
    if (!user || !text)
        return false;
    if (parse_media_key_text(text, nullptr, nullptr) == MEDIA_TEXT_REQUEST) {
        // Only a peer we seal for is given the key again.
        if (peers_.count(user))
            tell(user);
        return true;
    }
    // A text from a peer we never expected protection from is no reason
    // to refuse its plain video.
    if (!receive || !peers_.count(user))
        return false;
    return receive->take_text(text) != MEDIA_TEXT_BAD;
}

void MediaGuard::ask_key(ConfUser* from)
{
    if (!from || !client_ || !peers_.count(from))
        return;
    send_text(from, MEDIA_TEXT_REQUEST_FORM);
}

int MediaGuard::overhead() const
{
    if (!sealer_ || peers_.empty() || (multicast() && !group_sealed_))
        return 0;
    return MEDIA_OVERHEAD;
}

bool MediaGuard::seals_for(const ConfUser* user) const
{
    return sealer_ && peers_.count(user) && (!multicast() || group_sealed_);
}

bool MediaGuard::pick(Network* net, void* arg)
{
    MediaGuard* self = static_cast<MediaGuard*>(arg);
    // A multicast group goes out once, through the channel's own end.
    if (!net->client)
        return self->multicast() && self->overhead() > 0;
    return self->seals_for(static_cast<const ConfUser*>(net->client));
}

int MediaGuard::send(unsigned char* packet, int length)
{
    if (!client_)
        return -1;
    char* plain = reinterpret_cast<char*>(packet);
    if (overhead() == 0)
        return client_->send_dat(0, plain, length);
    int n = sealer_->seal(packet, length, sealed_, sizeof sealed_);
    if (n < 0)
        return client_->send_dat(0, plain, length);
    return client_->send_dat(0, plain, length, reinterpret_cast<char*>(sealed_), n, pick, this);
}

void MediaGuard::debug(FILE* out, int indent) const
{
    // The key itself is never shown.
    std::fprintf(out, "%*sMediaGuard::key=%s\n", indent, "", sealer_ ? "(set)" : "(none)");
    std::fprintf(out, "%*sMediaGuard::key_id=%u\n", indent, "",
                 sealer_ ? static_cast<unsigned>(sealer_->key_id()) : 0u);
    std::fprintf(out, "%*sMediaGuard::sealed=%llu\n", indent, "",
                 sealer_ ? static_cast<unsigned long long>(sealer_->sealed()) : 0ull);
    std::fprintf(out, "%*sMediaGuard::group_sealed=%d\n", indent, "", group_sealed_ ? 1 : 0);
    for (const ConfUser* u : peers_) {
        char who[512];
        u->key(who, sizeof who);
        std::fprintf(out, "%*sMediaGuard::seals_for=%s %d\n", indent, "", who,
                     seals_for(u) ? 1 : 0);
    }
}
