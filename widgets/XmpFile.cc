/*
 * Implements a file selection widget: directory row, go-up button, scrolled list, status row, text
 * field and three buttons, all created by Initialize. Handlers for buttons, list and keys find the
 * file widget and pass on to shared functions such as activate_text, browse and change_directory.
 * A choice updates the current_* strings, runs the application's callbacks, and then refresh
 * rereads the directory into the listing and rewrites list and status. Strings, labels and formats
 * in the widget record are its own copies from Initialize until Destroy, so whoever replaces one
 * frees the old one.
 */
#include "widgets/XmpFile.h"

#include <Xm/LabelG.h>
#include <Xm/List.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/SeparatoG.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/XmP.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "desktop/MotifString.h"
#include "widgets/DirListing.h"
#include "widgets/ManagerGeometry.h"
#include "widgets/PathText.h"
#include "widgets/XmpCaption.h"
#include "widgets/XmpFileP.h"

namespace {

using mgrgeom::Size;

// Xt and Motif take plain char* even for text they do not write to, hence the cast. OFFSET counts
// from the start of the whole widget record, as resource lists require.
#define S(text) const_cast<char*>(text)
#define OFFSET(field) XtOffsetOf(XmpFileRec, file.field)

// One table serves both the list and the text field, so the arrow and page keys move the list
// selection while the user types. #override puts these bindings before the child's own for the
// same keys. Begin and end need Ctrl, which leaves the plain keys to the text field's cursor.
const char kKeys[] =
    "#override\tCtrl<Key>osfBeginLine: XmpFileListBegin()\n"
    "\tCtrl<Key>osfEndLine: XmpFileListEnd()\n"
    "\t<Key>osfPageUp: XmpFileListPrevPage()\n"
    "\t<Key>osfPageDown: XmpFileListNextPage()\n"
    "\t<Key>osfUp: XmpFileListPrevItem()\n"
    "\t<Key>osfDown: XmpFileListNextItem()\n"
    "\t<Key>Return: XmpFileActivateOk()\n"
    "\t<Key>osfActivate: XmpFileActivateOk()\n"
    "\t<Key>osfCancel: XmpFileActivateCancel()\n\t";

// Three groups of three: directories, files, hidden entries, and in each group the text for zero,
// one and more. formats_at picks a group by its first index and takes the two after it, so the
// order inside a group matters. The commas and trailing spaces make the three texts read as one
// line when set end to end.
const char* const kDefaultFormats[XmpFMT_COUNT] = {
    "No Directories, ", "%d Directory, ", "%d Directories, ", "No Files ",   "%d File ",
    "%d Files ",        "(None Hidden)",  "(%d Hidden)",      "(%d Hidden)",
};

const char kDirectoryLabel[] = "Directory:";
const char kGoUpLabel[] = "../ (Go up one directory level)";
const char kShowHiddenLabel[] = "Show Hidden";
const char kTextLabel[] = "File:";

// Narrowest the list is laid out, so an empty directory still shows a
// usable list.
const int kMinListWidth = 300;
// Counted in place of the path label's own width when the preferred size is worked out, so a long
// path does not make the widget ask for more room.
const int kMinDirectoryWidth = 150;

// Labels and formats default to null, by which Initialize can tell that none was given and fill in
// the built-in text. Xt stores just the pointers here; Initialize replaces them with copies.
XtResource resources[] = {
    {S(XmpNcurrentDirectory), S(XmpCCurrentDirectory), S(XmRString), sizeof(String),
     OFFSET(current_directory), S(XmRString), S(".")},
    {S(XmpNcurrentFilter), S(XmpCCurrentFilter), S(XmRString), sizeof(String),
     OFFSET(current_filter), S(XmRString), S("*")},
    {S(XmpNcurrentFile), S(XmpCCurrentFile), S(XmRString), sizeof(String), OFFSET(current_file),
     S(XmRImmediate), nullptr},
    {S(XmpNcurrentFileName), S(XmpCCurrentFileName), S(XmRString), sizeof(String),
     OFFSET(current_file_name), S(XmRImmediate), nullptr},
    {S(XmpNcurrentFileType), S(XmpCCurrentFileType), S(XmRInt), sizeof(int),
     OFFSET(current_file_type), S(XmRImmediate), reinterpret_cast<XtPointer>(0)},
    {S(XmpNshowHidden), S(XmpCShowHidden), S(XmRBoolean), sizeof(Boolean), OFFSET(show_hidden),
     S(XmRImmediate), reinterpret_cast<XtPointer>(False)},
    {S(XmpNfileCallback), S(XmCCallback), S(XmRCallback), sizeof(XtCallbackList),
     OFFSET(file_callback), S(XmRImmediate), nullptr},
    {S(XmpNdirectoryCallback), S(XmCCallback), S(XmRCallback), sizeof(XtCallbackList),
     OFFSET(directory_callback), S(XmRImmediate), nullptr},
    {S(XmpNbrowseCallback), S(XmCCallback), S(XmRCallback), sizeof(XtCallbackList),
     OFFSET(browse_callback), S(XmRImmediate), nullptr},
    {S(XmNcancelCallback), S(XmCCallback), S(XmRCallback), sizeof(XtCallbackList),
     OFFSET(cancel_callback), S(XmRImmediate), nullptr},
    {S(XmpNdirectoryLabelString), S(XmCLabelString), S(XmRXmString), sizeof(XmString),
     OFFSET(directory_label_string), S(XmRImmediate), nullptr},
    {S(XmpNgoUpLabelString), S(XmCLabelString), S(XmRXmString), sizeof(XmString),
     OFFSET(go_up_label_string), S(XmRImmediate), nullptr},
    {S(XmpNshowHiddenLabelString), S(XmCLabelString), S(XmRXmString), sizeof(XmString),
     OFFSET(show_hidden_label_string), S(XmRImmediate), nullptr},
    {S(XmpNtextLabelString), S(XmCLabelString), S(XmRXmString), sizeof(XmString),
     OFFSET(text_label_string), S(XmRImmediate), nullptr},
    {S(XmpNdirectoryZeroFormat), S(XmpCStatusFormat), S(XmRString), sizeof(String),
     OFFSET(formats[XmpFMT_DIR_ZERO]), S(XmRImmediate), nullptr},
    {S(XmpNdirectoryOneFormat), S(XmpCStatusFormat), S(XmRString), sizeof(String),
     OFFSET(formats[XmpFMT_DIR_ONE]), S(XmRImmediate), nullptr},
    {S(XmpNdirectoryPluralFormat), S(XmpCStatusFormat), S(XmRString), sizeof(String),
     OFFSET(formats[XmpFMT_DIR_PLURAL]), S(XmRImmediate), nullptr},
    {S(XmpNfileZeroFormat), S(XmpCStatusFormat), S(XmRString), sizeof(String),
     OFFSET(formats[XmpFMT_FILE_ZERO]), S(XmRImmediate), nullptr},
    {S(XmpNfileOneFormat), S(XmpCStatusFormat), S(XmRString), sizeof(String),
     OFFSET(formats[XmpFMT_FILE_ONE]), S(XmRImmediate), nullptr},
    {S(XmpNfilePluralFormat), S(XmpCStatusFormat), S(XmRString), sizeof(String),
     OFFSET(formats[XmpFMT_FILE_PLURAL]), S(XmRImmediate), nullptr},
    {S(XmpNhiddenZeroFormat), S(XmpCStatusFormat), S(XmRString), sizeof(String),
     OFFSET(formats[XmpFMT_HIDDEN_ZERO]), S(XmRImmediate), nullptr},
    {S(XmpNhiddenOneFormat), S(XmpCStatusFormat), S(XmRString), sizeof(String),
     OFFSET(formats[XmpFMT_HIDDEN_ONE]), S(XmRImmediate), nullptr},
    {S(XmpNhiddenPluralFormat), S(XmpCStatusFormat), S(XmRString), sizeof(String),
     OFFSET(formats[XmpFMT_HIDDEN_PLURAL]), S(XmRImmediate), nullptr},
    {S(XmNmarginWidth), S(XmCMarginWidth), S(XmRHorizontalDimension), sizeof(Dimension),
     OFFSET(margin_width), S(XmRImmediate), reinterpret_cast<XtPointer>(10)},
    {S(XmNmarginHeight), S(XmCMarginHeight), S(XmRVerticalDimension), sizeof(Dimension),
     OFFSET(margin_height), S(XmRImmediate), reinterpret_cast<XtPointer>(10)},
    {S(XmNspacing), S(XmCSpacing), S(XmRHorizontalDimension), sizeof(Dimension), OFFSET(spacing),
     S(XmRImmediate), reinterpret_cast<XtPointer>(6)},
};

// Compound strings read back are copies, as Motif's own widgets give.
void export_xmstring(Widget w, int offset, XtArgVal* value)
{
    // The offset is in bytes from the start of the widget, so the step is made on a char pointer.
    // The caller of XtGetValues owns the copy and frees it with XmStringFree.
    XmString s = *reinterpret_cast<XmString*>(reinterpret_cast<char*>(w) + offset);
    *value = reinterpret_cast<XtArgVal>(s ? XmStringCopy(s) : nullptr);
}

// Only the compound strings are exported as copies. The plain string resources are not listed, so
// XtGetValues gives out the widget's own pointer, which the caller must not free and which dies at
// the next change.
XmSyntheticResource syn_resources[] = {
    {S(XmpNdirectoryLabelString), sizeof(XmString), OFFSET(directory_label_string), export_xmstring,
     nullptr},
    {S(XmpNgoUpLabelString), sizeof(XmString), OFFSET(go_up_label_string), export_xmstring,
     nullptr},
    {S(XmpNshowHiddenLabelString), sizeof(XmString), OFFSET(show_hidden_label_string),
     export_xmstring, nullptr},
    {S(XmpNtextLabelString), sizeof(XmString), OFFSET(text_label_string), export_xmstring, nullptr},
};

// A reference into the widget record, so writes through it change the widget. The cast is
// unchecked: w must be a file widget, not one of its children.
XmpFilePart& part(Widget w)
{
    return reinterpret_cast<XmpFileWidget>(w)->file;
}

// The file widget an action was bound for: the list and the text field
// sit below it.
Widget file_widget(Widget w)
{
    // The search begins with w itself and ends in null when no file widget lies above, which the
    // actions test for.
    while (w && !XtIsSubclass(w, xmpFileWidgetClass))
        w = XtParent(w);
    return w;
}

// The old text is freed after the new copy is in place, and a null field is fine because XtFree
// accepts null. Raw pointers taken from the field dangle afterwards, which is why callers pass
// std::string values.
void set_string(String* field, const std::string& value)
{
    String old = *field;
    *field = XtNewString(value.c_str());
    XtFree(old);
}

// Two rights are needed: opendir shows that the names can be listed, and X_OK that files below can
// be reached. A directory with just one of them is refused.
bool readable_directory(const std::string& path)
{
    DIR* d = opendir(path.c_str());
    if (!d)
        return false;
    closedir(d);
    return access(path.c_str(), X_OK) == 0;
}

// stat follows symbolic links, so a link to a directory counts as one. A path that cannot be
// examined counts as no directory.
bool is_directory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// getcwd fails when the path does not fit the buffer or the directory is gone. "/" then serves as
// the base, which has to be an absolute path.
std::string working_directory()
{
    std::vector<char> buf(4096);
    if (!getcwd(buf.data(), buf.size()))
        return "/";
    return buf.data();
}

// ---- Callbacks out -------------------------------------------------------

// The record is built from copies, so a callback that changes the widget
// cannot pull the strings from under the callbacks after it.
void notify(Widget w, XtCallbackList list, int reason, XEvent* event, int type,
            const std::string& file, const std::string& name)
{
    XmpFilePart& f = part(w);
    std::string file_c = file, name_c = name;
    // Missing strings go out as empty ones, so a callback need not test them for null.
    std::string dir_c = f.current_directory ? f.current_directory : "";
    std::string filter_c = f.current_filter ? f.current_filter : "";
    XmpFileCallbackStruct cb = {reason,        event,        type,           file_c.data(),
                                name_c.data(), dir_c.data(), filter_c.data()};
    // The strings live on this stack frame: a callback that wants to keep one has to copy it.
    XtCallCallbackList(w, list, &cb);
}

// Reports the last choice made, not the entry last browsed, since browse leaves the current_file
// fields alone.
void notify_current(Widget w, XtCallbackList list, int reason, XEvent* event)
{
    XmpFilePart& f = part(w);
    notify(w, list, reason, event, f.current_file_type, f.current_file ? f.current_file : "",
           f.current_file_name ? f.current_file_name : "");
}

// ---- Directory contents --------------------------------------------------

CountFormats formats_at(const XmpFilePart& f, int first)
{
    return {f.formats[first], f.formats[first + 1], f.formats[first + 2]};
}

// Takes its counts from the listing as it stands and starts no read, so a new directory has to be
// read first. SetValues calls it alone when nothing but a format changed.
void UpdateStatus(Widget w)
{
    XmpFilePart& f = part(w);
    std::string text =
        f.listing->status(formats_at(f, XmpFMT_DIR_ZERO), formats_at(f, XmpFMT_FILE_ZERO),
                          formats_at(f, XmpFMT_HIDDEN_ZERO), f.show_hidden);
    // Not parsed for separators: the text holds counts, not layout.
    XmString s = XmStringCreate(S(text.c_str()), S(XmFONTLIST_DEFAULT_TAG));
    XtVaSetValues(f.status_label, XmNlabelString, s, nullptr);
    XmStringFree(s);
}

// Reads the current directory through the filter and replaces all list items and the path label.
// The list is filled from the same shown() sequence that entry_at indexes, so list position p
// stands for shown[p - 1]; sorting or skipping items here alone would make clicks pick the wrong
// entry.
void UpdateFileList(Widget w)
{
    XmpFilePart& f = part(w);
    // A failed read rings the bell but does not stop the update, so list and path label still
    // change together.
    if (f.listing->read(f.current_directory, f.current_filter) != 0)
        mgrgeom::bell(w);
    std::vector<DirListing::Entry> shown = f.listing->shown(f.show_hidden);
    std::vector<XmString> items;
    items.reserve(shown.size());
    for (const DirListing::Entry& e : shown) {
        // The slash marks directories for the eye; the entry's name does not include it, and code
        // that builds paths adds it again.
        std::string text = e.directory ? e.name + "/" : e.name;
        items.push_back(XmStringCreate(S(text.c_str()), S(XmFONTLIST_DEFAULT_TAG)));
    }
    // The list copies the items it is given, so they can be freed right after. An empty directory
    // passes null with a count of 0.
    XtVaSetValues(f.list, XmNitems, items.empty() ? nullptr : items.data(), XmNitemCount,
                  static_cast<int>(items.size()), nullptr);
    for (XmString s : items)
        XmStringFree(s);
    XmString d = XmStringCreate(f.current_directory, S(XmFONTLIST_DEFAULT_TAG));
    XtVaSetValues(f.directory, XmNlabelString, d, nullptr);
    XmStringFree(d);
}

// The list goes first because its read brings in the counts that the status line shows.
void refresh(Widget w)
{
    UpdateFileList(w);
    UpdateStatus(w);
}

// ---- Choosing ------------------------------------------------------------

void change_directory(Widget w, const std::string& path, XEvent* event)
{
    XmpFilePart& f = part(w);
    // current_directory ends in exactly one "/" wherever it is set. Other code relies on this and
    // appends names to it directly.
    std::string dir = pathtext::as_directory(path);
    // Tested before anything is touched, so a refused directory leaves the selection, the filter
    // and the typed text as they were.
    if (!readable_directory(dir)) {
        mgrgeom::bell(w);
        return;
    }
    f.current_file_type = XmpFILE_DIRECTORY;
    set_string(&f.current_file, dir);
    set_string(&f.current_file_name, dir);
    // Called before current_directory moves. Going from "/usr/" to "/usr/lib/", the callback gets
    // "/usr/lib/" as file and name, but "/usr/" as the current directory.
    notify_current(w, f.directory_callback, XmpCR_DIRECTORY, event);
    // Uses the local dir, so the move is completed even if a callback has changed the directory or
    // file fields meanwhile.
    set_string(&f.current_directory, dir);
    // What was typed or browsed named this directory; it would be read
    // again relative to the new one.
    XmTextFieldSetString(f.text_field, S(""));
    refresh(w);
}

// dir must end in "/", since the path is plain concatenation: "/usr/" and "notes" give
// "/usr/notes". As with a change of directory, the callback runs while current_directory still has
// its former value. Nothing here requires the file to exist.
void choose_file(Widget w, const std::string& dir, const std::string& name, XEvent* event)
{
    XmpFilePart& f = part(w);
    f.current_file_type = XmpFILE_REGULAR;
    set_string(&f.current_file, dir + name);
    set_string(&f.current_file_name, name);
    notify_current(w, f.file_callback, XmpCR_FILE, event);
    set_string(&f.current_directory, dir);
    refresh(w);
}

// Decides what the typed text means, in this order: a pattern sets the filter, an existing
// directory is entered, and the rest is taken as a file name. Pressing Ok and the Return key both
// end here.
void activate_text(Widget w, XEvent* event)
{
    XmpFilePart& f = part(w);
    // The text field returns an allocated copy, which is freed as soon as the std::string holds
    // it.
    char* typed = XmTextFieldGetString(f.text_field);
    std::string text = typed ? typed : "";
    XtFree(typed);
    if (text.empty())
        return;
    std::string full = pathtext::resolve(text, f.current_directory);
    if (full.empty()) {
        mgrgeom::bell(w);
        return;
    }
    std::string dir = pathtext::directory_part(full);
    std::string pattern = pathtext::last_component(pathtext::expand_variable(text));
    if (pathtext::has_pattern(pattern)) {
        bool elsewhere = dir != f.current_directory;
        // Checked ahead of change_directory's own test, so that a bad directory does not leave the
        // new filter behind.
        if (elsewhere && !readable_directory(dir)) {
            mgrgeom::bell(w);
            return;
        }
        // Set before the move, because change_directory hands the filter to the callback and
        // rereads the list with it.
        set_string(&f.current_filter, pattern);
        if (elsewhere) {
            change_directory(w, dir, event);
            // change_directory has just emptied the field. The bare pattern goes back in, without
            // its directory, which would otherwise be resolved again from the new place.
            XmTextFieldSetString(f.text_field, S(pattern.c_str()));
        } else {
            // A new filter in the same directory runs no application callback; just the list and
            // status change.
            refresh(w);
        }
        return;
    }
    // Lets a directory be entered without a trailing "/": "lib" is not handed out as a file when
    // "/usr/lib" is a directory.
    if (is_directory(full)) {
        change_directory(w, full, event);
        return;
    }
    std::string name = pathtext::last_component(full);
    // The name is empty when the text ends in "/" but names no directory. This case and an
    // unreadable parent end without a callback.
    if (name.empty() || !readable_directory(dir))
        return;
    choose_file(w, dir, name, event);
}

// Leaves the selection as it is and reports it with the cancel reason. The event is null when the
// window manager's close request led here.
void cancel(Widget w, XEvent* event)
{
    notify_current(w, part(w).cancel_callback, XmCR_CANCEL, event);
}

// ---- The list ------------------------------------------------------------

bool entry_at(Widget w, int pos, DirListing::Entry* out)
{
    // Positions count from 1 as in Motif lists, and 0 stands for no selection. The bounds test
    // turns away 0 and positions past the end, leaving *out untouched.
    XmpFilePart& f = part(w);
    std::vector<DirListing::Entry> shown = f.listing->shown(f.show_hidden);
    if (pos < 1 || pos > static_cast<int>(shown.size()))
        return false;
    *out = shown[pos - 1];
    return true;
}

// Shows the entry in the text field and reports it, without making it the current file. Ok later
// reads the text field, so this copy is what carries a list selection over to activate_text.
void browse(Widget w, int pos, XEvent* event)
{
    XmpFilePart& f = part(w);
    DirListing::Entry e;
    if (!entry_at(w, pos, &e))
        return;
    std::string text = e.directory ? e.name + "/" : e.name;
    XmTextFieldSetString(f.text_field, S(text.c_str()));
    // The cursor goes behind the last character, so after "lib/" the user can type on with a name
    // inside it.
    XmTextFieldSetInsertionPosition(f.text_field, static_cast<XmTextPosition>(text.size()));
    notify(w, f.browse_callback, e.directory ? XmpCR_DIRECTORY : XmpCR_FILE, event,
           e.directory ? XmpFILE_DIRECTORY : XmpFILE_REGULAR, f.current_directory + text, text);
}

// Acts on the list entry itself and does not look at the text field. In "/usr/" the directory
// entry "lib" becomes "/usr/lib/", while a file goes out with its directory and name apart.
void default_action(Widget w, int pos, XEvent* event)
{
    XmpFilePart& f = part(w);
    DirListing::Entry e;
    if (!entry_at(w, pos, &e))
        return;
    if (e.directory)
        change_directory(w, std::string(f.current_directory) + e.name + "/", event);
    else
        choose_file(w, f.current_directory, e.name, event);
}

// Returns 0 when nothing is selected. Moving one entry down from there gives 1 and one up gives
// -1, which is clamped to 1, so either arrow key starts at the first entry.
int selected_position(Widget list)
{
    int* positions = nullptr;
    int count = 0;
    int pos = 0;
    if (XmListGetSelectedPos(list, &positions, &count) && count > 0)
        pos = positions[0];
    // Motif allocates the position array for the caller. It stays null when there is no selection,
    // which XtFree accepts.
    XtFree(reinterpret_cast<char*>(positions));
    return pos;
}

// Selects the entry at pos (clamped to the list), brings it into view and
// reports it as browsed.
void select_position(Widget w, int pos, XEvent* event)
{
    XmpFilePart& f = part(w);
    int count = 0, top = 1, visible = 1;
    XtVaGetValues(f.list, XmNitemCount, &count, XmNtopItemPosition, &top, XmNvisibleItemCount,
                  &visible, nullptr);
    // Must come before the clamp: std::clamp is undefined when the upper bound, here 0, is below
    // the lower bound 1.
    if (count <= 0)
        return;
    pos = std::clamp(pos, 1, count);
    // False keeps the list from calling BrowseCB; browse is called below instead, once and with
    // the key event. The keyboard item is moved too, so the list's own key handling goes on from
    // the same entry.
    XmListSelectPos(f.list, pos, False);
    XmListSetKbdItemPos(f.list, pos);
    // Scrolls no further than needed. With top 5 and 10 visible rows, entries 5 to 14 are in view:
    // 14 leaves the list still, 15 becomes the bottom row and 4 the top row.
    if (pos < top)
        XmListSetPos(f.list, pos);
    else if (pos >= top + std::max(1, visible))
        XmListSetBottomPos(f.list, pos);
    browse(w, pos, event);
}

// At least 1, so a page key still moves the selection in a list too small for a full row.
int page_step(Widget list)
{
    int visible = 1;
    XtVaGetValues(list, XmNvisibleItemCount, &visible, nullptr);
    return std::max(1, visible);
}

// ---- Actions bound on the list and the text field -------------------------

template <int (*Target)(Widget list, int current)>
void move_action(Widget w, XEvent* event, String*, Cardinal*)
{
    // Xt gives an action no client data, so the movement is a template argument and each one gets
    // its own action procedure. Target may return a position outside the list; select_position
    // clamps it.
    Widget fw = file_widget(w);
    if (!fw)
        return;
    Widget list = part(fw).list;
    select_position(fw, Target(list, selected_position(list)), event);
}

int first_entry(Widget, int)
{
    return 1;
}
// Gives 0 for an empty list, at which select_position stops before using the position.
int last_entry(Widget list, int)
{
    int count = 0;
    XtVaGetValues(list, XmNitemCount, &count, nullptr);
    return count;
}
// With 10 visible rows, going back from entry 4 gives -6, which select_position turns into 1.
int previous_page(Widget list, int current)
{
    return current - page_step(list);
}
// Running past the end is clamped to the last entry in the same way.
int next_page(Widget list, int current)
{
    return current + page_step(list);
}
int previous_entry(Widget, int current)
{
    return current - 1;
}
int next_entry(Widget, int current)
{
    return current + 1;
}

// Works from the text field even when the key was pressed in the list, since moving through the
// list has already copied the entry there.
void ActivateOkAction(Widget w, XEvent* event, String*, Cardinal*)
{
    if (Widget fw = file_widget(w))
        activate_text(fw, event);
}

void ActivateCancelAction(Widget w, XEvent* event, String*, Cardinal*)
{
    if (Widget fw = file_widget(w))
        cancel(fw, event);
}

// The names must match those in kKeys. The keys are bound on the list and text field, whose own
// classes lack these actions; Xt then searches the parents' classes and finds them in the file
// widget's.
XtActionsRec actions[] = {
    {S("XmpFileListBegin"), move_action<first_entry>},
    {S("XmpFileListEnd"), move_action<last_entry>},
    {S("XmpFileListPrevPage"), move_action<previous_page>},
    {S("XmpFileListNextPage"), move_action<next_page>},
    {S("XmpFileListPrevItem"), move_action<previous_entry>},
    {S("XmpFileListNextItem"), move_action<next_entry>},
    {S("XmpFileActivateOk"), ActivateOkAction},
    {S("XmpFileActivateCancel"), ActivateCancelAction},
};

// ---- Child callbacks (client data: the file widget) -----------------------

XEvent* event_of(XtPointer call)
{
    // Motif callback structures begin with the reason and the event, so the event can be read
    // without knowing the exact type.
    return call ? static_cast<XmAnyCallbackStruct*>(call)->event : nullptr;
}

// Folding does the work: "/usr/lib/" becomes "/usr/lib/../" and then "/usr/". The path is already
// absolute, so the base "/" plays no part.
void GoUpCB(Widget, XtPointer client, XtPointer call)
{
    Widget w = static_cast<Widget>(client);
    change_directory(w, pathtext::qualify(std::string(part(w).current_directory) + "../", "/"),
                     event_of(call));
}

void OkCB(Widget, XtPointer client, XtPointer call)
{
    activate_text(static_cast<Widget>(client), event_of(call));
}

void CancelCB(Widget, XtPointer client, XtPointer call)
{
    cancel(static_cast<Widget>(client), event_of(call));
}

// The help callback list belongs to the manager superclass, not to this widget's part. Its
// callbacks get the same record as the file callbacks, filled with the current choice.
void HelpCB(Widget, XtPointer client, XtPointer call)
{
    Widget w = static_cast<Widget>(client);
    notify_current(w, reinterpret_cast<XmpFileWidget>(w)->manager.help_callback, XmCR_HELP,
                   event_of(call));
}

// Carries the button's state into show_hidden. The other direction is in SetValues, which sets the
// button without notification so that the two do not call each other.
void ShowHiddenCB(Widget, XtPointer client, XtPointer call)
{
    Widget w = static_cast<Widget>(client);
    part(w).show_hidden = static_cast<XmToggleButtonCallbackStruct*>(call)->set ? True : False;
    refresh(w);
}

void BrowseCB(Widget, XtPointer client, XtPointer call)
{
    XmListCallbackStruct* cb = static_cast<XmListCallbackStruct*>(call);
    browse(static_cast<Widget>(client), cb->item_position, cb->event);
}

void DefaultActionCB(Widget, XtPointer client, XtPointer call)
{
    XmListCallbackStruct* cb = static_cast<XmListCallbackStruct*>(call);
    default_action(static_cast<Widget>(client), cb->item_position, cb->event);
}

// The file widget is the client data here, as the callback itself hangs on the shell.
void WindowCloseCB(Widget, XtPointer client, XtPointer)
{
    cancel(static_cast<Widget>(client), nullptr);
}

// ---- Geometry ------------------------------------------------------------

struct Measure {
    // button holds the largest width and height among the three buttons, as they are laid out
    // alike; list is the scrolled window's size, not that of the list within.
    Size dir_label, directory, go_up, list, status, toggle, caption, separator, button;
    int row1, row4;  // directory row; status row
};

Measure measure(Widget w)
{
    XmpFilePart& f = part(w);
    Measure m;
    m.dir_label = mgrgeom::preferred(f.directory_label);
    m.directory = mgrgeom::preferred(f.directory);
    m.go_up = mgrgeom::preferred(f.go_up_button);
    // XmCreateScrolledList puts the list inside a scrolled window. That parent is the direct child
    // of the file widget, so it is what gets measured and placed.
    m.list = mgrgeom::preferred(XtParent(f.list));
    m.list.width = std::max(m.list.width, kMinListWidth);
    m.status = mgrgeom::preferred(f.status_label);
    m.toggle = mgrgeom::preferred(f.show_hidden_toggle);
    m.caption = mgrgeom::preferred(f.caption);
    m.separator = mgrgeom::preferred(f.separator);
    m.button = {0, 0};
    for (Widget b : {f.ok_button, f.cancel_button, f.help_button}) {
        Size s = mgrgeom::preferred(b);
        m.button.width = std::max(m.button.width, s.width);
        m.button.height = std::max(m.button.height, s.height);
    }
    m.row1 = std::max(m.dir_label.height, m.directory.height);
    m.row4 = std::max(m.status.height, m.toggle.height);
    return m;
}

// Height of every row but the list's, with the gaps and margins.
int fixed_height(const XmpFilePart& f, const Measure& m)
{
    // Seven rows lie one above the other, hence six gaps. With margins of 10 and spacing 6 that
    // makes 56 before any row is counted. layout subtracts this sum, so a row added there has to
    // be added here too.
    return 2 * f.margin_height + 6 * f.spacing + m.row1 + m.go_up.height + m.row4 +
           m.caption.height + m.separator.height + m.button.height;
}

Size preferred_size(Widget w)
{
    XmpFilePart& f = part(w);
    Measure m = measure(w);
    int sp = f.spacing;
    // The widest row decides. Buttons 80 wide with spacing 6 need 3 * 80 + 4 * 6 = 264, less than
    // the list's minimum of 300, so with margins of 10 the widget asks for at least 320.
    int inner = std::max({m.dir_label.width + sp + kMinDirectoryWidth, m.go_up.width, m.list.width,
                          m.status.width + sp + m.toggle.width, m.caption.width,
                          3 * m.button.width + 4 * sp});
    return {2 * f.margin_width + inner, fixed_height(f, m) + m.list.height};
}

void layout(Widget w)
{
    XmpFilePart& f = part(w);
    Measure m = measure(w);
    int sp = f.spacing, mw = f.margin_width;
    int width = w->core.width;
    int inner = std::max(1, width - 2 * mw);
    int y = f.margin_height;

    // The caption keeps its natural width and is centred in the row; the path gets the rest of the
    // width.
    int dlw = std::min(m.dir_label.width, inner);
    mgrgeom::place(f.directory_label, mw, y + (m.row1 - m.dir_label.height) / 2, dlw,
                   m.dir_label.height);
    mgrgeom::place(f.directory, mw + dlw + sp, y, inner - dlw - sp, m.row1);
    y += m.row1 + sp;

    mgrgeom::place(f.go_up_button, mw, y, std::min(m.go_up.width, inner), m.go_up.height);
    y += m.go_up.height + sp;

    // The list takes whatever height the other rows leave.
    int list_h = std::max(1, static_cast<int>(w->core.height) - fixed_height(f, m));
    // In a window too short for the other rows the list shrinks to 1 and the rows below run past
    // the bottom edge.
    mgrgeom::place(XtParent(f.list), mw, y, inner, list_h);
    y += list_h + sp;

    // The toggle is fitted first, against the right margin, and the status text gets what remains
    // to its left.
    int tw = std::min(m.toggle.width, inner);
    mgrgeom::place(f.show_hidden_toggle, mw + inner - tw, y + (m.row4 - m.toggle.height) / 2, tw,
                   m.toggle.height);
    mgrgeom::place(f.status_label, mw, y + (m.row4 - m.status.height) / 2, inner - tw - sp,
                   m.status.height);
    y += m.row4 + sp;

    mgrgeom::place(f.caption, mw, y, inner, m.caption.height);
    y += m.caption.height + sp;

    // Drawn from edge to edge, across the side margins.
    mgrgeom::place(f.separator, 0, y, width, m.separator.height);
    y += m.separator.height + sp;

    // Equal buttons with equal gaps between and around them. For inner = 300, margin 10, spacing 6
    // and a wanted width of 80, bw stays 80, gap is (300 - 240) / 4 = 15, and the buttons start at
    // 25, 120 and 215. In a narrow window they shrink to a third of the space less two gaps.
    int bw = std::min(m.button.width, std::max(1, (inner - 2 * sp) / 3));
    int gap = std::max(0, (inner - 3 * bw) / 4);
    int x = mw + gap;
    for (Widget b : {f.ok_button, f.cancel_button, f.help_button}) {
        mgrgeom::place(b, x, y, bw, m.button.height);
        x += bw + gap;
    }
}

Boolean& in_layout(Widget w)
{
    return part(w).in_layout;
}

using Geometry = mgrgeom::Methods<preferred_size, layout, in_layout>;

// ---- Class methods -------------------------------------------------------

Widget label_gadget(Widget parent, const char* name, XmString text, Boolean recompute)
{
    // With recompute True the label asks for a new size when its text changes; with False it keeps
    // the size it was given. The path and status labels are created without text, which the first
    // refresh supplies.
    return XtVaCreateManagedWidget(name, xmLabelGadgetClass, parent, XmNlabelString, text,
                                   XmNalignment, XmALIGNMENT_BEGINNING, XmNrecomputeSize, recompute,
                                   nullptr);
}

// The file widget goes along as client data, which the callbacks cast back. The button has its own
// copy of the label, so the string is freed here.
Widget button(Widget w, const char* name, const char* text, XtCallbackProc cb)
{
    XmString s = CreateMotifString(text);
    Widget b =
        XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, w, XmNlabelString, s, nullptr);
    XmStringFree(s);
    XtAddCallback(b, XmNactivateCallback, cb, w);
    return b;
}

