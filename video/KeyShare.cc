#include "video/KeyShare.h"

#include <openssl/crypto.h>

#include "conf/ConfClient.h"
#include "conf/ConfUser.h"
#include "net/Network.h"
#include "video/MediaSealer.h"

KeyShare::KeyShare(ConfClient* client, int protects) : client_(client), protects_(protects) {}

KeyShare::~KeyShare()
{
    delete sealer_;
}

int KeyShare::start()
{
    stop();
    sealer_ = new MediaSealer();
    if (!sealer_->ok()) {
        delete sealer_;
        sealer_ = nullptr;
        return 0;
    }
    return protects_;
}

void KeyShare::stop()
{
    delete sealer_;
    sealer_ = nullptr;
    peers_.clear();
    group_sealed_ = true;
}

bool KeyShare::multicast() const
{
    return client_ && client_->ttl >= 0;
}

bool KeyShare::sealing() const
{
    return sealer_ && !peers_.empty() && (!multicast() || group_sealed_);
}

bool KeyShare::seals_for(const ConfUser* user) const
{
    return sealer_ && peers_.count(user) && (!multicast() || group_sealed_);
}

void KeyShare::regroup(const ConfUser* leaving, const ConfUser* joined)
{
    bool all = !multicast() || group_can_open(leaving);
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

void KeyShare::tell(const ConfUser* to)
{
    if (!to || !sealer_ || !client_)
        return;
    char key[64] = "";
    // The key goes even while the group is plain: the video program's
    // stills between two peers are sealed under keys made from it.
    sealer_->key_text(key, sizeof key);
    send_text(to, key);
    if (multicast() && !group_sealed_)
        send_text(to, MEDIA_TEXT_PLAIN_FORM);
    OPENSSL_cleanse(key, sizeof key);
}

bool KeyShare::answer_request(const ConfUser* user, MEDIA_KEY_TEXT kind)
{
    if (kind != MEDIA_TEXT_REQUEST)
        return false;
    // Only a peer we seal for is given the key again.
    if (peers_.count(user))
        tell(user);
    return true;
}

void KeyShare::ask_key(ConfUser* from)
{
    if (from && client_ && peers_.count(from))
        send_text(from, MEDIA_TEXT_REQUEST_FORM);
}

bool KeyShare::pick(Network* net, void* arg)
{
    KeyShare* self = static_cast<KeyShare*>(arg);
    // A multicast group goes out once, through the channel's own end.
    if (!net->client)
        return self->multicast() && self->sealing();
    return self->seals_for(static_cast<const ConfUser*>(net->client));
}
