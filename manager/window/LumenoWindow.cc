/*
 * Shows the user's conference in a Motif window that holds no call state of its own: it is a
 * client of the user's manager. One lasting connection, watch, carries a "list" request at a fixed
 * interval, and each reply redraws the participants, the buttons' sensitivity and the ring dialog.
 * A button or dialog press goes out on a fresh connection whose reply arrives later through the Xt
 * event loop, so the window keeps drawing while a call waits. With LUMENO_DUMP_WIDGETS set it also
 * reports its state on stderr, for scripts.
 */
#include "manager/window/LumenoWindow.h"

#include <X11/IntrinsicP.h>
#include <Xm/ComboBox.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/Properties.h"
#include "conf/MgrPath.h"
#include "conf/Msg.h"
#include "conf/Spawn.h"
#include "manager/MgrProto.h"
#include "net/UniStr.h"
#include "ui/Placement.h"

namespace {

// The pause between two "list" requests, so about the longest a new call waits before the window
// learns of it.
const unsigned long kPollMs = 500;
// Global because a signal handler gets no pointer to the window.
XtSignalId g_dump_signal = 0;

// Runs in signal context, where Xlib, Motif and stdio must not be called. XtNoticeSignal only
// marks the signal, and dump() runs later from the event loop.
void on_usr2(int)
{
    XtNoticeSignal(g_dump_signal);
}
// show_list matches this ending letter for letter, so it must stay the same as the manager's
// wording or no call rings here.
const char kCalling[] = " is calling: lumeno accept or lumeno decline";
// The recent calls the Call field offers, newest first, in the settings
// file as one value.
const char kHistoryKey[] = "Lumeno.recentCalls";
const size_t kHistoryMax = 10;

// The window's own resources: the defaults, then the settings file, then
// the command line (-xrm) over both.
struct Resources {
    int ring_s;
};
// The 30 is stored directly as the int default (XtRImmediate), and applies when neither the
// settings file nor the command line sets ringTimeout. open() then clamps the result.
XtResource g_resources[] = {
    {const_cast<char*>("ringTimeout"), const_cast<char*>("RingTimeout"), XtRInt, sizeof(int),
     XtOffsetOf(Resources, ring_s), XtRImmediate, reinterpret_cast<XtPointer>(30)},
};

// Takes the words apart at white space and stops at kHistoryMax, so a longer value in the file
// loses its tail, the oldest calls. Null or blank text gives an empty list.
std::vector<std::string> split_history(const char* text)
{
    std::vector<std::string> out;
    std::istringstream in(text ? text : "");
    for (std::string one; in >> one && out.size() < kHistoryMax;)
        out.push_back(one);
    return out;
}

// One command on a connection of its own, answered whenever the manager
// is done with it (a call waits for the callee).
struct Pending {
    // Each command has its own stream, so a slow answer can't hold up the replies on watch or be
    // mistaken for one.
    UniStr s;
    // Kept so that done_cb can remove the input before it frees this object.
    XtInputId id = 0;
    class MgrWindow* win = nullptr;
    bool who = false;  // fills the Call field's list
};

class MgrWindow {
public:
    bool open(int* argc, char** argv);
    void run() { XtAppMainLoop(app); }

private:
    static void poll_cb(XtPointer me, XtIntervalId*);
    static void list_cb(XtPointer me, int*, XtInputId*);
    static void done_cb(XtPointer me, int*, XtInputId*);
    static void button_cb(Widget w, XtPointer me, XtPointer);
    static void ring_cb(Widget w, XtPointer me, XtPointer why);

    bool connect(UniStr* s);
    void command(const std::vector<std::string>& args);
    void show_list(const std::string& text);
    void show_ring(const std::string& who);
    void fit_list();
    void dump();
    void remember(const std::string& who);
    void offer(const std::string& who, int at);