// Needs the label strings already filled in by Initialize, and must finish before the first
// refresh, which writes to the list and the labels.
void create_children(Widget w)
{
    XmpFilePart& f = part(w);
    XtTranslations keys = xmpFileClassRec.file_class.keys;

    f.directory_label = label_gadget(w, "directoryLabel", f.directory_label_string, True);
    // A long path is cut at the edge rather than widening the window.
    f.directory = label_gadget(w, "directory", nullptr, False);

    f.go_up_button = XtVaCreateManagedWidget("goUpButton", xmPushButtonWidgetClass, w,
                                             XmNlabelString, f.go_up_label_string, nullptr);
    XtAddCallback(f.go_up_button, XmNactivateCallback, GoUpCB, w);

    Arg args[4];
    Cardinal n = 0;
    XtSetArg(args[n], XmNselectionPolicy, XmBROWSE_SELECT), ++n;
    XtSetArg(args[n], XmNvisibleItemCount, 10), ++n;
    // A constant size keeps long names from widening the list; a horizontal scroll bar appears for
    // them instead.
    XtSetArg(args[n], XmNlistSizePolicy, XmCONSTANT), ++n;
    XtSetArg(args[n], XmNscrollBarDisplayPolicy, XmAS_NEEDED), ++n;
    f.list = XmCreateScrolledList(w, S("fileList"), args, n);
    XtAddCallback(f.list, XmNbrowseSelectionCallback, BrowseCB, w);
    XtAddCallback(f.list, XmNdefaultActionCallback, DefaultActionCB, w);
    XtOverrideTranslations(f.list, keys);
    // XmCreateScrolledList returns the inner list, and neither it nor its scrolled window is
    // managed yet, so both need it.
    XtManageChild(f.list);
    XtManageChild(XtParent(f.list));

    // The counts may widen the window: a cut status line would hide them.
    f.status_label = label_gadget(w, "statusLabel", nullptr, True);
    f.show_hidden_toggle = XtVaCreateManagedWidget(
        "showHidden", xmToggleButtonWidgetClass, w, XmNlabelString, f.show_hidden_label_string,
        XmNset, f.show_hidden ? XmSET : XmUNSET, nullptr);
    XtAddCallback(f.show_hidden_toggle, XmNvalueChangedCallback, ShowHiddenCB, w);

    // The caption widget gives its roles by order: the first managed child becomes the label at
    // the left, the second fills the row. The label therefore has to be created before the text
    // field.
    f.caption = XmpCreateCaption(w, "fileCaption", nullptr, 0);
    f.text_label = label_gadget(f.caption, "textLabel", f.text_label_string, True);
    f.text_field = XtVaCreateManagedWidget("textField", xmTextFieldWidgetClass, f.caption, nullptr);
    // Return reaches activate_text through these keys; no activate callback is added to the text
    // field.
    XtOverrideTranslations(f.text_field, keys);
    XtManageChild(f.caption);

    f.separator = XtVaCreateManagedWidget("separator", xmSeparatorGadgetClass, w, nullptr);
    f.ok_button = button(w, "okButton", "Ok", OkCB);
    f.cancel_button = button(w, "cancelButton", "Cancel", CancelCB);
    f.help_button = button(w, "helpButton", "Help", HelpCB);
}

