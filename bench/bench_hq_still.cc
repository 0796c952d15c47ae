// A PAL high-quality still, as the records of the still channel, sent
// over loopback streams to 1 and 3 receivers that reassemble it.
// Figure: milliseconds per still until every receiver holds it.

#include <benchmark/benchmark.h>
#include <poll.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "net/IPaddr.h"
#include "net/Tcp.h"
#include "snapshot/HqPacket.h"
#include "snapshot/HqReassembly.h"

namespace {

const int kWidth = 768, kHeight = 576;

// Counts deliveries over all receivers, so one still sent to 3 receivers adds 3. It is atomic
// because each receiver thread adds to it while the sending thread polls it.
std::atomic<int> stills_received{0};

class Counting : public HqReassembly {
public:
    Counting() : HqReassembly(nullptr, nullptr) {}

protected:
    void deliver(unsigned char* frame, int, int) override
    {
        std::free(frame);
        ++stills_received;
    }
};

void receive(Network* in, std::atomic<bool>* stop)
{
    Counting still;
    HqPacket p;
    // The 50 ms limit on poll bounds how long an idle thread takes to notice that stop was set.
    pollfd pf = {in->getrfd(), POLLIN, 0};
    while (!*stop) {
        if (poll(&pf, 1, 50) <= 0)
            continue;
        int more;
        // A result of 1 goes straight to the next recv, as poll would only report bytes still in
        // the socket. A negative result ends the thread.
        do {
            more = in->recv(reinterpret_cast<xdrproc_t>(HqPacket::xdr_convert), &p);
            if (more >= 0 && p.data)
                still.add(&p);
            p.xdr_free();
        } while (more == 1);
        if (more < 0)
            return;
    }
}

void BM_PalStill(benchmark::State& state)
{
    int receivers = static_cast<int>(state.range(0));
    Tcp listener;
    if (listener.svc_create("127.0.0.1/0", -1) < 0) {
        state.SkipWithError("no loopback listener");
        return;
    }
    // Port 0 above lets the system choose a free port, so the real one is read back here for the
    // clients.
    int port = ntohs(static_cast<IPaddr*>(listener.rcvaddr())->iaddr()->sin_port);
    std::string where = "127.0.0.1/" + std::to_string(port);
    std::vector<std::unique_ptr<Tcp>> out;
    std::vector<std::unique_ptr<Network>> in;
    for (int i = 0; i < receivers; ++i) {
        out.push_back(std::make_unique<Tcp>());
        if (out.back()->clnt_create(where.c_str(), -1) < 0) {
            state.SkipWithError("no connection");
            return;
        }
        // Connecting and accepting take turns on this thread, so out[i] and in[i] are the two ends
        // of one stream.
        in.emplace_back(listener.getrqt());
        if (!in.back()) {
            state.SkipWithError("no accepted stream");
            return;
        }
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (auto& n : in)
        threads.emplace_back(receive, n.get(), &stop);

    std::vector<unsigned char> frame(size_t(kWidth) * kHeight * 3);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<unsigned char>(i * 7);
    uint32_t count = HqPacket::packets_for(frame.size());
    int stills = 0;
    for (auto _ : state) {
        HqPacket p;
        for (uint32_t i = 0; i < count; ++i) {
            p.point_at(frame.data(), kWidth, kHeight, i);
            for (auto& o : out)
                o->send(reinterpret_cast<xdrproc_t>(HqPacket::xdr_convert), &p);
        }
        // The pixels belong to the frame vector, so the pointer is cleared before p goes out of
        // scope.
        p.data = nullptr;
        // The total of deliveries expected so far: with 3 receivers it is 6 after the second
        // still, and the next still waits until that is reached.
        stills += receivers;
        while (stills_received.load() < stills)
            std::this_thread::yield();
    }
    // The threads hold plain pointers to stop and to the streams in "in", so they must be joined
    // before these locals go.
    stop = true;
    for (auto& t : threads)
        t.join();
    state.counters["records"] = count;
    // The next run counts its stills from 0 again, so the shared counter has to as well.
    stills_received = 0;
}

}  // namespace

BENCHMARK(BM_PalStill)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