    XtAppContext app = nullptr;
    Widget top = nullptr, call = nullptr, people = nullptr, status = nullptr, ring = nullptr;
    std::vector<Widget> named;
    // The polling connection. After the "window" exchange in open() only "list" is sent on it, so
    // list_cb can take whatever arrives as a list.
    UniStr watch;
    // The caller the dialog was last set up for, empty for none. It follows the manager's list,
    // not the dialog's buttons.
    std::string ringing;
    // The participants' lines as last drawn, joined, to tell whether a reply changes anything.
    std::string shown;
    // The key of each row, in the list's order: row 1 on the screen is keys[0]. Replaced together
    // with the rows.
    std::vector<std::string> keys;
    std::vector<std::string> history;
    // Loaded apart from the X resource database, because remember() has to write the file back.
    Properties settings;
    bool dumps = false;
    // Remove and End are the initiator's.
    bool hub = false;
    Widget remove_b = nullptr, end_b = nullptr;
};

bool MgrWindow::connect(UniStr* s)
{
    char path[128];
    return confmgr_connect(s, path, sizeof path) == 0;
}

// The widget copies the label, so the string is freed here. The name matters beyond resources:
// button_cb picks the action by it and dump() prints it.
Widget button(Widget parent, const char* name, const char* label, MgrWindow* w, XtCallbackProc cb)
{
    XmString t = XmStringCreateLocalized(const_cast<char*>(label));
    Widget b =
        XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, parent, XmNlabelString, t, nullptr);
    XmStringFree(t);
    XtAddCallback(b, XmNactivateCallback, cb, w);
    return b;
}

