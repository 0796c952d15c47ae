#include "snapshot/TransferPause.h"

#include "app/Video.h"

namespace {

int count = 0;
int16_t was_sending = 0;
int16_t was_previewing = 0;

}  // namespace

TransferPause::TransferPause(Video* v) : video(v)
{
    if (!video)
        return;
    if (count++ == 0) {
        was_sending = video->sending_video;
        was_previewing = video->previewing;
        video->set_sending_video(0);
        video->set_previewing(0);
    }
}

TransferPause::~TransferPause()
{
    if (!video)
        return;
    if (--count == 0) {
        // Video refuses to send outside a conference, so a conference that
        // ended meanwhile stays quiet.
        if (was_sending)
            video->set_sending_video(1);
        if (was_previewing)
            video->set_previewing(1);
    }
}

int TransferPause::holders()
{
    return count;
}
