/*
 * Pauses video when a process-wide count leaves zero and resumes it on return; null videos are
 * never counted.
 */
#include "snapshot/TransferPause.h"

#include "app/Video.h"

namespace {

int count = 0;

}  // namespace

TransferPause::TransferPause(Video* v) : video(v)
{
    if (video && count++ == 0)
        video->pause_for_still();
}

TransferPause::~TransferPause()
{
    if (video && --count == 0)
        video->resume_after_still();
}

int TransferPause::holders()
{
    return count;
}