// Builds the window in an order that counts: resources first, since the manager is told the ring
// time, then the connection, the widgets, and last the inputs and timers that use them. False
// means there is no window to run.
bool MgrWindow::open(int* argc, char** argv)
{
    dumps = getenv("LUMENO_DUMP_WIDGETS") != nullptr;
    // Has to come before the application is opened, which is when Xt calls the language procedure
    // to set the locale that the localized strings below depend on.
    XtSetLanguageProc(nullptr, nullptr, nullptr);
    top = XtVaOpenApplication(&app, "Lumeno", nullptr, 0, argc, argv, nullptr,
                              applicationShellWidgetClass, XmNtitle, "Lumeno", nullptr);
    if (!top)
        return false;
    // The settings file holds the window's settings under its class, and
    // what the command line says wins over it.
    Display* dpy = XtDisplay(top);
    std::string file = Properties::pathName(kUserDefaultsFile);
    XrmDatabase db = XtDatabase(dpy);
    // False keeps an entry the database already has under the same name. The command line was
    // merged in when the application was opened, so its value survives the file's.
    XrmCombineFileDatabase(file.c_str(), &db, False);
    Resources res{};
    XtGetApplicationResources(top, &res, g_resources, XtNumber(g_resources), nullptr, 0);
    // Held to 1 through 40: a setting of 0 becomes 1, and 90 becomes 40.
    int ring_s = res.ring_s < 1 ? 1 : res.ring_s > 40 ? 40 : res.ring_s;
    settings.load(kUserDefaultsFile);
    history = split_history(settings.getString(kHistoryKey, ""));
    // A manager that is not running yet is started, as the programs do.
    bool up = connect(&watch);
    // The manager is spawned once, on the first pass, then tried again every 200 ms up to 25
    // times, which allows it about 5 seconds to start listening.
    for (int i = 0; !up && i < 25; ++i) {
        if (i == 0) {
            char* words[] = {const_cast<char*>("lumeno"), const_cast<char*>("-d"), nullptr};
            spawn::detached(words, nullptr);
        }
        usleep(200000);
        up = connect(&watch);
    }
    if (!up) {
        std::fputs("lumeno: no manager of this user answers\n", stderr);
        return false;
    }
    // Tells the manager that a window is open and how long it rings. The reply is read here,
    // before list_cb is registered, or it would be taken for the first list.
    Msg w(MA_COMMAND);
    w.add(AT_MM_ARG, AT_STRING, "window", AT_MM_ARG, AT_STRING, std::to_string(ring_s).c_str(), 0);
    Msg r;
    if (w.send(&watch) != 0 || r.recv(&watch) != 0)
        return false;

    Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, top, XmNmarginWidth, 8,
                                          XmNmarginHeight, 8, nullptr);
    Widget label =
        XtVaCreateManagedWidget("callLabel", xmLabelWidgetClass, form, XmNtopAttachment,
                                XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNlabelString,
                                XmStringCreateLocalized(const_cast<char*>("Call:")), nullptr);
    call = XtVaCreateManagedWidget("callField", xmComboBoxWidgetClass, form, XmNcomboBoxType,
                                   XmDROP_DOWN_COMBO_BOX, XmNtopAttachment, XmATTACH_FORM,
                                   XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, label,
                                   XmNcolumns, 28, nullptr);
    Widget row = XtVaCreateManagedWidget(
        "buttons", xmRowColumnWidgetClass, form, XmNorientation, XmHORIZONTAL, XmNtopAttachment,
        XmATTACH_WIDGET, XmNtopWidget, call, XmNleftAttachment, XmATTACH_FORM, nullptr);
    const char* names[][2] = {{"callButton", "Call"},
                              {"removeButton", "Remove"},
                              {"leaveButton", "Leave"},
                              {"endButton", "End"},
                              {"joinButton", "Join"}};
    for (auto& n : names)
        named.push_back(button(row, n[0], n[1], this, button_cb));
    // Indexes into the table above: moving Remove or End there means changing these two lines.
    remove_b = named[1];
    end_b = named[3];
    // Must agree with hub, which starts false: show_list sets the sensitivity only when hub
    // changes.
    XtSetSensitive(remove_b, False);
    XtSetSensitive(end_b, False);
    // List positions count from 1, so the newest call, history[0], goes to the top.
    for (size_t i = 0; i < history.size(); ++i)
        offer(history[i], static_cast<int>(i) + 1);
    // A participant's line is its name, key and state in full: the list,
    // and the window with it, are sized to the longest (fit_list). The
    // policy is read only at creation.
    Arg args[2];
    XtSetArg(args[0], XmNlistSizePolicy, XmCONSTANT);
    XtSetArg(args[1], XmNvisibleItemCount, 6);
    // This returns the list itself, but the form's child is the scrolled window around it. That is
    // why attachments go on XtParent(people), as does the place reported by dump().
    people = XmCreateScrolledList(form, const_cast<char*>("participants"), args, 2);
    XtVaSetValues(top, XmNallowShellResize, True, nullptr);
    // Attached on the right too, so that a window the screen narrows
    // narrows the list, which then scrolls sideways.
    XtVaSetValues(XtParent(people), XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, row,
                  XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    XtManageChild(people);
    status = XtVaCreateManagedWidget(
        "status", xmLabelWidgetClass, form, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
        XtParent(people), XmNleftAttachment, XmATTACH_FORM, XmNalignment, XmALIGNMENT_BEGINNING,
        XmNlabelString, XmStringCreateLocalized(const_cast<char*>(" ")), nullptr);

    // Created unmanaged, so nothing shows yet: managing this message box pops its dialog up, and
    // unmanaging it takes it down.
    ring = XmCreateQuestionDialog(top, const_cast<char*>("ringDialog"), nullptr, 0);
    XmString yes = XmStringCreateLocalized(const_cast<char*>("Accept"));
    XmString no = XmStringCreateLocalized(const_cast<char*>("Decline"));
    XtVaSetValues(ring, XmNokLabelString, yes, XmNcancelLabelString, no, XmNdialogTitle,
                  XmStringCreateLocalized(const_cast<char*>("Lumeno: a call")), nullptr);
    XmStringFree(yes);
    XmStringFree(no);
    XtUnmanageChild(XmMessageBoxGetChild(ring, XmDIALOG_HELP_BUTTON));
    XtAddCallback(ring, XmNokCallback, ring_cb, this);
    XtAddCallback(ring, XmNcancelCallback, ring_cb, this);

    XtRealizeWidget(top);
    // SIGUSR2 writes where the buttons are now, for a script to click.
    g_dump_signal = XtAppAddSignal(
        app, [](XtPointer me, XtSignalId*) { static_cast<MgrWindow*>(me)->dump(); }, this);
    // Installed only once g_dump_signal is set, since the handler passes it on. Until this point
    // SIGUSR2 has its default action, which ends the process.
    struct sigaction sa {};
    sa.sa_handler = on_usr2;
    sigaction(SIGUSR2, &sa, nullptr);
    XtAppAddInput(app, watch.getrfd(), reinterpret_cast<XtPointer>(XtInputReadMask), list_cb, this);
    // Called by hand to send the first request; from then on it re-arms itself.
    poll_cb(this, nullptr);
    command({"who"});
    return true;
}

