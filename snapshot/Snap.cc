/*
 * Runs the dialog around one still picture: opening it on a button press, drawing it through an
 * image window, and saving or printing it. The button callback builds the dialog on first use,
 * shows it, has the picture taken and only then places it. Saving and printing each start from
 * still_image(), which is null here, so a derived class has to supply the picture. The shared save
 * and print dialogs keep a pointer to the snapshot, which the destructor clears.
 */
#include "snapshot/Snap.h"

#include <X11/Xresource.h>
#include <Xm/DrawingA.h>
#include <Xm/Xm.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/Video.h"
#include "decode/XWindow.h"
#include "desktop/Alert.h"
#include "desktop/WMHints.h"
#include "image/DigitalImage.h"
#include "snapshot/PrintDialog.h"
#include "snapshot/PrintJob.h"
#include "snapshot/SaveDialog.h"
#include "ui/Placement.h"
#include "ui/xd_XmDialog_c.h"
#include "ui/xd_XtWidget_c.h"
#include "video/Previewer.h"
#include "video/VideoWin.h"
#include "video/Viewer.h"

namespace {

const char* const kDefaultSpooler = "/usr/bin/lp";

// The viewer that shows a snapshot's participant.
Viewer* viewer_of(Snap* s)
{
    // video_win is null once forget has run, so a participant who has left gives no viewer.
    return s->video_win ? s->video_win->viewer : nullptr;
}

// Dimension is Xt's 16-bit unsigned type; prepare_image_window has refused sizes of zero and less
// before it calls this.
void set_canvas_size(Widget canvas, int w, int h)
{
    XtVaSetValues(canvas, XmNwidth, static_cast<Dimension>(w), XmNheight, static_cast<Dimension>(h),
                  nullptr);
}

}  // namespace

Snap::Snap(Video* v, VideoWin* w) : Dialog(v), video_win(w) {}

Snap::~Snap()
{
    // The shared dialogs must not write through a snapshot that is gone.
    if (video && video->save_dialog && video->save_dialog->snap == this)
        video->save_dialog->set_snap(nullptr);
    if (video && video->print_dialog && video->print_dialog->snap == this)
        video->print_dialog->set_snap(nullptr);
    // The canvas's expose callback points at the image window: the
    // widgets go first.
    if (window)
        window->xd_destroy();
    // Still null when no picture was ever drawn, which delete accepts.
    delete image_window;
}

// Before initialize has built the window this does nothing, so callers need not check.
void Snap::show(short on)
{
    if (!window)
        return;
    if (on)
        window->xd_show();
    else
        window->xd_hide();
    // The size follows the picture; the window manager can only be asked
    // once the shell has a window.
    if (on && !fixed_size && XtIsRealized(shell())) {
        // Asked once per dialog. fixed_size stays false while the shell is unrealized, so a later
        // show tries again.
        setNoWindowResize(shell());
        fixed_size = true;
    }
}

// This and the two methods below are empty hooks, so snap_callback can call snap_image on a plain
// Snap too.
void Snap::clear_image() {}

void Snap::snap_image() {}

void Snap::update_image() {}

// The name is copied before the pointer is dropped, because username() reads subject_name from
// then on. A window other than the one followed is ignored, so its going cannot detach this
// snapshot.
void Snap::forget(VideoWin* w)
{
    if (!w || video_win != w)
        return;
    subject_name = w->get_username();
    video_win = nullptr;
}

// image_window outlives hiding the dialog, so it alone does not prove that the user still has the
// picture open.
bool Snap::worth_keeping() const
{
    return image_window && is_shown();
}

bool Snap::is_shown() const
{
    // The cast also yields null for a null window, so an unbuilt dialog counts as not shown.
    auto* d = dynamic_cast<xd_XmDialog_c*>(window);
    return d && d->is_shown();
}

void Snap::place_beside_picture()
{
    Viewer* viewer = viewer_of(this);
    if (!viewer || !viewer->window)
        viewer = video ? video->previewer : nullptr;
    if (viewer && viewer->window)
        placement::open_beside(shell(), viewer->window->widget());
}

// The order is the reverse of place_beside_picture: the previewer's window comes first, the
// participant's only when there is none. On null, snap_callback gives up without building
// anything.
xd_XtWidget_c* Snap::dialog_parent() const
{
    if (video && video->previewer && video->previewer->window)
        return video->previewer->window;
    Viewer* viewer = video_win ? video_win->viewer : nullptr;
    return viewer ? viewer->window : nullptr;
}

