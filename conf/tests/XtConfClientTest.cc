#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "conf/Prog.h"
#include "conf/XtConfClient.h"
#include "net/UNaddr.h"
#include "net/UniStr.h"

namespace {

// Records which handler ran with which network, and can drain a socket
// from inside a handler.
class Recorder : public XtConfClient {
public:
    Recorder(XtAppContext app) : XtConfClient(&prog, app) {}
    int ctl_dat_input_callback(Network* net, int fd) override { return hit('c', net, fd); }
    int usr_svc_input_callback(Network* net, int fd) override { return hit('s', net, fd); }
    int usr_dat_input_callback(Network* net, int fd) override { return hit('d', net, fd); }

    struct Hit {
        char kind;
        Network* net;
        int fd;
    };
    std::vector<Hit> hits;
    int drain_fd = -1;  // emptied from inside the handler

private:
    int hit(char kind, Network* net, int fd)
    {
        hits.push_back({kind, net, fd});
        char buf[256];
        while (read(fd, buf, sizeof buf) > 0) {
        }
        if (drain_fd >= 0)
            while (read(drain_fd, buf, sizeof buf) > 0) {
            }
        return 0;
    }
    static Prog prog;
};
Prog Recorder::prog("Lumeno Video", "2.0.1", 1, "lumenovid", 5);

class XtBinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        XtToolkitInitialize();
        app = XtCreateApplicationContext();
        ASSERT_EQ(pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
        client = new Recorder(app);
    }
    void TearDown() override
    {
        delete client;
        XtDestroyApplicationContext(app);
        close(p[0]);
        close(p[1]);
    }
    // Serves toolkit input for a little while.
    void pump(int ms = 100)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end)
            while (XtAppPending(app) & XtIMAlternateInput)
                XtAppProcessEvent(app, XtIMAlternateInput);
    }
    XtAppContext app = nullptr;
    Recorder* client = nullptr;
    int p[2] = {-1, -1};
    Network* const first = reinterpret_cast<Network*>(0x1000);
    Network* const second = reinterpret_cast<Network*>(0x2000);
};

TEST_F(XtBinding, OneWatchPerDescriptorBoundToTheFirstNetwork)
{
    client->monitor_usr_dat_input(first, p[0]);
    client->monitor_ctl_dat_input(second, p[0]);
    EXPECT_EQ(client->x_clbk.num_nodes(), 1);
    ASSERT_EQ(write(p[1], "x", 1), 1);
    pump();
    ASSERT_EQ(client->hits.size(), 1u);
    EXPECT_EQ(client->hits[0].kind, 'd');
    EXPECT_EQ(client->hits[0].net, first);
    EXPECT_EQ(client->hits[0].fd, p[0]);

    client->stop_monitor_input(nullptr, p[0]);
    client->stop_monitor_input(nullptr, p[0]);  // not watched: nothing
    client->stop_monitor_input(nullptr, 12345);
    EXPECT_EQ(client->x_clbk.num_nodes(), 0);
    ASSERT_EQ(write(p[1], "x", 1), 1);
    pump();
    EXPECT_EQ(client->hits.size(), 1u) << "an unwatched descriptor was still served";
}

TEST_F(XtBinding, NestedWaitServesInputUntilWritable)
{
    // Nothing watched: back at once, even on a descriptor never writable.
    client->dispatch_input(p[0]);
    EXPECT_TRUE(client->hits.empty());

    int s[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, s), 0);
    char fill[4096] = {0};
    while (write(s[0], fill, sizeof fill) > 0) {
    }
    // A control message arrives while the send waits; its handler frees
    // room on the socket, which ends the wait.
    client->monitor_ctl_dat_input(first, p[0]);
    client->drain_fd = s[1];
    ASSERT_EQ(write(p[1], "m", 1), 1);
    client->dispatch_input(s[0]);
    ASSERT_EQ(client->hits.size(), 1u);
    EXPECT_EQ(client->hits[0].kind, 'c');
    close(s[0]);
    close(s[1]);
}

// While held, the manager's messages and new connections wait, data goes
// on; one release per hold brings them
// back, and a watch made while held starts held.
TEST_F(XtBinding, AHoldLetsOnlyDataThroughUntilReleased)
{
    int q[2], r[2];
    ASSERT_EQ(pipe2(q, O_NONBLOCK | O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(r, O_NONBLOCK | O_CLOEXEC), 0);
    client->monitor_ctl_dat_input(first, p[0]);
    client->monitor_usr_dat_input(second, q[0]);
    client->hold_control(true);
    client->hold_control(true);
    client->monitor_usr_svc_input(first, r[0]);
    for (int fd : {p[1], q[1], r[1]})
        ASSERT_EQ(write(fd, "x", 1), 1);
    pump();
    ASSERT_EQ(client->hits.size(), 1u);
    EXPECT_EQ(client->hits[0].kind, 'd');
    client->hold_control(false);
    pump();
    EXPECT_EQ(client->hits.size(), 1u) << "released before the last hold ended";
    client->hold_control(false);
    client->hold_control(false);  // one too many: nothing
    pump();
    std::string kinds;
    for (const auto& h : client->hits)
        kinds += h.kind;
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, "cds");
    for (int fd : {q[0], q[1], r[0], r[1]})
        close(fd);
}

TEST_F(XtBinding, EveryEventIsAcceptedAndIgnored)
{
    for (int ev : {0, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26})
        EXPECT_EQ(client->XtConfClient::ctl_dispatch(static_cast<ConfEvent>(ev), nullptr, nullptr),
                  0);
    EXPECT_EQ(client->XtConfClient::dat_dispatch(0, nullptr), 0);
}

// A send the socket cannot take at once is queued and goes out as the
// toolkit finds the socket writable, while the reader takes its time; the
// watch ends with the queue, and a stream destroyed mid-queue takes its
// watch along.
TEST_F(XtBinding, QueuedOutputGoesOutWhenTheSocketIsWritable)
{
    for (bool finish : {true, false}) {
        SCOPED_TRACE(finish ? "drained" : "destroyed with output queued");
        int s[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, s), 0);
        UniStr* out = new UniStr;
        out->fd = s[0];
        out->connected = 1;
        out->u_sndaddr = new UNaddr("/nowhere");
        out->queue_output(1u << 20, client);
        std::vector<char> data(300000, 'q');
        ASSERT_EQ(out->send(data.data(), static_cast<int>(data.size())),
                  static_cast<int>(data.size()));
        ASSERT_GT(out->pending(), 0u);
        EXPECT_EQ(client->x_out.size(), 1u);
        size_t got = 0;
        char buf[8192];
        for (int i = 0; finish && i < 10000 && got < data.size(); ++i) {
            ssize_t n = read(s[1], buf, sizeof buf);
            if (n > 0)
                got += static_cast<size_t>(n);
            pump(1);
        }
        if (finish) {
            EXPECT_EQ(got, data.size());
            EXPECT_EQ(out->pending(), 0u);
        }
        EXPECT_EQ(client->x_out.size(), finish ? 0u : 1u);
        delete out;
        EXPECT_TRUE(client->x_out.empty());
        close(s[1]);
    }
}

}  // namespace
