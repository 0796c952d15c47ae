#ifndef VIDEO_KEYSHARE_H
#define VIDEO_KEYSHARE_H

#include <set>

#include "video/MediaEnvelope.h"

class ConfClient;
class ConfUser;
class MediaSealer;
class Network;

// What the video and the audio program share in sealing their media:
// each conference draws a new key, given through the manager to each
// peer that announces it can open sealed media. Unicast is decided per
// peer; a multicast group is sealed only while the program's rule says
// every listener can open it, and the capable peers are told when it
// goes plain or sealed again. The program says how its texts travel and
// what its group rule is. Toolkit thread only.
class KeyShare {
public:
    // protects: the capability bit the program announces.
    KeyShare(ConfClient* client, int protects);  // not owned
    virtual ~KeyShare();
    KeyShare(const KeyShare&) = delete;
    KeyShare& operator=(const KeyShare&) = delete;

    // A conference starts: the capability bit to announce, 0 when no key
    // could be drawn.
    int start();
    virtual void stop();
    // Asks a sender for its key again.
    void ask_key(ConfUser* from);
    bool seals_for(const ConfUser* user) const;

protected:
    bool multicast() const;
    // Media goes out sealed to someone.
    bool sealing() const;
    // (multicast) Whether everyone hearing the group can open it, the
    // one leaving not counted.
    virtual bool group_can_open(const ConfUser* leaving) const = 0;
    // One key text to one peer's program, through the manager.
    virtual void send_text(const ConfUser* to, const char* text) = 0;
    // A peer joined (joined) or left (leaving): the group's form, and
    // who hears of it.
    void regroup(const ConfUser* leaving, const ConfUser* joined);
    // The key, and whether the group goes plain.
    void tell(const ConfUser* to);
    // A peer's request for the key is answered when we seal for it;
    // true when the text was a request.
    bool answer_request(const ConfUser* user, MEDIA_KEY_TEXT kind);
    // The send_dat choice of who gets the sealed copy.
    static bool pick(Network* net, void* self);

    ConfClient* client_;
    MediaSealer* sealer_ = nullptr;    // owned, null outside a conference
    std::set<const ConfUser*> peers_;  // they open sealed media
    bool group_sealed_ = true;

private:
    int protects_;
};

#endif
