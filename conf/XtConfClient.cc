/*
 * Runs the conference client on Xt's event loop by giving each watched descriptor an input source.
 * Records in x_clbk tie a descriptor to its network, kind and source id; the static callbacks get
 * the client back from the closure pointer, find the record by descriptor and pass it to serve(),
 * which picks the handler. hold_control() removes the sources of the kinds other than user data
 * and later adds them again, while dispatch_input() serves the same records from a poll() of its
 * own. Queued output and the worker descriptor have sources outside x_clbk.
 */
#include "conf/XtConfClient.h"

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <vector>

XtConfClient::XtConfClient(Prog* prog, XtAppContext app) : ConfClient(prog), x_app(app)
{
    // An Xt timeout fires once, so x_period names only the pending one and period_callback() has
    // to arm the next.
    x_period = XtAppAddTimeOut(x_app, PERIOD_MS, period_callback, this);
}

XtConfClient::~XtConfClient()
{
    if (x_period)
        XtRemoveTimeOut(x_period);
    if (x_worker)
        XtRemoveInput(x_worker);
    // Nothing here advances head, so the loop relies on the deletion of a node to unlink it.
    while (x_clbk.head) {
        CLBKNode* rec = static_cast<CLBKNode*>(x_clbk.head);
        if (rec->inputid)
            XtRemoveInput(rec->inputid);
        delete rec;
    }
    // The entries stay in x_out until the walk is over, so forget_watch() must not lead back into
    // output_done(), which erases from this vector.
    for (const Output& o : x_out) {
        o.s->forget_watch();
        XtRemoveInput(o.id);
    }
    x_out.clear();
}

void XtConfClient::want_output(Stream* s, int fd)
{
    // A stream has at most one source: a second request before output_done() changes nothing, not
    // even the descriptor.
    for (const Output& o : x_out)
        if (o.s == s)
            return;
    XtInputId id = XtAppAddInput(x_app, fd, reinterpret_cast<XtPointer>(XtInputWriteMask),
                                 xt_output_callback, this);
    x_out.push_back(Output{s, fd, id});
}

void XtConfClient::output_done(Stream* s, int)
{
    for (size_t i = 0; i < x_out.size(); ++i)
        if (x_out[i].s == s) {
            // The source goes first because its id is lost with the entry.
            XtRemoveInput(x_out[i].id);
            x_out.erase(x_out.begin() + static_cast<long>(i));
            return;
        }
}

void XtConfClient::xt_output_callback(XtPointer client, int* fd, XtInputId* id)
{
    XtConfClient* self = static_cast<XtConfClient*>(client);
    for (const Output& o : self->x_out)
        if (o.fd == *fd && o.id == *id) {
            // The handler may change x_out, so neither the entry nor the loop is used after this
            // call.
            self->output_ready(o.s);
            return;
        }
}

void XtConfClient::period_callback(XtPointer client, XtIntervalId*)
{
    XtConfClient* self = static_cast<XtConfClient*>(client);
    // Renewed first, so the period holds whatever the work does.
    self->x_period = XtAppAddTimeOut(self->x_app, PERIOD_MS, period_callback, self);
    self->periodic();
}

void XtConfClient::watch(Network* net, int fd, FuncType kind)
{
    // One watch per descriptor: the first keeps its network and kind.
    if (fd < 0 || x_clbk.callback_from_fd(fd))
        return;
    XtInputCallbackProc proc = kind == FT_CTL_DAT   ? xt_ctl_dat_input_callback
                               : kind == FT_USR_SVC ? xt_usr_svc_input_callback
                                                    : xt_usr_dat_input_callback;
    // An id of 0 marks a record without a source. A control kind added during a hold starts that
    // way and gets its source when the hold ends.
    XtInputId id =
        held_kind(kind)
            ? 0
            : XtAppAddInput(x_app, fd, reinterpret_cast<XtPointer>(XtInputReadMask), proc, this);
    x_clbk.insert(new CLBKNode(fd, kind, id, net));
}

bool XtConfClient::held_kind(FuncType kind) const
{
    return x_holds > 0 && kind != FT_USR_DAT;
}

