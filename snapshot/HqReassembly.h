#ifndef SNAPSHOT_HQREASSEMBLY_H
#define SNAPSHOT_HQREASSEMBLY_H

#include <cstdint>
#include <memory>
#include <vector>

class HqPacket;
class TransferPause;
class Video;
class VideoWin;

// Puts one sender's still back together from its channel-1 records.
// Nothing from the wire is trusted: a frame starts only with a valid
// record 0 (sides within the largest capture size, a chunk of at least
// one byte, a count that is the frame's size over the chunk rounded up);
// every later record must agree with it in size and count and carry
// exactly the bytes of its index; the frame is complete once every index
// has arrived, counted in a bitmap so a duplicate cannot stand in for a
// missing one. While a frame is collected video is paused and the
// sender's viewer and the main window are busy; every ending (complete,
// replaced, dropped, given up, destroyed) undoes both. A sender that
// stops inside a still, or whose connection is lost, would otherwise hold
// the pause for as long as it stays in the conference: a still that gets
// no record it can use for kStallMs is given up.
//
// Owned by the sender's window object; toolkit thread only. The records
// stay the caller's (data is copied).
class HqReassembly {
public:
    enum Result { IGNORED = -1, COLLECTING = 0, COMPLETE = 1 };
    // A sender pushes a whole still without pausing; far longer than that.
    static const int kStallMs = 5000;

    // video and win may be null: then nothing is paused or made busy,
    // and complete frames go to deliver() alone.
    HqReassembly(Video* video, VideoWin* win);
    virtual ~HqReassembly();
    HqReassembly(const HqReassembly&) = delete;
    HqReassembly& operator=(const HqReassembly&) = delete;

    // Takes one record. A record 0 always ends an unfinished frame.
    int add(const HqPacket* p);
    // Forgets an unfinished frame (lost connection, user gone, end of
    // the conference).
    void drop();
    // Gives up the still being collected when the last record taken for
    // it came kStallMs or more before now_ms (a steady clock); true then.
    // With an application's toolkit, a timer does this by itself.
    bool expire(long long now_ms);
    static long long now_ms();

    bool collecting() const { return frame != nullptr; }
    uint32_t received() const { return got; }

protected:
    // A complete frame, width x height x 3 bytes from malloc; ownership
    // passes. By default it goes to the sender's viewer.
    virtual void deliver(unsigned char* frame, int width, int height);
    // The sender's viewer and the main window.
    virtual void set_busy(short on);

private:
    bool start(const HqPacket* p);
    void finish();
    void arm(long long after_ms);
    static void stall_cb(void* self, unsigned long* id);

    Video* video;
    VideoWin* win;
    unsigned char* frame = nullptr;
    uint64_t size = 0;
    uint32_t chunk = 0;
    uint32_t count = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t got = 0;
    long long last_ms = 0;    // when the last record was taken
    unsigned long timer = 0;  // the toolkit's, while collecting
    std::vector<bool> seen;
    std::unique_ptr<TransferPause> pause;
};

#endif
