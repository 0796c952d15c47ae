/*
 * Tracks for each window how long it has waited for video, shows one message when the wait grows
 * too long and clears it once something arrives. check does the timing, and text picks the likely
 * cause from the network of channel 0. State is keyed by window address, so forget must run when a
 * window goes, or a later window at that address would inherit it.
 */
#include "app/NoVideoWatch.h"

#include <netinet/in.h>

#include <cstdio>

#include "app/Video.h"
#include "conf/ConfChnl.h"
#include "conf/ConfClient.h"
#include "net/IPaddr.h"
#include "net/Multicast.h"
#include "net/NetList.h"
#include "video/VideoWin.h"
#include "video/VideoWinList.h"
#include "video/Viewer.h"

namespace {

// The group's send socket sits on loopback when the host has no other
// interface that carries multicast; loopback delivers none of it to the
// others.
bool multicast_on_loopback_only(Network* svc)
{
    Multicast* m = dynamic_cast<Multicast*>(svc);
    IPaddr* a = m ? dynamic_cast<IPaddr*>(m->rcvaddr()) : nullptr;
    return a && a->iaddr() && (ntohl(a->iaddr()->sin_addr.s_addr) >> 24) == 127;
}

}  // namespace

std::string NoVideoWatch::text(const char* name) const
{
    ConfClient* c = video->conf_client;
    ConfChnl* ch = c ? c->chnlist.find(0) : nullptr;
    Network* svc = ch && ch->c_netlist ? static_cast<Network*>(ch->c_netlist->head) : nullptr;
    const char* why;
    // Tested first, since such a network is a Multicast too and would match the next case.
    if (multicast_on_loopback_only(svc))
        why =
            "this host has multicast on loopback only, which\n"
            "reaches no one. Call without multicast, or on a network.";
    else if (dynamic_cast<Multicast*>(svc))
        why =
            "the network may not carry multicast between you.\n"
            "Call without multicast.";
    else
        why = "a firewall or the network may drop its packets.";
    char buf[600];
    std::snprintf(buf, sizeof buf, "No video arrives from %.200s: %s", name ? name : "", why);
    return buf;
}

void NoVideoWatch::check(uint64_t now_ms)
{
    if (!video->video_list)
        return;
    for (DListNode* n = video->video_list->head; n; n = n->next) {
        VideoWin* w = static_cast<VideoWin*>(n);
        Watch& s = watched[w];
        if (s.heard || w->frames > 0) {
            // Only a text shown from here is cleared, so other messages stay.
            if (s.said && w->viewer)
                w->viewer->show_message("", 0);
            s.said = false;
            continue;
        }
        // The wait counts only while video is expected.
        if (!s.since || !w->receiving || w->paused || !w->viewer) {
            s.since = now_ms;
            continue;
        }
        // With since at 10000 and silent_ms at 6000, a check at 15500 stays quiet and one at 16000
        // speaks.
        if (s.said || now_ms - s.since < static_cast<uint64_t>(silent_ms))
            continue;
        s.said = true;
        w->viewer->show_message(text(w->get_username()).c_str(), 0);
    }
}
