#ifndef TOOLS_HOSTILE_VIDEOFLOOD_H
#define TOOLS_HOSTILE_VIDEOFLOOD_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Malformed video datagrams, one after another from a fixed seed: every
// header field at and beside its bounds, picture sizes that change with
// every packet, zero-length, truncated and oversized datagrams, and
// payloads of random codes behind headers that pass.
class VideoFlood {
public:
    enum Kind { EMPTY, TRUNCATED, OVERSIZED, FIELD_BOUND, SIZE_FLIP, GARBAGE, KINDS };

    // Largest datagram made: beyond what a receiver reads, well within
    // what UDP carries.
    static const int kMaxOversized = 20000;

    explicit VideoFlood(uint32_t seed = 1);

    // The next datagram into out; returns its kind.
    Kind next(std::vector<unsigned char>* out);

    // How many different field-bound cases there are.
    static int bound_cases();
    // The datagram of one field-bound case, with a payload of n random bytes.
    void bound_case(int i, int n, std::vector<unsigned char>* out);

private:
    uint32_t random();
    void random_bytes(std::vector<unsigned char>* out, size_t from, size_t n);
    // A header that passes every check, for a picture of w x h.
    void valid_header(int w, int h, std::vector<unsigned char>* out);

    uint32_t state_;
    uint32_t count_ = 0;
    int bound_ = 0;
    int size_ = 0;
};

#endif
