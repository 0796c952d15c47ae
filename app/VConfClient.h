#ifndef APP_VCONFCLIENT_H
#define APP_VCONFCLIENT_H

#include "conf/NetData.h"
#include "conf/XtConfClient.h"

class Video;

// The video application's conference client: every conference event and
// every channel's data go to the application object's handlers.
class VConfClient : public XtConfClient {
public:
    VConfClient(Prog* prog, Video* video);
    ~VConfClient() override;

    int ctl_dispatch(ConfEvent ev, ConfUser* user, Msg* msg) override;
    int dat_dispatch(int chnl, NetData* data) override;
    void connect_done(ConfUser* user, int chnl, int result) override;
    void registry_state(int reach, int given_back) override;
    void publish_refused(int chnl) override;

    // Asks the registry now, and says so when it cannot be had.
    void check_registry();
    // What keeps the registry away and how to mend it, as last seen; ""
    // while it answers.
    const char* registry_trouble() const;

    Video* video;
    // Channel 0's datagrams, read in batches into room made once.
    NetBatch video_batch;

private:
    bool shown_trouble = false;
    int last_reach = 1;  // REG_UP
};

#endif
