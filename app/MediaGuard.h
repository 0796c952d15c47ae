#ifndef APP_MEDIAGUARD_H
#define APP_MEDIAGUARD_H

#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "snapshot/StillRecord.h"
#include "video/KeyShare.h"
#include "video/MediaEnvelope.h"
#include "video/VideoPacket.h"

class ConfClient;
class ConfUser;
class MediaPeer;
class Network;
class SendBatch;
class StillOpener;
class StillSealer;

// Which peers get this program's video sealed, and the key exchange
// with them through the manager (KeyShare), for peers that announce
// VCAPS_PROTECTS; a multicast group is sealed only while every peer can
// open it. Stills on channel 1 go sealed to every capable peer,
// multicast or not, each direction under a key made from the two ends'
// video keys. Toolkit thread only.
class MediaGuard : public KeyShare {
public:
    explicit MediaGuard(ConfClient* client);  // not owned
    ~MediaGuard() override;

    void stop() override;
    // A participant joined with its AT_VCAPS; receive and stills are its
    // window's view of its packets and records, null when it has none.
    void add_peer(ConfUser* user, int vcaps, MediaPeer* receive, StillOpener* stills = nullptr);
    void drop_peer(ConfUser* user);
    // A participant's AT_VMEDIAKEY text; false when it was none we know.
    bool take_text(ConfUser* user, const char* text, MediaPeer* receive,
                   StillOpener* stills = nullptr);

    // The batch's video packets to everyone on channel 0, sealed (each
    // once, into its other form) for those who open them; bytes sent as
    // ConfAppl::send_dat. The batch is left empty.
    int send(SendBatch* batch);
    // Bytes each packet must leave for the envelope while anyone is sealed for.
    int overhead() const;
    // One still record to everyone on channel 1: sealed for each capable
    // peer, plain for the others, and not at all to a capable peer whose
    // key has not come yet (it would drop it). As ConfAppl::send_dat.
    int send_still(HqPacket* packet);
    bool seals_stills_for(const ConfUser* user) const;
    void debug(FILE* out, int indent) const;

private:
    bool group_can_open(const ConfUser* leaving) const override;
    // As an AT_VMEDIAKEY text to the peer's video program.
    void send_text(const ConfUser* to, const char* text) override;
    static bool still_form(Network* net, void* self, xdrproc_t* proc, void** obj);

    std::map<const ConfUser*, std::unique_ptr<StillSealer>> stills_;
    std::set<const ConfUser*> asked_;  // for their key, once, by send_still
    HqPacket* still_plain_ = nullptr;  // the record send_still is sending
    StillRecord still_;
};

#endif