// Either way the result is a new string that the widget owns, so Destroy and renew_label can free
// it without asking where it came from.
XmString own_xmstring(XmString given, const char* fallback)
{
    return given ? XmStringCopy(given) : CreateMotifString(fallback);
}

Atom delete_atom(Widget w)
{
    return XInternAtom(XtDisplay(w), "WM_DELETE_WINDOW", False);
}

// Xt runs this once, before the first file widget is made. The parsed table is kept in the class
// record and shared by all instances.
void ClassInitialize()
{
    xmpFileClassRec.file_class.keys = XtParseTranslationTable(kKeys);
}

void Initialize(Widget, Widget w, ArgList, Cardinal*)
{
    XmpFilePart& f = part(w);
    // The default "." becomes the working directory: started in "/usr/src", the widget begins with
    // "/usr/src/". Whether the directory can be read is not tested at this point.
    std::string dir = pathtext::as_directory(
        pathtext::resolve(f.current_directory ? f.current_directory : ".", working_directory()));
    // Up to here the fields hold pointers that belong to the application or to Xt. From now on
    // they are allocated copies, as set_string, renew and Destroy expect.
    f.current_directory = XtNewString(dir.c_str());
    f.current_filter = XtNewString(f.current_filter && *f.current_filter ? f.current_filter : "*");
    f.current_file = f.current_file ? XtNewString(f.current_file) : nullptr;
    f.current_file_name = f.current_file_name ? XtNewString(f.current_file_name) : nullptr;
    f.directory_label_string = own_xmstring(f.directory_label_string, kDirectoryLabel);
    f.go_up_label_string = own_xmstring(f.go_up_label_string, kGoUpLabel);
    f.show_hidden_label_string = own_xmstring(f.show_hidden_label_string, kShowHiddenLabel);
    f.text_label_string = own_xmstring(f.text_label_string, kTextLabel);
    // After this loop no format is null, so UpdateStatus can pass them on untested.
    for (int i = 0; i < XmpFMT_COUNT; ++i)
        f.formats[i] = XtNewString(f.formats[i] ? f.formats[i] : kDefaultFormats[i]);
    // Has to exist before the refresh at the end, which reads into it.
    f.listing = new DirListing;
    f.in_layout = False;

    create_children(w);

    // Looks for the nearest shell above, whose close button should act as Cancel. Motif's protocol
    // calls work on vendor shells, so for another kind the field is set to null, which tells
    // Destroy that there is nothing to remove.
    f.shell = XtParent(w);
    while (f.shell && !XtIsShell(f.shell))
        f.shell = XtParent(f.shell);
    if (f.shell && XtIsVendorShell(f.shell))
        XmAddWMProtocolCallback(f.shell, delete_atom(w), WindowCloseCB, w);
    else
        f.shell = nullptr;

    refresh(w);
}

