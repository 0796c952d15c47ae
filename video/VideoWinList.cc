/*
 * Passes display settings on to the window objects in the list and searches it by state or by
 * user. The setters go through each_shown, so an entry without a viewer is passed over and does
 * not get the new value. The searches walk the inherited links from head or tail and return null
 * when nothing matches.
 */
#include "video/VideoWinList.h"

#include "video/VideoWin.h"
#include "video/Viewer.h"

namespace {

VideoWin* as_win(DListNode* n)
{
    return static_cast<VideoWin*>(n);
}

// Calls fn on every window object that a viewer shows.
template <class Fn>
void each_shown(DListNode* head, Fn fn)
{
    // n->next is read only after fn has returned, so fn must not unlink or delete the node it is
    // given.
    for (DListNode* n = head; n; n = n->next)
        if (as_win(n)->viewer)
            fn(as_win(n));
}

bool shows_video(VideoWin* w)
{
    return w->receiving && w->viewer;
}

}  // namespace

VideoWinList::VideoWinList(Video* v) : video(v) {}

void VideoWinList::show(short on)
{
    each_shown(head, [on](VideoWin* w) { w->viewer->show(on); });
}

void VideoWinList::set_brightness(float g)
{
    each_shown(head, [g](VideoWin* w) { w->set_brightness(g); });
}

void VideoWinList::set_color(short on)
{
    each_shown(head, [on](VideoWin* w) { w->set_color(on); });
}

void VideoWinList::set_color_usage(short u)
{
    each_shown(head, [u](VideoWin* w) { w->set_color_usage(u); });
}

void VideoWinList::colormap_updated()
{
    each_shown(head, [](VideoWin* w) { w->colormap_updated(); });
}

VideoWin* VideoWinList::first_video()
{
    for (DListNode* n = head; n; n = n->next)
        if (shows_video(as_win(n)))
            return as_win(n);
    return nullptr;
}

VideoWin* VideoWinList::last_video()
{
    for (DListNode* n = tail; n; n = n->prev)
        if (shows_video(as_win(n)))
            return as_win(n);
    return nullptr;
}

VideoWin* VideoWinList::find(ConfUser* user)
{
    // Without this test a null user would match an entry whose own user is null.
    if (!user)
        return nullptr;
    for (DListNode* n = head; n; n = n->next)
        if (as_win(n)->user == user)
            return as_win(n);
    return nullptr;
}
