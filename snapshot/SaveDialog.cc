/*
 * Runs the dialog that saves a snapshot, keeping the typed file name and the format toggles in
 * step. Choosing a toggle rewrites the extension through choose_type, and editing the name sets
 * the toggle through follow_name. The name alone is passed on when saving: save_as checks for an
 * existing file, has the Snap write the picture and hides the dialog only on success.
 */
#include "snapshot/SaveDialog.h"

#include <unistd.h>

#include <cerrno>

#include <string>

#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include "app/Video.h"
#include "desktop/Alert.h"
#include "desktop/HelpTopics.h"
#include "snapshot/Snap.h"
#include "ui/fileSaveWin_c.h"
#include "video/Previewer.h"
#include "widgets/XmpFile.h"

const char SaveDialog::kSaveFailed[] = "The picture could not be saved in";

SaveDialog::SaveDialog(Video* v) : Dialog(v) {}

fileSaveWin_c* SaveDialog::win()
{
    return static_cast<fileSaveWin_c*>(window);
}

void SaveDialog::initialize()
{
    if (video && video->previewer)
        initialize(video->previewer->window);
}

void SaveDialog::initialize(xd_XtWidget_c* parent)
{
    if (window || !parent || !parent->widget())
        return;
    fileSaveWin_c* w = new fileSaveWin_c;
    w->create(parent->widget());
    window = w;
    XtAddCallback(w->fileBrowser, XmpNfileCallback, save_as_callback, this);
    XtAddCallback(w->fileBrowser, XmNcancelCallback, dialog_hide_callback,
                  static_cast<Dialog*>(this));
    XtAddCallback(w->fileBrowser, XmNhelpCallback, help_callback, this);
    // All four toggles share one callback, which tells them apart by widget.
    for (Widget t : {w->rasterToggle, w->jpegToggle, w->pngToggle, w->postscriptToggle})
        XtAddCallback(t, XmNvalueChangedCallback, type_callback, this);
    if (Widget field = name_field())
        XtAddCallback(field, XmNvalueChangedCallback, name_changed_callback, this);
}

Widget SaveDialog::name_field()
{
    // The text field belongs to the file browser's inside and is looked up by name, so callers
    // have to allow for null.
    return window ? XtNameToWidget(win()->fileBrowser, "*textField") : nullptr;
}

namespace {

const char* extension_of(DIFileFormat form)
{
    switch (form) {
    case DIFileJPEG:
        return "jpg";
    case DIFilePNG:
        return "png";
    case DIFilePostScript:
        return "ps";
    default:
        return "ras";
    }
}

}  // namespace

std::string SaveDialog::with_extension(const std::string& name, DIFileFormat form)
{
    size_t slash = name.rfind('/');
    // Index of the first character after the last slash, or 0 when there is none.
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::string stem = name;
    size_t dot = name.rfind('.');
    // A dot counts only inside the last component and not as its first character. "/tmp/pic.png"
    // becomes "/tmp/pic.jpg", but "a.b/photo" gives "a.b/photo.jpg" and ".profile" gives
    // ".profile.jpg".
    if (dot != std::string::npos && dot > base)
        stem = name.substr(0, dot);
    // Nothing after the slash: "dir/" becomes "dir/Untitled.png" for PNG.
    if (stem.size() == base)
        stem += "Untitled";
    return stem + "." + extension_of(form);
}

void SaveDialog::choose_type(DIFileFormat form)
{
    Widget field = name_field();
    if (!field)
        return;
    char* text = XmTextFieldGetString(field);
    std::string name = text ? text : "";
    XtFree(text);
    // A name already in that form keeps its own spelling (.jpeg, .eps).
    if (DigitalImage::formatForName(name.c_str()) == form)
        return;
    std::string renamed = with_extension(name, form);
    // Setting the text makes Motif call name_changed_callback, and so follow_name. That sets the
    // toggles without notification, so the two do not call each other endlessly.
    XmTextFieldSetString(field, const_cast<char*>(renamed.c_str()));
    XmTextFieldSetInsertionPosition(field, XmTextFieldGetLastPosition(field));
}