void Destroy(Widget w)
{
    XmpFilePart& f = part(w);
    // A shell going down with us takes its protocol callbacks along.
    if (f.shell && !f.shell->core.being_destroyed)
        XmRemoveWMProtocolCallback(f.shell, delete_atom(w), WindowCloseCB, w);
    // Frees what Initialize and later changes allocated. The children are not destroyed here, as
    // Xt does that itself.
    delete f.listing;
    f.listing = nullptr;
    // The current file and its name may still be null, which XtFree accepts.
    for (String s : {f.current_directory, f.current_filter, f.current_file, f.current_file_name})
        XtFree(s);
    for (XmString s : {f.directory_label_string, f.go_up_label_string, f.show_hidden_label_string,
                       f.text_label_string})
        XmStringFree(s);
    for (String& s : f.formats)
        XtFree(s);
}

// Takes a new copy of a changed string resource, keeping fallback for a
// null value; true when it changed.
bool renew(String* field, String old, const char* fallback)
{
    // Compares addresses, not text: Xt copies the caller's pointer into the new record, so an
    // unchanged pointer means the resource was not set.
    if (*field == old)
        return false;
    const char* value = *field ? *field : fallback;
    *field = value ? XtNewString(value) : nullptr;
    // Freed after the copy, as the new value may point into the old text, for instance when it
    // came from XtGetValues.
    XtFree(old);
    return true;
}

