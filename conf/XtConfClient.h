#ifndef CONF_XTCONFCLIENT_H
#define CONF_XTCONFCLIENT_H

#include <X11/Intrinsic.h>

#include <vector>

#include "conf/CLBKList.h"
#include "conf/ConfClient.h"

// The conference client on the toolkit loop: every descriptor the client
// wants watched is a toolkit input source, and periodic() runs on a
// toolkit timer. Everything runs on the toolkit's thread.
class XtConfClient : public ConfClient {
public:
    XtConfClient(Prog* prog, XtAppContext app);
    ~XtConfClient() override;

    void monitor_ctl_dat_input(Network* net, int fd) override;
    void monitor_usr_svc_input(Network* net, int fd) override;
    void monitor_usr_dat_input(Network* net, int fd) override;
    void stop_monitor_input(Network* net, int fd) override;
    bool monitor_worker_input(int fd) override;
    // Waits until fd is writable while the watched descriptors are
    // served, at most one per pass; any handler may run meanwhile.
    void dispatch_input(int fd) override;

    // Queued output goes out when the toolkit finds the socket writable.
    void want_output(Stream* s, int fd) override;
    void output_done(Stream* s, int fd) override;

    // While held (counted), the manager's messages and new connections
    // wait: a handler that opens a modal dialog is not entered again,
    // while data from the participants goes on being served.
    void hold_control(bool on);

    int ctl_dispatch(ConfEvent ev, ConfUser* user, Msg* msg) override;
    int dat_dispatch(int chnl, NetData* data) override;

    XtAppContext x_app;
    CLBKList x_clbk;
    // Streams whose queued output waits for their socket to be writable.
    struct Output {
        Stream* s;
        int fd;
        XtInputId id;
    };
    std::vector<Output> x_out;

private:
    void watch(Network* net, int fd, FuncType kind);
    void serve(CLBKNode* rec);
    static void xt_ctl_dat_input_callback(XtPointer client, int* fd, XtInputId* id);
    static void xt_usr_svc_input_callback(XtPointer client, int* fd, XtInputId* id);
    static void xt_usr_dat_input_callback(XtPointer client, int* fd, XtInputId* id);
    static void period_callback(XtPointer client, XtIntervalId* id);
    static void xt_output_callback(XtPointer client, int* fd, XtInputId* id);
    static void xt_worker_input_callback(XtPointer client, int* fd, XtInputId* id);

    // Whether fd's kind waits while the control is held.
    bool held_kind(FuncType kind) const;

    int x_holds = 0;
    XtIntervalId x_period = 0;
    XtInputId x_worker = 0;
};

#endif