// Sends the request without waiting, as list_cb reads the reply. An Xt timeout fires once, so it
// is set again each time. If the manager is gone, the whole program exits with status 1.
void MgrWindow::poll_cb(XtPointer me, XtIntervalId*)
{
    MgrWindow* w = static_cast<MgrWindow*>(me);
    Msg l(MA_COMMAND);
    l.add(AT_MM_ARG, AT_STRING, "list", 0);
    if (l.send(&w->watch) != 0) {
        std::fputs("lumeno: lost the manager\n", stderr);
        std::exit(1);
    }
    XtAppAddTimeOut(w->app, kPollMs, poll_cb, w);
}

// Reads one reply per call. A reply without text counts as an empty list, which clears the
// participants and closes the ring dialog.
void MgrWindow::list_cb(XtPointer me, int*, XtInputId*)
{
    MgrWindow* w = static_cast<MgrWindow*>(me);
    Msg r;
    if (r.recv(&w->watch) != 0) {
        std::fputs("lumeno: lost the manager\n", stderr);
        std::exit(1);
    }
    const char* text = r.find_string(AT_TEXT);
    w->show_list(text ? text : "");
}

// Turns the manager's text into rows, button states and a caller. "  bob@h ready here sending
// video (Bob Example)" becomes "Bob Example  bob@h  in the call, sending video  (you)". Without a
// name in brackets, the part of the key before the @ stands in: "bob".
void MgrWindow::show_list(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> items, ks;
    std::string line, caller;
    bool is_hub = false;
    while (std::getline(in, line)) {
        // sizeof counts the closing NUL, hence the -1. What precedes the ending is the caller; if
        // several lines match, the last one wins.
        if (line.size() > sizeof kCalling &&
            line.compare(line.size() - (sizeof kCalling - 1), std::string::npos, kCalling) == 0)
            caller = line.substr(0, line.size() - (sizeof kCalling - 1));
        // The manager that holds the call says "conference ID", a member
        // "member of conference ID".
        if (line.compare(0, 11, "conference ") == 0)
            is_hub = true;
        if (line.compare(0, 2, "  ") != 0)
            continue;
        // "  KEY STATE WHERE[ sending video][ audio muted][ (NAME)]"
        std::istringstream f(line);
        std::string key, state, where;
        // Extraction stops at the space after WHERE, so rest begins with that space. The searches
        // for " (" and " sending video" rely on it.
        f >> key >> state >> where;
        std::string rest;
        std::getline(f, rest);
        // The first " (" opens the name, so brackets inside a name stay part of it. When none is
        // found, the test below stops before rest.back(), which must not be called on an empty
        // string.
        size_t open = rest.find(" (");
        std::string name = open == std::string::npos || rest.back() != ')'
                               ? key.substr(0, key.find('@'))
                               : rest.substr(open + 2, rest.size() - open - 3);
        // A name is anyone's to choose: the states are read before it.
        std::string flags = rest.substr(0, open);
        std::string what = state == "ready" ? "in the call" : state;
        if (flags.find(" sending video") != std::string::npos)
            what += ", sending video";
        if (flags.find(" audio muted") != std::string::npos)
            what += ", audio muted";
        ks.push_back(key);
        items.push_back(name + "  " + key + "  " + what + (where == "here" ? "  (you)" : ""));
    }
    if (is_hub != hub) {
        hub = is_hub;
        XtSetSensitive(remove_b, hub);
        XtSetSensitive(end_b, hub);
    }
    std::string all;
    for (const std::string& i : items)
        all += i + "\n";
    // Redrawn only on a change, or each poll would drop the user's selection and Remove would have
    // nothing to act on. Every row contains its key, so equal text also means equal keys.
    if (all != shown) {
        shown = all;
        keys = ks;
        XmListDeleteAllItems(people);
        for (const std::string& i : items) {
            XmString s = XmStringCreateLocalized(const_cast<char*>(i.c_str()));
            // Position 0 appends, which keeps the rows in the order of keys.
            XmListAddItem(people, s, 0);
            XmStringFree(s);
        }
        fit_list();
        if (dumps) {
            std::fprintf(stderr, "Participants=%zu\n", items.size());
            for (const std::string& i : items)
                std::fprintf(stderr, "Participant=%s\n", i.c_str());
        }
    }
    // Passed on with every reply, even when the rows are unchanged: an empty caller is what closes
    // the dialog.
    show_ring(caller);
}