// The compound-string counterpart of renew, which also passes the new label on to the child that
// shows it. The child takes a copy, so the field stays the widget's own.
void renew_label(XmString* field, XmString old, const char* fallback, Widget child)
{
    if (*field == old)
        return;
    *field = own_xmstring(*field, fallback);
    XmStringFree(old);
    XtVaSetValues(child, XmNlabelString, *field, nullptr);
}

Boolean SetValues(Widget old_w, Widget, Widget w, ArgList, Cardinal*)
{
    // old_w is a copy of the record from before the change, so o and f share their string pointers
    // except where the caller set a new one. For such a field the old string must be freed or put
    // back, and the caller's pointer must not be kept.
    XmpFilePart& o = part(old_w);
    XmpFilePart& f = part(w);
    bool reread = false, restatus = false;

    if (f.current_directory != o.current_directory) {
        // A relative path counts from the directory shown so far, not from the process's working
        // directory.
        std::string dir = pathtext::as_directory(pathtext::resolve(
            f.current_directory ? f.current_directory : ".", o.current_directory));
        // A null or unreadable directory rings the bell and the old pointer goes back, so the
        // widget does not keep the caller's string. An accepted one is shown without running the
        // directory callbacks.
        if (f.current_directory && readable_directory(dir)) {
            f.current_directory = XtNewString(dir.c_str());
            XtFree(o.current_directory);
            reread = true;
        } else {
            mgrgeom::bell(w);
            f.current_directory = o.current_directory;
        }
    }
    // Turned into null so that renew falls back to "*", as Initialize does for an empty filter.
    if (f.current_filter && !*f.current_filter)
        f.current_filter = nullptr;
    // The |= evaluates renew whatever reread already holds. A || could skip the call and leave the
    // caller's pointer in the record.
    reread |= renew(&f.current_filter, o.current_filter, "*");
    renew(&f.current_file, o.current_file, nullptr);
    renew(&f.current_file_name, o.current_file_name, nullptr);
    if (f.show_hidden != o.show_hidden) {
        // False means no notification: ShowHiddenCB would refresh the list a first time, and the
        // code below does it anyway.
        XmToggleButtonSetState(f.show_hidden_toggle, f.show_hidden, False);
        reread = true;
    }
    renew_label(&f.directory_label_string, o.directory_label_string, kDirectoryLabel,
                f.directory_label);
    renew_label(&f.go_up_label_string, o.go_up_label_string, kGoUpLabel, f.go_up_button);
    renew_label(&f.show_hidden_label_string, o.show_hidden_label_string, kShowHiddenLabel,
                f.show_hidden_toggle);
    renew_label(&f.text_label_string, o.text_label_string, kTextLabel, f.text_label);
    for (int i = 0; i < XmpFMT_COUNT; ++i)
        restatus |= renew(&f.formats[i], o.formats[i], kDefaultFormats[i]);

    // refresh rewrites the status as well, so new formats need a separate update just when nothing
    // is reread.
    if (reread)
        refresh(w);
    else if (restatus)
        UpdateStatus(w);
    // Spacing and margins do not come from the children, so a change in them has to start a layout
    // here.
    if (f.margin_width != o.margin_width || f.margin_height != o.margin_height ||
        f.spacing != o.spacing)
        Geometry::layout(w);
    // No redraw of the widget's own window is asked for; the children that changed redraw
    // themselves.
    return False;
}

}  // namespace