DigitalImage* Snap::still_image()
{
    return nullptr;
}

namespace {

// 0, or -1 with errno the writer's reason (0 when it was not the system's).
int written(const DigitalImage& image, int status)
{
    if (status == DIOk)
        return 0;
    errno = image.writeError();
    return -1;
}

}  // namespace

int Snap::save_image(const char* path)
{
    // The picture belongs to the caller of still_image(), so it is held here and freed on each way
    // out.
    std::unique_ptr<DigitalImage> image(still_image());
    if (!image || !path || !*path) {
        errno = 0;
        return -1;
    }
    switch (DigitalImage::formatForName(path)) {
    case DIFileJPEG:
        // The JPEG library takes colour pixels only.
        if (image->_type == DIMonochrome && image->monochromeToColormap() != DIOk) {
            errno = 0;
            return -1;
        }
        return written(*image, image->writeJPEG(path, kJpegQuality));
    case DIFilePNG:
        return written(*image, image->writeImageFile(path, DIFilePNG));
    case DIFilePostScript:
        // print_to_file takes a still of its own; the one held here only showed that there is a
        // picture.
        return print_to_file(path, 1);
    default:
        return written(*image, image->writeImageFile(path, DIFileRaster));
    }
}

int Snap::print_to_file(const char* path, short portrait)
{
    std::unique_ptr<DigitalImage> image(still_image());
    if (!image || !path || !*path) {
        errno = 0;
        return -1;
    }
    print::PageGeometry g = print::page_geometry(static_cast<int>(image->_width),
                                                 static_cast<int>(image->_height), portrait != 0);
    return written(*image, image->writeImagePSFile(path, g.centerX, g.centerY, g.destWidth,
                                                   g.destHeight, g.orientation));
}

// With "Not saved", "/tmp/a.png" and ENOENT the text is "Not saved", "/tmp/a.png:" and the
// system's reason, each on its own line. With err 0, as save_image sets it when the system gave no
// reason, it ends after the path.
std::string Snap::write_failure(const char* what, const char* path, int err)
{
    std::string text = std::string(what) + "\n" + (path ? path : "");
    if (err)
        text += std::string(":\n") + std::strerror(err);
    return text;
}

std::string Snap::spooler_missing(const char* spooler, int err)
{
    return std::string("The picture could not be printed: the print command\n") + spooler +
           "\ncannot be run (" + std::strerror(err) +
           ").\nInstall it, or name the system's print command in\nthe resource "
           "lumenovid.spoolerCommand.";
}

int Snap::print_to_printer(const char* printer, short portrait, int* job)
{
    std::unique_ptr<DigitalImage> image(still_image());
    // No box is shown here: without a picture the caller learns of it by the -1 alone.
    if (!image)
        return -1;
    char title[256];
    std::snprintf(title, sizeof title, "%s Image", AppVideoName);
    Display* d = video ? video->display : nullptr;
    // The resource database hangs on the display, so without one only the default can be used.
    std::string spooler = d ? spooler_command(d) : kDefaultSpooler;
    if (print::print_image(*image, spooler.c_str(), title, printer ? printer : "", portrait != 0,
                           job) == 0)
        return 0;
    // Kept at once, since later calls may change errno before it is judged.
    int err = errno;
    if (!shell())
        return -1;
    // ENOENT and EACCES are taken to mean that the spooler is absent or may not be run, which the
    // user can mend, so that message names it.
    if (err == ENOENT || err == EACCES)
        AlertError(shell(), spooler_missing(spooler.c_str(), err).c_str(), "Ok");
    else
        AlertError(shell(), "Print error!\nPlease check the console for error messages", "Ok");
    return -1;
}

Widget Snap::shell() const
{
    return window ? window->widget() : nullptr;
}

std::string Snap::spooler_command(Display* d)
{
    String name = nullptr, cls = nullptr;
    XtGetApplicationNameAndClass(d, &name, &cls);
    // Xt resources are looked up by instance and class name together: an application "lumenovid"
    // of class "LumenoVideo" asks for "lumenovid.spoolerCommand" and "LumenoVideo.SpoolerCommand".
    std::string n = std::string(name ? name : "lumenovid") + ".spoolerCommand";
    std::string c = std::string(cls ? cls : "LumenoVideo") + ".SpoolerCommand";
    char* type = nullptr;
    XrmValue value = {0, nullptr};
    XrmDatabase db = XtDatabase(d);
    // An empty value counts as unset. The result is copied into the returned string, so nothing
    // points into the database afterwards.
    if (db && XrmGetResource(db, n.c_str(), c.c_str(), &type, &value) && value.addr && *value.addr)
        return value.addr;
    return kDefaultSpooler;
}

