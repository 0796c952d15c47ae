#ifndef APP_TESTS_RAWUDP_H
#define APP_TESTS_RAWUDP_H

// What a forger on the path can do with UDP on this host (root only):
// see the datagrams sent and delivered here and send ones with any source.

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

namespace livetest {

struct Datagram {
    sockaddr_in from{}, to{};
    std::vector<unsigned char> data;
};

class RawUdp {
public:
    RawUdp();
    ~RawUdp();
    RawUdp(const RawUdp&) = delete;
    RawUdp& operator=(const RawUdp&) = delete;

    bool ok() const { return in_ >= 0 && out_ >= 0; }
    // The next UDP datagram delivered on this host whose data starts with
    // byte first and is at least min_length long; false after timeout_ms.
    bool catch_one(unsigned char first, size_t min_length, Datagram* out, int timeout_ms);
    // Sends data from "from" to "to", whoever owns either.
    bool send(const sockaddr_in& from, const sockaddr_in& to,
              const std::vector<unsigned char>& data);

    // Sends seen again from its source: tampered times with a counter
    // far ahead under the old tag, then replays times as it was; false
    // when any did not go.
    bool tamper_and_replay(const Datagram& seen, unsigned tampered, unsigned replays);

private:
    int in_ = -1;
    int out_ = -1;
    // in_ sees runs of datagrams sent as one whole and cuts them.
    bool cut_ = false;
};

// True when text holds a media key's text ("K <id> <32 hex digits>").
bool shows_key(const std::string& text);

// A raw socket that gets a copy of every packet of protocol delivered on
// the host, its IP header included, with room for a busy host's traffic
// (a copy the buffer overran would look like a packet never sent).
int raw_copies(int protocol);

}  // namespace livetest

#endif
