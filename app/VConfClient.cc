/*
 * Turns what the conference layer reports into calls on the Video object and its windows. Control
 * events pass through ctl_dispatch, where joining and adding a user first wait for a limit
 * decision that arrives in a callback. Incoming data passes through dat_dispatch: channel 0
 * carries video datagrams that each window's media state must accept before they are shown,
 * channel 1 carries records of stills. The registry methods share last_reach and shown_trouble,
 * which decide what the status line says and when it is cleared.
 */
#include "app/VConfClient.h"

#include "app/MediaGuard.h"
#include "app/NoVideoWatch.h"
#include "app/Video.h"
#include "conf/Attribute.h"
#include "conf/ConfUser.h"
#include "conf/Hlist.h"
#include "conf/Msg.h"
#include "conf/NetData.h"
#include "conf/Registry.h"
#include "snapshot/HqReassembly.h"
#include "snapshot/StillRecord.h"
#include "video/VideoPacket.h"
#include "video/VideoWin.h"

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

const char* const kTooManyUsers =
    "Your System Administrator has limited the\nnumber of Video Conferencing users on your\n"
    "network.  Video Conferencing is not\navailable at this time.";

const char* const kNoBinder =
    "No RPC binder (rpcbind) runs on this host: other participants\ncannot find this "
    "one's video until it runs. Start it as root\nwith \"rpcbind -w -r\".";
const char* const kNoRegistry =
    "Unable to start Lumeno Zuvazove_voz.  Check the Lumeno installation.\nStart it with "
    "\"Zuvazove_voz\" while rpcbind runs.";

// Each name is cut to 200 bytes, so with less than 200 bytes of fixed text the result stays well
// inside the 1024-byte buffer.
std::string domain_text(const char* host, const char* name)
{
    char buf[1024];
    std::snprintf(buf, sizeof buf,
                  "Your System Administrator has restricted any\nVideo Conferencing to the "
                  "domain of %.200s\nor to use IP addressing directly.  Unable to\nconnect to "
                  "%.200s.",
                  host, name);
    return buf;
}

// The monotonic clock does not jump when the time of day is set. 12 s and 345678901 ns give 12345.
uint64_t now_ms()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

// Gives an empty string when the user, its host list or the host name is null, so the result can
// go straight into a %s.
const char* primary_host(ConfUser* user)
{
    return user && user->u_hosts && user->u_hosts->h_host ? user->u_hosts->h_host : "";
}

}  // namespace

// The base class takes the application context from v here, so v must have created it already.
VConfClient::VConfClient(Prog* prog, Video* v)
    : XtConfClient(prog, v->app_context), video(v), video_batch(32, VIDEO_MAX_PACKET)
{
}

VConfClient::~VConfClient() = default;

int VConfClient::ctl_dispatch(ConfEvent ev, ConfUser* user, Msg* msg)
{
    // The handlers for these events use the user without a check of their own, so an event without
    // one ends here. CE_DATA_LOST is not among them, because its text copes with a null user.
    switch (ev) {
    case CE_CHNL_CONNECTED:
    case CE_CHNL_FAILED:
    case CE_DATA:
    case CE_USER_ADDED:
    case CE_USER_DELETED:
    case CE_USER_CHANGED:
        if (!user)
            return 0;
        break;
    default:
        break;
    }
    switch (ev) {
    case CE_LOST:
        video->message(APP_STATUS, "Conference connection lost.  Restart Lumeno.", 0);
        std::exit(0);
        break;
    case CE_STARTED: {
        Video* v = video;
        // Only an answer of 0 joins the conference. Any other ends the program, since
        // Video::message exits after an APP_FATAL text.
        limit_proc_then("LumenoVideo", 0, [v](int limited) {
            if (limited == 0)
                v->start_conference();
            else
                v->message(APP_FATAL, kTooManyUsers, 0);
        });
        break;
    }
    case CE_ENDED:
        video->stop_conference();
        break;
    case CE_CHNL_CONNECTED:
        video->handle_channel_connected(user, msg);
        break;
    case CE_CHNL_FAILED:
        video->handle_channel_failed(user, msg);
        break;
    case CE_MESSAGE: {
        const char* text = msg ? msg->find_string(AT_TEXT) : nullptr;
        video->message(APP_STATUS, text ? text : "", 0);
        break;
    }
    case CE_DATA:
        video->handle_conf_data(user, msg);
        break;
    case CE_USER_ADDED: {
        // The key and a copy of the message are taken now, because the callback may run after this
        // call has returned.
        char k[512];
        std::string who = user->key(k, sizeof k);
        std::shared_ptr<Msg> copy = std::make_shared<Msg>(msg);
        limit_domain_then("LumenoVideo", primary_host(user), [this, user, who, copy](int limited) {
            // The decision may come after the user was let go.
            char now[512];
            // The pointer is looked up before it is used, as the user may be deleted by then. The
            // key is compared too, since a new user could have been given the same address.
            if (!usrlist.is_member(user) || who != user->key(now, sizeof now))
                return;
            if (limited == 0) {
                video->add_user(user, copy.get());
                return;
            }
            // The text is made first: the reject deletes the user.
            std::string text = domain_text(primary_host(user), user->u_name ? user->u_name : "");
            reject(user, 0);
            video->message(APP_ERROR, text.c_str(), 0);
        });
        break;
    }
    case CE_USER_DELETED:
        video->delete_user(user, msg);
        break;
    case CE_USER_CHANGED:
        video->change_user(user, msg);
        break;
    case CE_DATA_LOST: {
        // A still cut off with its connection can never be finished; the
        // pause it holds goes with it.
        VideoWin* w = video_win_of(user);
        if (w && w->reassembly)
            w->reassembly->drop();
        char buf[600];
        std::snprintf(buf, sizeof buf,
                      "Lost the high-quality snap network connection to %.200s@%.200s",
                      user && user->u_login ? user->u_login : "", primary_host(user));
        video->message(APP_STATUS, buf, 0);
        break;
    }
    default:
        break;
    }
    return 0;
}

