/*
 * Runs one toolkit window per Dialog: the base class shows, hides, places and marks it busy, while
 * both initialize methods are empty here and leave the building to derived classes. Until window
 * is set, those operations do nothing. position reads the real geometry and hands it to
 * dialog_place, which is plain arithmetic. The two callbacks expect the Dialog itself as client
 * data.
 */
#include "ui/Dialog.h"

#include <Xm/BulletinB.h>
#include <Xm/Xm.h>
#include <sys/stat.h>

#include <cstdint>

#include "ui/xd_Shell_c.h"

// Tries the right of ref with a gap of 12, else takes anchor's left edge, below ref if at least as
// much screen lies under it as over it, otherwise above anchor. With ref at x 100 and 400 wide, a
// window 300 wide needs 812, which fits a screen of 1024: x is 512, then 506 after the final 6.
DialogPlace dialog_place(const DialogRect& anchor, const DialogRect& ref, unsigned short width,
                         unsigned short height, int screen_width, int screen_height)
{
    auto s16 = [](int v) { return static_cast<int16_t>(v); };
    int x, y;
    if (s16(ref.x + ref.width + width + 12) <= screen_width) {
        x = s16(ref.x + ref.width + 12);
        y = ref.y;
    } else {
        x = anchor.x;
        if (ref.y <= s16(screen_height - ref.y - ref.height))
            y = s16(ref.y + ref.height + 34);
        else
            y = s16(anchor.y - height - 34);
    }
    return {s16(x - 6), s16(y - 22)};
}

Dialog::Dialog(Video* v) : video(v) {}

Dialog::~Dialog()
{
    if (window) {
        window->xd_destroy();
        delete window;
    }
}

void Dialog::initialize() {}

void Dialog::initialize(xd_XtWidget_c*) {}

void show_dialog_window(xd_XtWidget_c* window, short on)
{
    if (!window)
        return;
    if (on) {
        window->xd_show();
        window->xd_raise();
    } else {
        window->xd_hide();
    }
}

void Dialog::show(short on)
{
    show_dialog_window(window, on);
}

void Dialog::set_busy(short busy)
{
    if (window)
        window->xd_busy(static_cast<char>(busy & 0xff));
}

void Dialog::update_title() {}

namespace {

// The shell's position and the size of its first child, which is what
// the user sees of the window.
bool geometry_of(Dialog* d, DialogRect* r, Widget* shell, Widget* child)
{
    // The outputs are written only on success, so a caller must not read them after false.
    if (!d || !d->window)
        return false;
    xd_Shell_c* s = dynamic_cast<xd_Shell_c*>(d->window);
    if (!s || !s->widget() || !s->xd_childwidget())
        return false;
    *shell = s->widget();
    *child = s->xd_childwidget();
    // XtVaGetValues writes through these pointers, so the variables must have the resources' exact
    // types.
    Position x = 0, y = 0;
    Dimension w = 0, h = 0;
    XtVaGetValues(*shell, XtNx, &x, XtNy, &y, nullptr);
    XtVaGetValues(*child, XtNwidth, &w, XtNheight, &h, nullptr);
    *r = {x, y, w, h};
    return true;
}

}  // namespace

void Dialog::position(Dialog* anchor, Dialog* neighbour)
{
    DialogRect me, a, ref;
    Widget shell, child, ashell, achild;
    if (!geometry_of(this, &me, &shell, &child) || !geometry_of(anchor, &a, &ashell, &achild))
        return;
    ref = a;
    Widget nshell, nchild;
    // A neighbour that is not built yet counts as none.
    if (neighbour && !geometry_of(neighbour, &ref, &nshell, &nchild))
        ref = a;
    Screen* scr = XtScreen(shell);
    DialogPlace p =
        dialog_place(a, ref, me.width, me.height, WidthOfScreen(scr), HeightOfScreen(scr));
    // A bulletin board otherwise centres itself over its parent when managed, which would undo the
    // position set below.
    if (XmIsBulletinBoard(child))
        XtVaSetValues(child, XmNdefaultPosition, False, nullptr);
    XtVaSetValues(shell, XtNx, static_cast<Position>(p.x), XtNy, static_cast<Position>(p.y),
                  nullptr);
}

void dialog_show_callback(Widget, XtPointer client, XtPointer)
{
    Dialog* d = static_cast<Dialog*>(client);
    if (!d->window)
        d->initialize();
    d->show(1);
}

void dialog_hide_callback(Widget, XtPointer client, XtPointer)
{
    static_cast<Dialog*>(client)->show(0);
}

bool file_exists(const char* name)
{
    struct stat st;
    return name && *name && stat(name, &st) == 0;
}
