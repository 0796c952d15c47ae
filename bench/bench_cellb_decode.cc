// Decoding a frame of CellB packets into a 24-bit colour buffer at full
// size, beside clearing the same buffer with memset; and the receive path
// of one packet, plain and protected (opened, then decoded).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "bench/PhotoFrame.h"
#include "decode/DecodeCellB.h"
#include "decode/PictureBuffer.h"
#include "video/MediaPeer.h"
#include "video/MediaSealer.h"
#include "video/VideoPacket.h"

namespace {

// Measures the receiving side of CellB video: decoding alone, decoding behind the packet checks,
// and the same with protected packets. A photograph is encoded into packets once; Decoder draws
// them into a picture buffer, while Receiver first passes whole datagrams through a MediaPeer and
// the header parser. The benchmarks run in main, which then turns times per frame into times per
// pixel or per packet. Last, main counts allocations outside the benchmark library, with the
// packets prepared before the count begins.
struct Decoder {
    // Must stay declared before decoder: members are constructed in this order, and decoder is
    // given a pointer to the picture.
    PictureBuffer picture;
    DecodeCellB decoder;
    Decoder(int w, int h) : picture(DECODE_C24, w, h), decoder(&picture)
    {
        decoder.set_size(w, h);
        decoder.set_zoom(DECODE_1X);
    }
    // Decodes the packets in order into the one picture, which is not cleared between frames.
    void frame(Frame& f)
    {
        for (size_t i = 0; i < f.headers.size(); i++)
            decoder.decode(&f.headers[i], f.payloads[i].data(),
                           static_cast<int>(f.payloads[i].size()));
    }
};

void BM_decode_1X_C24(benchmark::State& state, int w, int h)
{
    // Packets and decoder are made before the loop, so only decoding is timed; each round draws
    // the same frame over the last.
    Frame f = photo_frame(w, h);
    Decoder d(w, h);
    for (auto _ : state) {
        d.frame(f);
        benchmark::ClobberMemory();
    }
}

// The frame's packets as datagrams, whole: headers and payload.
std::vector<std::vector<unsigned char>> datagrams(Frame& f)
{
    std::vector<std::vector<unsigned char>> out;
    for (size_t i = 0; i < f.headers.size(); i++) {
        std::vector<unsigned char> d(VIDEO_PACKET_HEADERS + f.payloads[i].size());
        // The fourth field is true for the final packet alone: in a frame of three, for i = 2. The
        // index i serves as the sequence number, so each frame built here starts from 0.
        put_rtp_hdr(rtp_hdr{1, 0, 0, i + 1 == f.headers.size(), 32, static_cast<uint16_t>(i), 0},
                    d.data());
        // The CellB header follows the RTP header, and the payload starts at VIDEO_PACKET_HEADERS;
        // Receiver::frame reads the same layout back.
        put_cellb_hdr(f.headers[i], d.data() + VIDEO_HDR_SIZE);
        std::copy(f.payloads[i].begin(), f.payloads[i].end(), d.begin() + VIDEO_PACKET_HEADERS);
        out.push_back(d);
    }
    return out;
}

// What the receive loop does with each datagram of a frame: the sender's
// protection takes or opens it, the decoder decodes it.
struct Receiver {
    Decoder d;
    // Room lent to accept() for its output; it lives in the object, so the loop needs no buffer
    // per packet.
    unsigned char scratch[VIDEO_MAX_PACKET];
    Receiver(int w, int h) : d(w, h) {}
    void frame(MediaPeer& peer, std::vector<std::vector<unsigned char>>& in)
    {
        for (auto& dg : in) {
            unsigned char* p = nullptr;
            int n = 0;
            // Sets p and n to the packet to be read, so the code below uses these and not dg. A
            // refused packet ends the program, since skipping it would make the time look better
            // than it is.
            if (!peer.accept(dg.data(), static_cast<int>(dg.size()), scratch, sizeof scratch, &p,
                             &n))
                std::abort();
            cellb_hdr c;
            rtp_hdr r;
            if (parse_video_packet(p, n, &r, &c) != PACKET_OK)
                std::abort();
            // What remains of n after both headers is the length of the payload.
            d.decoder.decode(&c, p + VIDEO_PACKET_HEADERS, n - VIDEO_PACKET_HEADERS);
        }
    }
};

void BM_receive_plain(benchmark::State& state, int w, int h)
{
    Frame f = photo_frame(w, h);
    auto in = datagrams(f);
    Receiver r(w, h);
    // This peer is given no key, and the same unsealed datagrams go through it every round.
    MediaPeer plain;
    for (auto _ : state) {
        r.frame(plain, in);
        benchmark::ClobberMemory();
    }
    // Puts the number of packets beside the time, which is for a whole frame.
    state.counters["packets"] = static_cast<double>(in.size());
}

// Each round seals the frame anew outside the timing: a receiver takes
// every counter once.
void BM_receive_protected(benchmark::State& state, int w, int h)
{
    Frame f = photo_frame(w, h);
    auto in = datagrams(f);
    Receiver r(w, h);
    MediaSealer sealer;
    char key[64];
    sealer.key_text(key, sizeof key);
    MediaPeer peer;
    // The peer needs the sealer's key before the first sealed packet arrives, or accept() could
    // not open it and the run would abort.
    peer.take_text(key);
    std::vector<std::vector<unsigned char>> sealed(in.size());
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < in.size(); i++) {
            // Sealing adds MEDIA_OVERHEAD bytes. The sizes repeat every round, so after the first
            // one this resize changes nothing.
            sealed[i].resize(in[i].size() + MEDIA_OVERHEAD);
            sealer.seal(in[i].data(), static_cast<int>(in[i].size()), sealed[i].data(),
                        static_cast<int>(sealed[i].size()));
        }
        state.ResumeTiming();
        r.frame(peer, sealed);
        benchmark::ClobberMemory();
    }
}

