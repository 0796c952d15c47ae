#ifndef AUDIO_ACONFCLIENT_H
#define AUDIO_ACONFCLIENT_H

#include <vector>

#include "conf/XtConfClient.h"

class AudioApp;
struct Attribute;

// The audio application's conference client: events and channel 0's
// datagrams go to the application object.
class AConfClient : public XtConfClient {
public:
    AConfClient(Prog* prog, AudioApp* app, XtAppContext context);

    int ctl_dispatch(ConfEvent ev, ConfUser* user, Msg* msg) override;
    int dat_dispatch(int chnl, NetData* data) override;
    void connect_done(ConfUser* user, int chnl, int result) override;
    // One attribute (adopted) to a participant's program app, through
    // the manager.
    void send_to(const ConfUser* to, const char* app, Attribute* what);

    // Channel 0's datagrams are not watched: they are read on the frame
    // clock, all that came since the last frame in one go.
    void monitor_usr_dat_input(Network* net, int fd) override;
    void stop_monitor_input(Network* net, int fd) override;
    void read_channel();

private:
    struct Source {
        Network* net;
        int fd;
    };
    AudioApp* app_;
    std::vector<Source> sources_;
};

#endif