// The list as wide as its longest line, but the window no wider than the
// screen's edge: past it the list scrolls sideways.
void MgrWindow::fit_list()
{
    // Before the window is realized it has no frame on the screen to measure.
    if (!XtIsRealized(top))
        return;
    // Points at the list's own items, so it must not be freed.
    XmStringTable items = nullptr;
    int count = 0;
    XmRenderTable font = nullptr;
    Dimension width = 0, margin = 0, shadow = 0, highlight = 0;
    XtVaGetValues(people, XmNitems, &items, XmNitemCount, &count, XmNrenderTable, &font, XmNwidth,
                  &width, XmNlistMarginWidth, &margin, XmNshadowThickness, &shadow,
                  XmNhighlightThickness, &highlight, nullptr);
    int want = 0;
    for (int i = 0; i < count; ++i)
        want = std::max(want, static_cast<int>(XmStringWidth(font, items[i])));
    // Both sides count: text of 300 with margin 2, shadow 2 and highlight 1 gives 300 + 10 + 4 =
    // 314.
    want += 2 * (margin + shadow + highlight) + 4;
    // The window manager's frame is what must fit.
    placement::Box frame;
    int dx = 0, dy = 0;
    if (placement::frame_of(top, &frame, &dx, &dy)) {
        // What the frame holds besides the list is its width less the list's. On a screen of 640
        // with the frame at 400, 230 wide, around a list of 200, room is 640 - 400 - 30 = 210, so
        // a wish for 314 is cut to 210.
        int room = WidthOfScreen(XtScreen(top)) - frame.x - (frame.width - static_cast<int>(width));
        want = std::min(want, room);
    }
    // Applied last, so it holds even when room is smaller or negative, and the cast to the
    // unsigned Dimension below never sees a negative number.
    want = std::max(want, 200);
    if (want != width)
        XtVaSetValues(people, XmNwidth, static_cast<Dimension>(want), nullptr);
}

// Acts only when the caller changes. A button press takes the dialog down at once while the next
// lists may still name the caller; comparing with ringing keeps it from popping up again for that
// call.
void MgrWindow::show_ring(const std::string& who)
{
    if (who == ringing)
        return;
    ringing = who;
    if (who.empty()) {
        XtUnmanageChild(ring);
    } else {
        std::string t = who + " is calling";
        XmString s = XmStringCreateLocalized(const_cast<char*>(t.c_str()));
        XtVaSetValues(ring, XmNmessageString, s, nullptr);
        XmStringFree(s);
        XtManageChild(ring);
    }
}

