/*
 * Passes conference events on to the audio application and gathers the sockets of channel 0.
 * Control events come in through ctl_dispatch(), which turns each handled one into a call on app_.
 * The base class offers sockets for watching; those of channel 0 land in sources_ instead, and
 * read_channel() runs the base class's input callback on them when the application's clock asks.
 * What they carry comes back through dat_dispatch().
 */
#include "audio/AConfClient.h"

#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>

#include "audio/AudioApp.h"
#include "conf/Attribute.h"
#include "conf/ConfChnl.h"
#include "conf/ConfUser.h"
#include "conf/Msg.h"
#include "net/NetList.h"
#include "net/Network.h"

AConfClient::AConfClient(Prog* prog, AudioApp* app, XtAppContext context)
    : XtConfClient(prog, context), app_(app)
{
}

int AConfClient::ctl_dispatch(ConfEvent ev, ConfUser* user, Msg* msg)
{
    switch (ev) {
    case CE_LOST:
        app_->message("Conference connection lost.  Restart Lumeno.");
        app_->quit(0);
        break;
    case CE_STARTED:
        app_->start_conference();
        break;
    case CE_ENDED:
        app_->stop_conference();
        break;
    case CE_USER_ADDED:
        if (user)
            app_->add_user(user, msg);
        break;
    case CE_USER_DELETED:
        if (user)
            app_->delete_user(user);
        break;
    case CE_USER_CHANGED:
        if (user)
            app_->change_user(user, msg);
        break;
    case CE_DATA:
        if (user)
            app_->handle_data(user, msg);
        break;
    case CE_MESSAGE: {
        // The message may be missing or carry no text; nothing is shown then.
        const char* text = msg ? msg->find_string(AT_TEXT) : nullptr;
        if (text)
            app_->message(text);
        break;
    }
    default:
        break;
    }
    return 0;
}

int AConfClient::dat_dispatch(int chnl, NetData* data)
{
    if (chnl == 0)
        app_->take_datagrams(data);
    return 0;
}

void AConfClient::connect_done(ConfUser* user, int chnl, int result)
{
    app_->connect_done(user, chnl, result);
}

void AConfClient::send_to(const ConfUser* to, const char* app, Attribute* what)
{
    char who[512];
    to->key(who, sizeof who);
    Msg m(M_DATA);
    m.add(AT_APPNAME, AT_STRING, app, AT_TOUSER, AT_STRING, who, 0);
    m.m_list = av_set(m.m_list, what);
    send_ctl(&m);
}

void AConfClient::monitor_usr_dat_input(Network* net, int fd)
{
    NetList* l = net ? static_cast<NetList*>(net->list) : nullptr;
    ConfProto k = net ? net->protocol() : CP_UDP;
    // A null net leaves l null and so takes this way too: whatever is not a UDP or multicast
    // socket of channel 0 is watched by the toolkit loop.
    if (!l || !l->chnl || l->chnl->c_id != 0 || (k != CP_UDP && k != CP_MULTICAST)) {
        XtConfClient::monitor_usr_dat_input(net, fd);
        return;
    }
    // A descriptor is listed once, or read_channel() would read it twice a frame.
    for (const Source& s : sources_)
        if (s.fd == fd)
            return;
    // The time each datagram came is kept by the kernel, as the jitter
    // buffer wants it, not the time of the frame that reads it.
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on) != 0)
        std::perror("AConfClient::monitor_usr_dat_input: SO_TIMESTAMP");
    sources_.push_back(Source{net, fd});
}

void AConfClient::stop_monitor_input(Network* net, int fd)
{
    for (size_t i = 0; i < sources_.size(); ++i)
        if (sources_[i].fd == fd) {
            sources_.erase(sources_.begin() + static_cast<long>(i));
            break;
        }
    // Called for listed descriptors as well as for those the base class watches itself.
    XtConfClient::stop_monitor_input(net, fd);
}

void AConfClient::read_channel()
{
    // A handler may unwatch a source: each is looked up afresh.
    for (size_t i = 0; i < sources_.size(); ++i)
        usr_dat_input_callback(sources_[i].net, sources_[i].fd);
}