// Video chains the channels from here: a result of 0 on channel 0 starts channel 1, while a
// failure on channel 0 removes the user's window.
void VConfClient::connect_done(ConfUser* user, int chnl, int result)
{
    video->connect_done(user, chnl, result);
}

void VConfClient::registry_state(int reach, int)
{
    // Said once when it breaks, and taken back when it mends.
    last_reach = reach;
    if (reach != REG_UP)
        video->message(APP_STATUS, registry_trouble(), 0);
    else if (shown_trouble)
        video->message(APP_STATUS, "", 0);
    shown_trouble = reach != REG_UP;
}

void VConfClient::check_registry()
{
    int reach = registry_reach(&local_addr, 500);
    if (reach != REG_UP)
        registry_state(reach, 0);
}

const char* VConfClient::registry_trouble() const
{
    return last_reach == REG_NO_BINDER ? kNoBinder : last_reach == REG_MISSING ? kNoRegistry : "";
}

// This ends the program: channel_lost reports with APP_FATAL.
void VConfClient::publish_refused(int chnl)
{
    video->channel_lost(chnl);
}

int VConfClient::dat_dispatch(int chnl, NetData* data)
{
    if (chnl == 0) {
        // One batch a callback: when it comes back full the toolkit's loop
        // calls again at once, after its due timers and X events, so a busy
        // socket holds up neither the capture tick nor the screen.
        if (data->recv(&video_batch) < 1)
            return 0;
        for (int i = 0; i < video_batch.size(); ++i) {
            ConfUser* who = video_batch.who(i);
            VideoWin* w = video_win_of(who);
            if (!w)
                continue;
            // Noted before the packet is checked, so even a refused datagram counts as a sign of
            // life from its sender.
            if (video->no_video)
                video->no_video->heard(w);
            unsigned char* buf = video_batch.data(i);
            int n = video_batch.length(i);
            // A sealed packet opens into a buffer of its own; a datagram
            // its sender's protection refuses is counted there and dropped.
            unsigned char opened[VIDEO_MAX_PACKET];
            unsigned char* packet = nullptr;
            int length = 0;
            if (w->media.accept(buf, n, opened, sizeof opened, &packet, &length))
                w->handle_video_packet(packet, length);
            else if (video->media && w->media.key_wanted(now_ms()))
                video->media->ask_key(who);
            // Counts the bytes as they were read, envelope included, for refused datagrams too;
            // those without a window were skipped above.
            video->note_received(n);
        }
    } else if (chnl == 1) {
        // Every record is read and freed, shown or not, so the stream
        // never stays readable.
        for (;;) {
            StillRecord record;
            ConfUser* who = nullptr;
            int r = data->recvfrom(
                reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(StillRecord::xdr_convert)),
                &record, &who);
            VideoWin* w = video_win_of(who);
            // A result of 0 still hands its record over and then ends the loop below; a negative
            // one hands over nothing.
            if (r >= 0 && w)
                w->handle_still_record(&record);
            // The window has the record only during its call, so whatever it keeps must be taken
            // by then.
            record.packet.xdr_free();
            if (r < 1 || !w)
                break;
        }
    }
    return 0;
}