void XtConfClient::hold_control(bool on)
{
    int before = x_holds;
    // A release without a matching hold leaves the count at 0.
    x_holds = on ? x_holds + 1 : (x_holds > 0 ? x_holds - 1 : 0);
    // Only a change between zero and non-zero touches the sources: with counts 0, 1, 2, 1, 0 they
    // are removed at the first step and added at the last.
    if ((before > 0) == (x_holds > 0))
        return;
    for (DListNode* n = x_clbk.head; n; n = n->next) {
        CLBKNode* rec = static_cast<CLBKNode*>(n);
        if (rec->functype == FT_USR_DAT)
            continue;
        if (x_holds) {
            XtRemoveInput(rec->inputid);
            rec->inputid = 0;
        } else {
            XtInputCallbackProc proc =
                rec->functype == FT_CTL_DAT ? xt_ctl_dat_input_callback : xt_usr_svc_input_callback;
            rec->inputid = XtAppAddInput(x_app, rec->fd,
                                         reinterpret_cast<XtPointer>(XtInputReadMask), proc, this);
        }
    }
}

void XtConfClient::monitor_ctl_dat_input(Network* net, int fd)
{
    watch(net, fd, FT_CTL_DAT);
}

void XtConfClient::monitor_usr_svc_input(Network* net, int fd)
{
    watch(net, fd, FT_USR_SVC);
}

void XtConfClient::monitor_usr_dat_input(Network* net, int fd)
{
    watch(net, fd, FT_USR_DAT);
}

void XtConfClient::stop_monitor_input(Network*, int fd)
{
    // The descriptor alone is the key, as watch() keeps one record for each.
    CLBKNode* rec = x_clbk.callback_from_fd(fd);
    if (!rec)
        return;
    if (rec->inputid)
        XtRemoveInput(rec->inputid);
    delete rec;
}

bool XtConfClient::monitor_worker_input(int fd)
{
    // x_worker is not cleared once set, so one worker descriptor is accepted in the client's
    // lifetime.
    if (x_worker)
        return false;
    x_worker = XtAppAddInput(x_app, fd, reinterpret_cast<XtPointer>(XtInputReadMask),
                             xt_worker_input_callback, this);
    return true;
}

void XtConfClient::xt_worker_input_callback(XtPointer client, int*, XtInputId*)
{
    static_cast<XtConfClient*>(client)->worker_input();
}

void XtConfClient::serve(CLBKNode* rec)
{
    // The handler may unwatch, and so free, the record: copy it first.
    Network* net = rec->net;
    int fd = rec->fd;
    switch (rec->functype) {
    case FT_CTL_DAT:
        ctl_dat_input_callback(net, fd);
        break;
    case FT_USR_SVC:
        usr_svc_input_callback(net, fd);
        break;
    case FT_USR_DAT:
        usr_dat_input_callback(net, fd);
        break;
    }
}

void XtConfClient::xt_ctl_dat_input_callback(XtPointer client, int* fd, XtInputId*)
{
    XtConfClient* self = static_cast<XtConfClient*>(client);
    if (CLBKNode* rec = self->x_clbk.callback_from_fd(*fd))
        self->serve(rec);
}

void XtConfClient::xt_usr_svc_input_callback(XtPointer client, int* fd, XtInputId* id)
{
    // The kind is read from the record in serve(), so one body does for all three callbacks.
    xt_ctl_dat_input_callback(client, fd, id);
}

void XtConfClient::xt_usr_dat_input_callback(XtPointer client, int* fd, XtInputId* id)
{
    xt_ctl_dat_input_callback(client, fd, id);
}

void XtConfClient::dispatch_input(int fd)
{
    // The poll set is rebuilt on each pass because a handler may add or drop watches or change the
    // hold.
    while (x_clbk.head) {
        std::vector<pollfd> fds;
        fds.push_back({fd, POLLOUT, 0});
        for (DListNode* n = x_clbk.head; n; n = n->next)
            if (!held_kind(static_cast<CLBKNode*>(n)->functype))
                fds.push_back({static_cast<CLBKNode*>(n)->fd, POLLIN, 0});
        int r = poll(fds.data(), fds.size(), -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            std::perror("dispatch_input: poll");
            return;
        }
        // An error on the descriptor ends the wait too: the send will say so.
        if (fds[0].revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL))
            return;
        // Entry 0 is the descriptor being waited for. After one handler has run, the other results
        // may be stale, so the loop polls again.
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (CLBKNode* rec = x_clbk.callback_from_fd(fds[i].fd))
                serve(rec);
            break;
        }
    }
}

int XtConfClient::ctl_dispatch(ConfEvent, ConfUser*, Msg*)
{
    return 0;
}

int XtConfClient::dat_dispatch(int, NetData*)
{
    return 0;
}
