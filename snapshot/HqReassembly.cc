/*
 * Collects the chunks of one still into a single buffer and hands it on once no index is missing.
 * In add, index 0 opens a collection through start, which arms the stall timer and pauses video. A
 * collection ends in finish, reached from drop when the frame is discarded or from add when it is
 * complete. A non-null frame marks a collection as running.
 */
#include "snapshot/HqReassembly.h"

#include <X11/Intrinsic.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "app/Video.h"
#include "snapshot/HqPacket.h"
#include "snapshot/TransferPause.h"
#include "video/CellbHeader.h"
#include "video/Previewer.h"
#include "video/VideoWin.h"
#include "video/Viewer.h"

HqReassembly::HqReassembly(Video* v, VideoWin* w) : video(v), win(w) {}

HqReassembly::~HqReassembly()
{
    drop();
}

void HqReassembly::drop()
{
    if (!frame)
        return;
    std::free(frame);
    finish();
}

// Ends a collection the frame of which is already gone or handed on.
void HqReassembly::finish()
{
    if (timer)
        XtRemoveTimeOut(timer);
    timer = 0;
    frame = nullptr;
    seen.clear();
    got = 0;
    pause.reset();
    set_busy(0);
}

bool HqReassembly::start(const HqPacket* p)
{
    // The largest capture size bounds what any sender can grab.
    if (p->width == 0 || p->height == 0 || p->width > CELLB_MAX_WIDTH ||
        p->height > CELLB_MAX_HEIGHT || p->data_length == 0 || !p->data)
        return false;
    uint64_t n = uint64_t(p->width) * p->height * 3;
    uint64_t c = p->data_length;
    // The division rounds up: 12 bytes in chunks of 5 need (12 + 4) / 5 = 3 records.
    if (c > n || p->count != (n + c - 1) / c)
        return false;
    unsigned char* f = static_cast<unsigned char*>(std::calloc(n, 1));
    if (!f)
        return false;
    frame = f;
    size = n;
    chunk = static_cast<uint32_t>(c);
    count = p->count;
    width = p->width;
    height = p->height;
    got = 0;
    seen.assign(count, false);
    last_ms = now_ms();
    arm(kStallMs);
    set_busy(1);
    pause.reset(new TransferPause(video));
    return true;
}

long long HqReassembly::now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool HqReassembly::expire(long long now)
{
    if (!frame || now - last_ms < kStallMs)
        return false;
    drop();
    return true;
}

void HqReassembly::arm(long long after_ms)
{
    if (video && video->app_context && !timer)
        timer = XtAppAddTimeOut(video->app_context, static_cast<unsigned long>(after_ms), stall_cb,
                                this);
}

void HqReassembly::stall_cb(void* client, unsigned long*)
{
    HqReassembly* self = static_cast<HqReassembly*>(client);
    // Xt timeouts fire once, so this id is spent; left set, it would keep arm from starting
    // another.
    self->timer = 0;
    long long now = now_ms();
    // New records move last_ms but not the timer. Armed at 0 with a last record at 3000, it fires
    // at 5000 and is armed again for 3001 ms.
    if (!self->expire(now))
        self->arm(self->last_ms + kStallMs - now + 1);
}

int HqReassembly::add(const HqPacket* p)
{
    if (!p)
        return IGNORED;
    if (p->index == 0) {
        drop();
        if (!start(p))
            return IGNORED;
    } else if (!frame || p->width != width || p->height != height || p->count != count ||
               p->index >= count || seen[p->index] || !p->data) {
        return IGNORED;
    }
    uint64_t at = uint64_t(p->index) * chunk;
    // Only the last record may be short. In the 12-byte case index 2 starts at 10 and must bring 2
    // bytes, so the copy ends exactly at size.
    uint64_t want = p->index + 1 < count ? chunk : size - at;
    if (p->data_length != want)
        return IGNORED;
    std::memcpy(frame + at, p->data, want);
    seen[p->index] = true;
    last_ms = now_ms();
    if (++got < count)
        return COLLECTING;
    unsigned char* done = frame;
    frame = nullptr;
    // Runs before deliver so that the pause and busy state are lifted by the time the viewer gets
    // the frame; width and height outlive it.
    finish();
    deliver(done, static_cast<int>(width), static_cast<int>(height));
    return COMPLETE;
}

void HqReassembly::deliver(unsigned char* f, int w, int h)
{
    if (win && win->viewer)
        win->viewer->receive_image(f, w, h);
    else
        std::free(f);
}

void HqReassembly::set_busy(short on)
{
    if (!video)
        return;
    if (win && win->viewer)
        win->viewer->set_busy(on);
    // The previewer can itself be the sender's viewer, which has then been told already.
    if (video->previewer && (!win || static_cast<Dialog*>(video->previewer) != win->viewer))
        video->previewer->set_busy(on);
}