// Writes a Widget line (x, y, width, height, name) and a Sensitive line for each visible widget.
// The Ringing line comes last, and is written even when nobody calls, so a reader can tell that
// the dump is complete.
void MgrWindow::dump()
{
    if (!dumps)
        return;
    std::vector<std::pair<std::string, Widget>> all;
    all.emplace_back("callField", call);
    all.emplace_back("participants", XtParent(people));
    for (Widget b : named)
        all.emplace_back(XtName(b), b);
    if (!ringing.empty()) {
        all.emplace_back("accept", XmMessageBoxGetChild(ring, XmDIALOG_OK_BUTTON));
        all.emplace_back("decline", XmMessageBoxGetChild(ring, XmDIALOG_CANCEL_BUTTON));
    }
    for (auto& [name, w] : all) {
        Position x = 0, y = 0;
        // Only what can be clicked: a dialog managed a moment ago may not
        // be on the screen yet.
        XWindowAttributes wa;
        // The order matters: an unrealized widget has no window to ask about. IsViewable also
        // requires every ancestor to be mapped, so the buttons of a closed dialog are left out.
        if (!XtIsRealized(w) ||
            !XGetWindowAttributes(XtDisplayOfObject(w), XtWindowOfObject(w), &wa) ||
            wa.map_state != IsViewable)
            continue;
        // Gives the widget's corner in root window coordinates, which is what a pointer-moving
        // tool needs.
        XtTranslateCoords(w, 0, 0, &x, &y);
        std::fprintf(stderr, "Widget=%d %d %d %d %s\n", x, y, static_cast<int>(w->core.width),
                     static_cast<int>(w->core.height), name.c_str());
        std::fprintf(stderr, "Sensitive=%s %d\n", name.c_str(), XtIsSensitive(w) ? 1 : 0);
    }
    std::fprintf(stderr, "Ringing=%s\n", ringing.c_str());
}

void MgrWindow::button_cb(Widget b, XtPointer me, XtPointer)
{
    MgrWindow* w = static_cast<MgrWindow*>(me);
    std::string name = XtName(b);
    if (name == "callButton") {
        // The field's text is the combo box's text child.
        Widget field = XtNameToWidget(w->call, "*Text");
        // Returns a copy that the caller frees; XtFree accepts null, so the case without a field
        // needs no branch.
        char* text = field ? XmTextFieldGetString(field) : nullptr;
        std::string who = text ? text : "";
        XtFree(text);
        if (who.empty())
            return;
        w->command({"call", who});
    } else if (name == "removeButton") {
        int* pos = nullptr;
        int n = 0;
        // On success the positions are an allocated array, freed below; with nothing selected the
        // button does nothing.
        if (!XmListGetSelectedPos(w->people, &pos, &n) || n < 1)
            return;
        // Positions count from 1 and keys from 0. Only the first selected row is used.
        size_t i = static_cast<size_t>(pos[0] - 1);
        XtFree(reinterpret_cast<char*>(pos));
        if (i < w->keys.size())
            w->command({"remove", w->keys[i]});
    } else if (name == "leaveButton") {
        w->command({"leave"});
    } else if (name == "endButton") {
        w->command({"end"});
    } else if (name == "joinButton") {
        w->command({"join"});
    }
}

// Registered for both dialog buttons and told apart by the reason. It leaves ringing alone: the
// next list without a caller resets it.
void MgrWindow::ring_cb(Widget, XtPointer me, XtPointer why)
{
    MgrWindow* w = static_cast<MgrWindow*>(me);
    bool yes = static_cast<XmAnyCallbackStruct*>(why)->reason == XmCR_OK;
    w->command({yes ? "accept" : "decline"});
}

// Sends one command, whose first word must be present, and returns without waiting for the answer.
// Once the input is registered the Pending belongs to done_cb, which deletes it; if connecting or
// sending fails it is deleted here and the status line stays as it was.
void MgrWindow::command(const std::vector<std::string>& args)
{
    auto* p = new Pending;
    p->win = this;
    Msg m(MA_COMMAND);
    for (const std::string& a : args)
        m.add(AT_MM_ARG, AT_STRING, a.c_str(), 0);
    if (!connect(&p->s) || m.send(&p->s) != 0) {
        delete p;
        return;
    }
    // One word a call: the value keeps them apart by spaces.
    if (args[0] == "call" && args[1].find_first_of(" \t\n") == std::string::npos)
        remember(args[1]);
    p->who = args[0] == "who";
    // The lookup of people is the window's own doing, so it leaves the status line alone.
    if (!p->who) {
        XmString s = XmStringCreateLocalized(const_cast<char*>((args[0] + "...").c_str()));
        XtVaSetValues(status, XmNlabelString, s, nullptr);
        XmStringFree(s);
    }
    p->id =
        XtAppAddInput(app, p->s.getrfd(), reinterpret_cast<XtPointer>(XtInputReadMask), done_cb, p);
}

