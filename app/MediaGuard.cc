/*
 * Decides for each peer whether video and stills go out sealed or plain, and hands arriving key
 * texts to the sealers and openers. A peer must pass through add_peer before its key text can
 * count, because take_text, still_form and group_can_open all consult peers_. Video is sealed once
 * per packet and the form is picked per receiver, while still_form seals a still anew for each
 * peer with that peer's sealer from stills_. drop_peer and stop discard those sealers.
 */
#include "app/MediaGuard.h"

#include <openssl/crypto.h>

#include "app/ControlCodes.h"
#include "app/Video.h"
#include "conf/Attribute.h"
#include "conf/ConfClient.h"
#include "conf/ConfUser.h"
#include "conf/Msg.h"
#include "conf/NetData.h"
#include "net/Network.h"
#include "video/MediaPeer.h"
#include "video/MediaSealer.h"
#include "video/StillOpener.h"
#include "video/StillSealer.h"

MediaGuard::MediaGuard(ConfClient* client) : KeyShare(client, VCAPS_PROTECTS) {}

MediaGuard::~MediaGuard()
{
    // Once the base destructor runs, virtual calls no longer reach this class, so its own stop has
    // to run here.
    stop();
}

void MediaGuard::stop()
{
    KeyShare::stop();
    stills_.clear();
    asked_.clear();
}

void MediaGuard::add_peer(ConfUser* user, int vcaps, MediaPeer* receive, StillOpener* stills)
{
    if (!user || !sealer_)
        return;
    bool capable = (vcaps & VCAPS_PROTECTS) != 0;
    if (capable) {
        peers_.insert(user);
        if (receive)
            receive->expect_protection();
        if (stills)
            stills->expect_protection();
    }
    // Needed for an incapable peer too, as its presence makes group_can_open false. That method
    // judges by peers_, so the set is updated first.
    regroup(nullptr, capable ? user : nullptr);
}

void MediaGuard::drop_peer(ConfUser* user)
{
    if (!sealer_)
        return;
    peers_.erase(user);
    stills_.erase(user);
    asked_.erase(user);
    regroup(user, nullptr);
}

bool MediaGuard::group_can_open(const ConfUser* leaving) const
{
    for (DListNode* p = client_->usrlist.head; p; p = p->next) {
        const ConfUser* u = static_cast<const ConfUser*>(p);
        // A leaving user may still be listed after drop_peer took it out of peers_, and must not
        // count. With A in peers_ and B not, the answer is false, but true while B is leaving.
        if (u != leaving && !peers_.count(u))
            return false;
    }
    return true;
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

bool MediaGuard::take_text(ConfUser* user, const char* text, MediaPeer* receive,
                           StillOpener* stills)
{
    if (!user || !text)
        return false;
    unsigned char peer_key[MEDIA_KEY_BYTES];
    MEDIA_KEY_TEXT kind = parse_media_key_text(text, nullptr, peer_key);
    if (answer_request(user, kind))
        return true;
    if (kind == MEDIA_TEXT_KEY && sealer_ && peers_.count(user)) {
        unsigned char to[MEDIA_KEY_BYTES], from[MEDIA_KEY_BYTES];
        if (sealer_->still_keys(peer_key, to, from)) {
            std::unique_ptr<StillSealer>& out = stills_[user];
            if (!out)
                out.reset(new StillSealer());
            // Without an entry, still_form treats the key as not yet come. The reference out dies
            // with the entry and must not be used after this.
            if (!out->set_key(to))
                stills_.erase(user);
            if (stills)
                stills->set_key(from);
        }
        // A plain memset of buffers about to go out of scope could be optimized away.
        OPENSSL_cleanse(to, sizeof to);
        OPENSSL_cleanse(from, sizeof from);
    }
    OPENSSL_cleanse(peer_key, sizeof peer_key);
    // A text from a peer we never expected protection from is no reason
    // to refuse its plain video.
    if (!receive || !peers_.count(user))
        return false;
    return receive->take_text(text) != MEDIA_TEXT_BAD;
}

int MediaGuard::overhead() const
{
    return sealing() ? MEDIA_OVERHEAD : 0;
}

int MediaGuard::send(SendBatch* batch)
{
    if (!client_) {
        batch->clear();
        return -1;
    }
    if (overhead() == 0)
        return client_->send_dat(0, batch);
    // A packet that cannot be sealed goes plain to everyone, as it is.
    for (int i = 0; i < batch->size(); ++i) {
        int n = sealer_->seal(batch->packet(i), batch->length(i), batch->alt(i), batch->alt_room());
        batch->set_alt_length(i, n < 0 ? 0 : n);
    }
    // The callback's argument travels as a void pointer, so it must be converted to the exact type
    // the callback casts it back to; still_form expects a MediaGuard and gets a bare this.
    return client_->send_dat(0, batch, pick, static_cast<KeyShare*>(this));
}

bool MediaGuard::seals_stills_for(const ConfUser* user) const
{
    auto s = stills_.find(user);
    return sealer_ && peers_.count(user) && s != stills_.end() && s->second->ok();
}

// Called by send_dat for each receiver. True with proc and obj untouched sends the plain record,
// true with both replaced sends the sealed one, and false sends this receiver nothing.
bool MediaGuard::still_form(Network* net, void* arg, xdrproc_t* proc, void** obj)
{
    MediaGuard* self = static_cast<MediaGuard*>(arg);
    const ConfUser* user = static_cast<const ConfUser*>(net->client);
    if (!user || !self->sealer_ || !self->peers_.count(user))
        return true;
    auto s = self->stills_.find(user);
    HqPacket* p = self->still_plain_;
    // A record that failed to encode is also withheld from capable peers, but only a missing
    // sealer leads to a request, once until drop_peer or stop clears asked_.
    if (s == self->stills_.end() || !p || !p->buffer) {
        // Its key text went astray: it is asked again, and gets nothing
        // it would have to drop meanwhile.
        if (s == self->stills_.end() && self->asked_.insert(user).second)
            self->send_text(user, MEDIA_TEXT_REQUEST_FORM);
        return false;
    }
    int n = s->second->seal(p->buffer, static_cast<int>(p->length), self->still_.bytes,
                            sizeof self->still_.bytes, &self->still_.counter);
    if (n < 0)
        return false;
    // still_ is refilled for each peer, so what obj points to holds only until the next call.
    self->still_.sealed = true;
    self->still_.length = static_cast<u_int>(n);
    *proc = reinterpret_cast<xdrproc_t>(StillRecord::xdr_convert);
    *obj = &self->still_;
    return true;
}

int MediaGuard::send_still(HqPacket* packet)
{
    if (!client_ || !packet)
        return -1;
    xdrproc_t plain = reinterpret_cast<xdrproc_t>(HqPacket::xdr_convert);
    if (!sealer_ || peers_.empty())
        return client_->send_dat(1, plain, packet);
    // Encoded once; each capable peer gets it sealed under its own key.
    still_plain_ = packet->encode() == 0 ? packet : nullptr;
    int r = client_->send_dat(1, plain, packet, still_form, this);
    // The packet is the caller's, so the pointer must not outlast the send.
    still_plain_ = nullptr;
    return r;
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
        // A peer whose key has not come has no entry and shows as 0 0.
        auto s = stills_.find(u);
        std::fprintf(
            out, "%*sMediaGuard::seals_stills_for=%s %d %llu\n", indent, "", who,
            seals_stills_for(u) ? 1 : 0,
            s != stills_.end() ? static_cast<unsigned long long>(s->second->sealed()) : 0ull);
    }
}