bool Snap::prepare_image_window(Widget canvas, int w, int h)
{
    // XtWindow gives no window for an unrealized canvas, and the image window needs one to draw
    // into.
    if (!canvas || !XtIsRealized(canvas) || w <= 0 || h <= 0)
        return false;
    if (!image_window) {
        XWindow* xw = new XWindow;
        if (xw->initialize(XtDisplay(canvas), XtWindow(shell()), XtWindow(canvas), w, h) < 0) {
            // image_window is set only after initialize succeeds, so after a failure the next
            // snapshot starts over.
            delete xw;
            return false;
        }
        image_window = xw;
        // Registered only on creation: a resize keeps the same XWindow, and a second registration
        // would repaint twice for each expose.
        XtAddCallback(canvas, XmNexposeCallback, xwin_repaint_callback, image_window);
    } else if (image_window->resize(w, h) < 0) {
        return false;
    }
    // Reached only when the image window has the new size, so a failed resize leaves the recorded
    // size and the canvas as they were.
    width = w;
    height = h;
    set_canvas_size(canvas, w, h);
    return true;
}

const char* Snap::username()
{
    if (!video_win)
        return subject_name.c_str();
    const char* u = video_win->get_username();
    // Never null, because set_title passes the result to a "%s".
    return u ? u : "";
}

void Snap::set_title(const char* title_format)
{
    if (!shell())
        return;
    char title[512];
    std::snprintf(title, sizeof title, title_format, AppVideoName, username());
    XtVaSetValues(shell(), XmNtitle, title, nullptr);
}

void Snap::add_common_callbacks(Widget close, Widget save, Widget print)
{
    // The canvas follows the picture's size, so the shell must follow the
    // canvas.
    XtVaSetValues(shell(), XmNallowShellResize, True, nullptr);
    // XtPointer carries no type, so the conversion to Dialog* has to happen here. The two below
    // pass a Snap*, which is what their callbacks cast back to.
    XtAddCallback(close, XmNactivateCallback, dialog_hide_callback, static_cast<Dialog*>(this));
    XtAddCallback(save, XmNactivateCallback, snap_save_callback, this);
    XtAddCallback(print, XmNactivateCallback, snap_print_callback, this);
}

void snap_callback(Widget, XtPointer client, XtPointer)
{
    Snap* s = static_cast<Snap*>(client);
    Viewer* viewer = viewer_of(s);
    if (!s->window) {
        xd_XtWidget_c* parent = s->dialog_parent();
        if (!parent)
            return;
        if (viewer)
            viewer->set_busy(1);
        s->initialize(parent);
    }
    if (viewer)
        viewer->set_busy(1);
    // Read before show changes it: a dialog that was already open stays where the user has put it.
    bool was_shown = s->is_shown();
    // prepare_image_window refuses an unrealized canvas, so the dialog goes up before the picture
    // is taken.
    s->show(1);
    s->snap_image();
    // Placed once the picture has given the dialog its size.
    if (!was_shown)
        s->place_beside_picture();
    if (viewer)
        viewer->set_busy(0);
}

namespace {

// Hands the snapshot to a shared dialog, built on first use, and shows it.
template <class D>
void open_shared(Snap* s, D* dialog)
{
    if (!dialog)
        return;
    // Set before the dialog is built or shown, so set_snap must cope with a dialog that has no
    // window yet.
    dialog->set_snap(s);
    if (!dialog->window) {
        // The snapshot's own dialog shows the wait, as the shared one does not exist yet.
        s->set_busy(1);
        dialog->initialize();
        s->set_busy(0);
    }
    dialog->show(1);
}

}  // namespace

void snap_save_callback(Widget, XtPointer client, XtPointer)
{
    Snap* s = static_cast<Snap*>(client);
    open_shared(s, s->video ? s->video->save_dialog : nullptr);
}

void snap_print_callback(Widget, XtPointer client, XtPointer)
{
    Snap* s = static_cast<Snap*>(client);
    open_shared(s, s->video ? s->video->print_dialog : nullptr);
}

void xwin_repaint_callback(Widget, XtPointer client, XtPointer)
{
    static_cast<XWindow*>(client)->blast_image();
}
