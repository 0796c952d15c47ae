/*
 * Takes a still of another participant's video window by copying the XImage it shows. snap_image
 * finds the picture and take_picture copies it into the dialog's own image window, draws it and
 * then notifies the participant. That window's image is the only copy kept, so still_image
 * converts from it.
 */
#include "snapshot/RemoteSnap.h"

#include <cstring>

#include "app/Video.h"
#include "conf/ConfUser.h"
#include "conf/Hlist.h"
#include "decode/VideoPane.h"
#include "decode/XWindow.h"
#include "desktop/XDImage.h"
#include "ui/snapWin_c.h"
#include "video/VideoWin.h"

int copy_picture(const XImage* from, XImage* to)
{
    // Rows are copied as raw bytes with no conversion, so every property that gives those bytes
    // meaning has to agree.
    if (!from || !to || !from->data || !to->data || from->width != to->width ||
        from->height != to->height || from->width <= 0 || from->height <= 0 ||
        from->depth != to->depth || from->bits_per_pixel != to->bits_per_pixel ||
        from->format != to->format || from->byte_order != to->byte_order ||
        from->bitmap_bit_order != to->bitmap_bit_order)
        return -1;
    // Used bytes, rounded up: 10 pixels of 1 bit need (10 + 7) / 8 = 2. bytes_per_line may be
    // larger and may differ between the two images, so it serves only to step from row to row.
    size_t row = (static_cast<size_t>(from->width) * from->bits_per_pixel + 7) / 8;
    // XY images of more than one plane keep every plane in turn.
    int rows = from->height * (from->format == ZPixmap ? 1 : from->depth);
    if (row > static_cast<size_t>(from->bytes_per_line) ||
        row > static_cast<size_t>(to->bytes_per_line))
        return -1;
    for (int y = 0; y < rows; ++y)
        std::memcpy(to->data + static_cast<size_t>(y) * to->bytes_per_line,
                    from->data + static_cast<size_t>(y) * from->bytes_per_line, row);
    return 0;
}

RemoteSnap::RemoteSnap(Video* v, VideoWin* w) : Snap(v, w) {}

snapWin_c* RemoteSnap::win()
{
    return static_cast<snapWin_c*>(window);
}

void RemoteSnap::initialize() {}

void RemoteSnap::initialize(xd_XtWidget_c* parent)
{
    if (window || !parent || !parent->widget())
        return;
    snapWin_c* w = new snapWin_c;
    w->create(parent->widget());
    window = w;
    add_common_callbacks(w->closeButton, w->saveButton, w->snapPrintButton);
}

void RemoteSnap::update_title()
{
    set_title("%s: Snap of %s");
}

XImage* RemoteSnap::shown_picture(VideoWin* win)
{
    // With frames at 0 nothing has been shown yet, and the image would hold no picture.
    if (!win || !win->window || win->frames == 0)
        return nullptr;
    return win->window->get_image();
}

void RemoteSnap::snap_image()
{
    if (video_win)
        take_picture(shown_picture(video_win));
}

int RemoteSnap::take_picture(XImage* shown)
{
    if (!shown || !win())
        return -1;
    // The order matters: the image window is sized for the picture first, and only then is its
    // image used as the target.
    if (!prepare_image_window(win()->snapCanvas, shown->width, shown->height) ||
        copy_picture(shown, image_window->get_image()) < 0)
        return -1;
    image_window->blast_image();
    ConfUser* u = video_win ? video_win->user : nullptr;
    if (video && u) {
        // The default host is preferred, then the head of the host list; with neither, the message
        // goes out with a null host. It is sent only after the copy has succeeded.
        Hlist* host = u->u_defhost ? u->u_defhost : u->u_hosts;
        video->send_message(u->u_login, host ? host->h_host : nullptr, CTL_SNAPPED_YOU);
    }
    update_title();
    return 0;
}

void RemoteSnap::update_image()
{
    if (image_window)
        image_window->install_colormap();
}

DigitalImage* RemoteSnap::still_image()
{
    if (!image_window || !image_window->get_image())
        return nullptr;
    // Built for the same display, visual and colormap as the shown picture, so that its pixel
    // values can be turned into colours. The caller owns the result.
    XDImage* image = new XDImage(image_window->get_display(), nullptr, XWindow::visual, false);
    if (image->copyFromXImage(image_window->get_image(), XWindow::cmap) != DIOk) {
        delete image;
        return nullptr;
    }
    return image;
}