// Not const, because Xt writes to the record while setting up the class and ClassInitialize stores
// the parsed keys in the last part, which starts out null. The geometry slots come from the
// Methods template, and the synthetic resources hook in export_xmstring for reading labels.
XmpFileClassRec xmpFileClassRec = {
    {
        /* superclass */ reinterpret_cast<WidgetClass>(&xmManagerClassRec),
        /* class_name */ S("XmpFile"),
        /* widget_size */ sizeof(XmpFileRec),
        /* class_initialize */ ClassInitialize,
        /* class_part_initialize */ nullptr,
        /* class_inited */ False,
        /* initialize */ Initialize,
        /* initialize_hook */ nullptr,
        /* realize */ XtInheritRealize,
        /* actions */ actions,
        /* num_actions */ XtNumber(actions),
        /* resources */ resources,
        /* num_resources */ XtNumber(resources),
        /* xrm_class */ NULLQUARK,
        /* compress_motion */ True,
        /* compress_exposure */ XtExposeCompressMaximal,
        /* compress_enterleave */ True,
        /* visible_interest */ False,
        /* destroy */ Destroy,
        /* resize */ Geometry::resize,
        /* expose */ mgrgeom::redisplay_gadgets,
        /* set_values */ SetValues,
        /* set_values_hook */ nullptr,
        /* set_values_almost */ XtInheritSetValuesAlmost,
        /* get_values_hook */ nullptr,
        /* accept_focus */ nullptr,
        /* version */ XtVersion,
        /* callback_private */ nullptr,
        /* tm_table */ XtInheritTranslations,
        /* query_geometry */ Geometry::query_geometry,
        /* display_accelerator */ nullptr,
        /* extension */ nullptr,
    },
    {
        /* geometry_manager */ Geometry::geometry_manager,
        /* change_managed */ Geometry::change_managed,
        /* insert_child */ XtInheritInsertChild,
        /* delete_child */ XtInheritDeleteChild,
        /* extension */ nullptr,
    },
    {
        /* resources */ nullptr,
        /* num_resources */ 0,
        /* constraint_size */ sizeof(XmManagerConstraintRec),
        /* initialize */ nullptr,
        /* destroy */ nullptr,
        /* set_values */ nullptr,
        /* extension */ nullptr,
    },
    {
        /* translations */ XtInheritTranslations,
        /* syn_resources */ syn_resources,
        /* num_syn_resources */ XtNumber(syn_resources),
        /* syn_constraint_resources */ nullptr,
        /* num_syn_constraint_resources */ 0,
        /* parent_process */ XmInheritParentProcess,
        /* extension */ nullptr,
    },
    {
        /* keys */ nullptr,
        /* extension */ nullptr,
    },
};

WidgetClass xmpFileWidgetClass = reinterpret_cast<WidgetClass>(&xmpFileClassRec);

// Returns the widget unmanaged, but with its children already created and the directory read,
// since creation runs Initialize.
Widget XmpCreateFile(Widget parent, const char* name, ArgList args, Cardinal count)
{
    return XtCreateWidget(name, xmpFileWidgetClass, parent, args, count);
}