void SaveDialog::follow_name()
{
    Widget field = name_field();
    if (!field)
        return;
    char* text = XmTextFieldGetString(field);
    // The form is worked out before the text it is read from is freed.
    DIFileFormat form = DigitalImage::formatForName(text);
    XtFree(text);
    fileSaveWin_c* w = win();
    Widget on = form == DIFileJPEG         ? w->jpegToggle
                : form == DIFilePNG        ? w->pngToggle
                : form == DIFilePostScript ? w->postscriptToggle
                                           : w->rasterToggle;
    // All four are set, not just the new one, because setting a toggle from code here must also
    // turn the previous one off.
    for (Widget t : {w->rasterToggle, w->jpegToggle, w->pngToggle, w->postscriptToggle})
        XmToggleButtonSetState(t, t == on, False);
}

void SaveDialog::type_callback(Widget t, XtPointer client, XtPointer call)
{
    const XmToggleButtonCallbackStruct* cbs = static_cast<XmToggleButtonCallbackStruct*>(call);
    SaveDialog* d = static_cast<SaveDialog*>(client);
    // Choosing another format also reports the toggle that went off; only the one that went on may
    // rename the file.
    if (!cbs || !cbs->set || !d->window)
        return;
    fileSaveWin_c* w = d->win();
    d->choose_type(t == w->jpegToggle         ? DIFileJPEG
                   : t == w->pngToggle        ? DIFilePNG
                   : t == w->postscriptToggle ? DIFilePostScript
                                              : DIFileRaster);
}

void SaveDialog::name_changed_callback(Widget, XtPointer client, XtPointer)
{
    static_cast<SaveDialog*>(client)->follow_name();
}

void SaveDialog::set_snap(Snap* s)
{
    snap = s;
}

SaveDialog::Overwrite SaveDialog::overwrite_check(const char* name)
{
    // For a new name the directory is not examined; if it cannot be written, save_image fails and
    // save_as reports it.
    if (!file_exists(name))
        return WRITE;
    return access(name, W_OK) == 0 ? ASK : NOT_PERMITTED;
}

bool SaveDialog::ok_to_overwrite(const char* name)
{
    // Only the ASK case leaves the decision to the user; a file without write permission is
    // refused after a notice.
    Widget parent = window ? window->widget() : nullptr;
    switch (overwrite_check(name)) {
    case WRITE:
        return true;
    case NOT_PERMITTED:
        Inform(parent, ("You do not have write permission for\n" + std::string(name)).c_str(),
               "Ok");
        return false;
    case ASK:
    default:
        return AlertConfirm(
            parent, (std::string(name) + " already exists.\nDo you want to overwrite it?").c_str(),
            "Overwrite", nullptr);
    }
}

void SaveDialog::save_as(const char* path)
{
    if (!path || !*path || !ok_to_overwrite(path))
        return;
    // Tested after the overwrite question, so that the pointer is read afresh once the user has
    // answered.
    if (!snap) {
        show(0);
        return;
    }
    set_busy(1);
    snap->set_busy(1);
    int failed = snap->save_image(path) < 0;
    // Kept before the busy state is lifted, as those calls may change errno and the message needs
    // the reason for the failed save.
    int err = errno;
    snap->set_busy(0);
    set_busy(0);
    // The dialog stays, with the name as typed, for another try.
    if (failed) {
        AlertError(window ? window->widget() : nullptr,
                   Snap::write_failure(kSaveFailed, path, err).c_str(), "Ok");
        return;
    }
    show(0);
}

void SaveDialog::save_as_callback(Widget, XtPointer client, XtPointer call)
{
    const XmpFileCallbackStruct* cbs = static_cast<XmpFileCallbackStruct*>(call);
    // Other reasons reported by the browser do not start a save.
    if (cbs && cbs->reason == XmpCR_FILE)
        static_cast<SaveDialog*>(client)->save_as(cbs->currentFile);
}

void SaveDialog::help_callback(Widget, XtPointer client, XtPointer)
{
    if (Video* v = static_cast<SaveDialog*>(client)->video)
        v->show_help(HELP_SAVE);
}