// at counts from 1, and 0 would mean the end. True asks the combo box to skip an entry it already
// has.
void MgrWindow::offer(const std::string& who, int at)
{
    XmString s = XmStringCreateLocalized(const_cast<char*>(who.c_str()));
    XmComboBoxAddItem(call, s, at, True);
    XmStringFree(s);
    if (dumps)
        std::fprintf(stderr, "Offered=%s\n", who.c_str());
}

void MgrWindow::remember(const std::string& who)
{
    // The recent calls come first in the field's list, and the next
    // session offers them again.
    for (auto it = history.begin(); it != history.end();)
        it = *it == who ? history.erase(it) : it + 1;
    // Any older mention was erased above, so a repeated call moves up instead of appearing twice:
    // with "b a" stored, calling a gives "a b". The trim then drops the oldest.
    history.insert(history.begin(), who);
    if (history.size() > kHistoryMax)
        history.resize(kHistoryMax);
    XmString s = XmStringCreateLocalized(const_cast<char*>(who.c_str()));
    Widget list = XtNameToWidget(call, "*List");
    // 0 when the entry is not in the list. An existing one has to be deleted first, or the unique
    // add in offer() would leave it at its old place.
    int pos = list ? XmListItemPos(list, s) : 0;
    XmStringFree(s);
    if (pos > 0)
        XmComboBoxDeletePos(call, pos);
    offer(who, 1);
    std::string all;
    for (const std::string& h : history)
        all += (all.empty() ? "" : " ") + h;
    settings.setString(kHistoryKey, all.c_str());
    // A failed save is only reported: the call has already been sent and goes on.
    if (settings.saveMerge(kUserDefaultsFile) != 0)
        std::fprintf(stderr, "lumeno: cannot save the recent calls in %s\n",
                     Properties::pathName(kUserDefaultsFile).c_str());
}

// Handles the single reply to a command, then ends its Pending. A failed read or a reply without
// text is shown as an answer too, so the status line does not stay at "call...".
void MgrWindow::done_cb(XtPointer me, int*, XtInputId*)
{
    auto* p = static_cast<Pending*>(me);
    Msg r;
    std::string text = r.recv(&p->s) == 0 && r.find_string(AT_TEXT) ? r.find_string(AT_TEXT)
                                                                    : "the manager did not answer";
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (p->who) {
        // "  Name  login@host  free": the keys, for the Call field's list.
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            // The key lies between the second and third double space. In "  Ann Example  ann@h
            // free" a is 13 and b is 20, so the key is the 5 characters from 15, "ann@h". When a
            // is npos it is passed on as b, since npos + 2 would wrap round to the start.
            size_t a = line.find("  ", 2), b = a == std::string::npos ? a : line.find("  ", a + 2);
            if (line.compare(0, 2, "  ") != 0 || b == std::string::npos)
                continue;
            std::string key = line.substr(a + 2, b - a - 2);
            XmString s = XmStringCreateLocalized(const_cast<char*>(key.c_str()));
            // Appended after the recent calls; a key already offered as one of them is not added
            // again.
            XmComboBoxAddItem(p->win->call, s, 0, True);
            XmStringFree(s);
            if (p->win->dumps)
                std::fprintf(stderr, "Callable=%s\n", key.c_str());
        }
        // The input goes before the object, as Xt would otherwise call back with a freed pointer.
        XtRemoveInput(p->id);
        delete p;
        return;
    }
    // Unlike a plain label string, this one turns each newline into a line break, so an answer of
    // several lines is shown as such.
    XmString s = XmStringCreateLtoR(const_cast<char*>(text.c_str()),
                                    const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
    XtVaSetValues(p->win->status, XmNlabelString, s, nullptr);
    XmStringFree(s);
    if (p->win->dumps)
        std::fprintf(stderr, "Answer=%s\n", text.c_str());
    XtRemoveInput(p->id);
    delete p;
}

}  // namespace

int lumeno_window(int argc, char** argv)
{
    // Static because the callbacks, the input and the timer all keep its address for as long as
    // the program runs.
    static MgrWindow w;
    if (!w.open(&argc, argv))
        return 1;
    w.run();
    return 0;
}