void BM_memset(benchmark::State& state, int w, int h)
{
    PictureBuffer picture(DECODE_C24, w, h);
    for (auto _ : state) {
        // Four bytes per pixel, as in the decoder's 24-bit colour buffer: 352 x 288 makes 405504
        // bytes.
        std::memset(picture.picture(), 0, static_cast<size_t>(w) * h * 4);
        benchmark::ClobberMemory();
    }
}

// Decode and memset take turns, so a disturbance hits both alike.
BENCHMARK_CAPTURE(BM_decode_1X_C24, 352x288, 352, 288)->Apply(repeated);
// The second argument becomes part of the name, as in "BM_memset/352x288"; main looks up that name
// with "_min" added, so the two must agree.
BENCHMARK_CAPTURE(BM_memset, 352x288, 352, 288)->Apply(repeated);
BENCHMARK_CAPTURE(BM_decode_1X_C24, 640x480, 640, 480)->Apply(repeated);
BENCHMARK_CAPTURE(BM_memset, 640x480, 640, 480)->Apply(repeated);
BENCHMARK_CAPTURE(BM_receive_plain, 320x240, 320, 240)->Apply(repeated);
BENCHMARK_CAPTURE(BM_receive_protected, 320x240, 320, 240)->Apply(repeated);

}  // namespace

int main(int argc, char** argv)
{
    initialize_interleaved(&argc, argv);
    BenchReport report;
    benchmark::RunSpecifiedBenchmarks(&report);

    print_goal_header("decode_packet_1X_C24 (fastest run)", "ns/pixel", "memset");
    const char* sizes[] = {"352x288", "640x480"};
    // Each time covers a whole frame, so dividing by these gives ns per pixel; the order must
    // match sizes.
    const int pixels[] = {352 * 288, 640 * 480};
    for (int i = 0; i < 2; i++)
        print_goal(sizes[i],
                   report.ns(std::string("BM_decode_1X_C24/") + sizes[i] + "_min") / pixels[i],
                   report.ns(std::string("BM_memset/") + sizes[i] + "_min") / pixels[i], 2.5);

    {
        // Built again only to learn how many packets the timed frame had; size and photograph must
        // be those of the benchmarks for the division to hold.
        Frame f = photo_frame(320, 240);
        double packets = static_cast<double>(f.headers.size());
        double plain = report.ns("BM_receive_plain/320x240_min") / packets;
        double sealed = report.ns("BM_receive_protected/320x240_min") / packets;
        // Both times are needed, and the test keeps the ratio from dividing by zero when either
        // benchmark has no result.
        if (plain > 0 && sealed > 0)
            std::printf("\n%-28s %12s %12s %8s %s\n%-28s %12.0f %12.0f %8.2f %s\n",
                        "receive_packet (fastest)", "protected", "plain", "ratio", "target",
                        "320x240 ns/packet", sealed, plain, sealed / plain,
                        sealed <= 2 * plain ? "within 2x: yes" : "within 2x: NO");
        // Allocations while protected packets are opened and decoded.
        MediaSealer sealer;
        char key[64];
        sealer.key_text(key, sizeof key);
        MediaPeer peer;
        peer.take_text(key);
        auto in = datagrams(f);
        // One hundred rounds are sealed in advance, so that the sealer's work and these vectors
        // stay out of the count and no sealed packet is offered twice.
        std::vector<std::vector<std::vector<unsigned char>>> rounds(100);
        for (auto& round : rounds)
            for (auto& dg : in) {
                std::vector<unsigned char> s(dg.size() + MEDIA_OVERHEAD);
                sealer.seal(dg.data(), static_cast<int>(dg.size()), s.data(),
                            static_cast<int>(s.size()));
                round.push_back(s);
            }
        Receiver r(320, 240);
        // Everything the loop uses exists by now, so the difference covers only opening, parsing
        // and decoding.
        long before = allocation_count();
        for (auto& round : rounds)
            r.frame(peer, round);
        long n = allocation_count() - before;
        std::printf("allocations per protected packet: %.3f (%ld in %zu packets)\n",
                    static_cast<double>(n) / (100.0 * packets), n, 100 * in.size());
    }

    // Allocations while packets are decoded.
    Frame f = photo_frame(320, 240);
    Decoder d(320, 240);
    // One frame goes through before the count, so anything set up on first use is not charged to
    // the steady state.
    d.frame(f);
    long before = allocation_count();
    for (int round = 0; round < 100; round++)
        d.frame(f);
    long n = allocation_count() - before;
    // The divisor is rounds times packets: with 10 packets a frame, 50 allocations would print as
    // 0.050.
    std::printf("allocations per decoded packet: %.3f (%ld in %zu packets)\n",
                static_cast<double>(n) / (100.0 * f.headers.size()), n, 100 * f.headers.size());
    return 0;
}
