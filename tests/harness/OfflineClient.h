#ifndef TESTS_HARNESS_OFFLINECLIENT_H
#define TESTS_HARNESS_OFFLINECLIENT_H

#include <string>
#include <vector>

#include "conf/ConfClient.h"

class Msg;

namespace harness {

// A conference client of the video program that never reaches a manager:
// each message it would send there is kept, read back into what the
// tests look at, and the send reports success.
class OfflineClient : public ConfClient {
public:
    // Fields a message did not carry read as -1 or "".
    struct Sent {
        int type;
        std::string app, to;
        int vctl, actl;
    };

    OfflineClient();
    // With an own user of that key ("login@host") and name, not yet in a
    // conference.
    OfflineClient(const char* key, const char* name);

    int send_ctl(Msg* m) override;

    // The video control code of every message sent, -1 where there was none.
    std::vector<int> video_codes() const;
    // The audio control codes, of the messages that carry one.
    std::vector<int> audio_codes() const;

    std::vector<Sent> sent;
};

}  // namespace harness

#endif
