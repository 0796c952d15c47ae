/*
 * Builds the program's Motif window and keeps it in step with the state the host supplies. The
 * constructor creates the fixed widgets and fills the menus and the people list with placeholders;
 * later show_ calls replace these. User actions travel the other way, through static callbacks
 * that recover the object from their client data and call the host. Copies of the shown devices
 * and texts are kept, so that unchanged lists need no new widgets or labels and dump can print
 * them.
 */
#include "audio/AudioWindow.h"

#include <X11/IntrinsicP.h>
#include <Xm/Label.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <cmath>
#include <cstdio>

namespace {

Widget row(Widget parent, const char* name, unsigned char orientation)
{
    return XtVaCreateManagedWidget(name, xmRowColumnWidgetClass, parent, XmNorientation,
                                   orientation, nullptr);
}

}  // namespace

// The host is kept as a bare pointer and called from the callbacks, so it must outlive them.
AudioWindow::AudioWindow(AudioWindowHost* host, Widget shell, int volume, bool muted)
    : host_(host), shell_(shell)
{
    // The title comes from the resources ("Lumeno Audio" unless -title
    // or the user's say otherwise).
    // The window grows a line for each participant who joins; a shell
    // that kept its size would fold the lines into columns it cuts off.
    XtVaSetValues(shell_, XmNdeleteResponse, XmDO_NOTHING, XmNallowShellResize, True, nullptr);
    // With the delete response set to do nothing, closing from the window manager leaves the shell
    // standing and just runs close_cb; the host decides what follows.
    Atom close = XmInternAtom(XtDisplay(shell_), const_cast<char*>("WM_DELETE_WINDOW"), False);
    XmAddWMProtocolCallback(shell_, close, close_cb, this);
    Widget column = row(shell_, "column", XmVERTICAL);
    message_ = XtVaCreateManagedWidget("message", xmLabelWidgetClass, column, nullptr);
    set_label(message_, " ");

    Widget devices = row(column, "devices", XmHORIZONTAL);
    // One pass builds each menu, told apart by address. The pulldown has to exist before the
    // option menu, which takes it as its submenu.
    for (Menu* m : {&sources_, &sinks_}) {
        bool src = m == &sources_;
        m->pulldown =
            XmCreatePulldownMenu(devices, const_cast<char*>(src ? "sources" : "sinks"), nullptr, 0);
        XmString title =
            XmStringCreateLocalized(const_cast<char*>(src ? "Microphone" : "Loudspeaker"));
        Arg args[2];
        XtSetArg(args[0], XmNsubMenuId, m->pulldown);
        XtSetArg(args[1], XmNlabelString, title);
        m->option = XmCreateOptionMenu(devices, const_cast<char*>(src ? "sourceMenu" : "sinkMenu"),
                                       args, 2);
        XmStringFree(title);
        XtManageChild(m->option);
        // An empty list puts the "(no sound server)" entry in place until real devices arrive.
        fill(*m, {}, "");
    }

    Widget controls = row(column, "controls", XmHORIZONTAL);
    XmString t = XmStringCreateLocalized(const_cast<char*>("Level"));
    level_ =
        XtVaCreateManagedWidget("level", xmScaleWidgetClass, controls, XmNorientation, XmHORIZONTAL,
                                XmNminimum, 0, XmNmaximum, 60, XmNeditable, False, XmNshowValue,
                                False, XmNtitleString, t, XmNscaleWidth, 120, nullptr);
    XmStringFree(t);
    t = XmStringCreateLocalized(const_cast<char*>("Mute"));
    mute_ = XtVaCreateManagedWidget("muteToggle", xmToggleButtonWidgetClass, controls,
                                    XmNlabelString, t, XmNset, muted ? XmSET : XmUNSET,
                                    XmNindicatorOn, XmINDICATOR_CHECK_BOX, nullptr);
    XmStringFree(t);
    XtAddCallback(mute_, XmNvalueChangedCallback, mute_cb, this);
    t = XmStringCreateLocalized(const_cast<char*>("Volume"));
    volume_ =
        XtVaCreateManagedWidget("volume", xmScaleWidgetClass, controls, XmNorientation,
                                XmHORIZONTAL, XmNminimum, 0, XmNmaximum, 200, XmNvalue, volume,
                                XmNshowValue, True, XmNtitleString, t, XmNscaleWidth, 120, nullptr);
    XmStringFree(t);
    XtAddCallback(volume_, XmNvalueChangedCallback, volume_cb, this);
    // The value-changed callback comes when the slider is let go; the drag callback makes the
    // volume follow while it moves.
    XtAddCallback(volume_, XmNdragCallback, volume_cb, this);

    people_ = row(column, "people", XmVERTICAL);
    show_people({});
    // Realized last, so that the first layout already counts every child.
    XtRealizeWidget(shell_);
}

void AudioWindow::set_label(Widget w, const std::string& text)
{
    // The label widget copies the string it is given, so this one is freed at once.
    XmString s = XmStringCreateLocalized(const_cast<char*>(text.c_str()));
    XtVaSetValues(w, XmNlabelString, s, nullptr);
    XmStringFree(s);
}

void AudioWindow::show_message(const char* text)
{
    message_text_ = text;
    set_label(message_, text);
}

void AudioWindow::show_muted(bool muted)
{
    // The final False keeps the toggle from calling mute_cb, so a state set by the program is not
    // reported back to the host as a click.
    XmToggleButtonSetState(mute_, muted ? True : False, False);
}

void AudioWindow::fill(Menu& m, const std::vector<Device>& all, const std::string& current)
{
    // The menu is rebuilt only if the names, their order or the current choice differ, or the list
    // it holds is empty. The last case lets the constructor's first fill create the placeholder.
    bool same = all.size() == m.devices.size() && current == m.current;
    for (size_t i = 0; same && i < all.size(); i++)
        same = all[i].name == m.devices[i].name;
    if (same && !m.devices.empty())
        return;
    m.devices = all;
    m.current = current;
    WidgetList kids = nullptr;
    Cardinal n = 0;
    XtVaGetValues(m.pulldown, XmNchildren, &kids, XmNnumChildren, &n, nullptr);
    // The child array belongs to the pulldown and can change as children are destroyed, so the
    // loop walks a copy.
    std::vector<Widget> old(kids, kids + n);
    for (Widget k : old)
        XtDestroyWidget(k);
    Widget chosen = nullptr;
    if (all.empty()) {
        // This button gets no callback, so choosing it does nothing.
        Widget b = XtVaCreateManagedWidget("device", xmPushButtonWidgetClass, m.pulldown, nullptr);
        set_label(b, "(no sound server)");
        chosen = b;
    }
    for (size_t i = 0; i < all.size(); i++) {
        // Each button carries the address of its entry in m.devices. The vector must therefore not
        // be resized or reassigned without rebuilding the buttons, as this function does.
        Widget b =
            XtVaCreateManagedWidget("device", xmPushButtonWidgetClass, m.pulldown, XmNuserData,
                                    static_cast<XtPointer>(&m.devices[i]), nullptr);
        set_label(b, all[i].description);
        XtAddCallback(b, XmNactivateCallback, device_cb, this);
        // The first device stands in until a match is found: with a, b, c and current b, chosen
        // goes from a to b and stays there. If nothing matches, a remains.
        if (all[i].name == current || !chosen)
            chosen = b;
    }
    XtVaSetValues(m.option, XmNmenuHistory, chosen, nullptr);
}

void AudioWindow::show_sources(const std::vector<Device>& all, const std::string& current)
{
    fill(sources_, all, current);
}

void AudioWindow::show_sinks(const std::vector<Device>& all, const std::string& current)
{
    fill(sinks_, all, current);
}

void AudioWindow::show_level(int rms)
{
    // In decibels over the quietest that counts, 60 of them to full scale.
    double db = rms > 32 ? 20 * std::log10(rms / 32767.0) + 60 : 0;
    // Half of nothing is not shown as negative: an rms of 32 or less gives 0, while 3277, a tenth
    // of full scale, gives -20 + 60 = 40.
    XmScaleSetValue(level_, db < 0 ? 0 : static_cast<int>(db));
}

void AudioWindow::show_people(const std::vector<Person>& people)
{
    std::vector<std::string> texts;
    for (const Person& p : people) {
        char line[512];
        std::snprintf(line, sizeof line, "%s  %s  loss %.1f%%  delay %d ms", p.name.c_str(),
                      p.talking ? "talking" : "quiet", p.loss, p.delay_ms);
        texts.push_back(line);
    }
    if (texts.empty())
        texts.push_back("Nobody else is here");
    // Existing labels are reused, and the list grows or shrinks at its end. Lines belong to
    // positions, not to people, so someone leaving moves the later texts up.
    while (lines_.size() < texts.size())
        lines_.push_back(XtVaCreateManagedWidget("person", xmLabelWidgetClass, people_, nullptr));
    while (lines_.size() > texts.size()) {
        XtDestroyWidget(lines_.back());
        lines_.pop_back();
    }
    // line_texts_ still holds the previous call's texts here. An index beyond it means a label
    // just created, which needs its text in any case; others are set only when the text changed,
    // sparing needless redraws.
    for (size_t i = 0; i < texts.size(); i++)
        if (i >= line_texts_.size() || line_texts_[i] != texts[i])
            set_label(lines_[i], texts[i]);
    line_texts_ = texts;
}

void AudioWindow::dump(FILE* out) const
{
    std::fprintf(out, "AudioWindow::message=%s\n", message_text_.c_str());
    for (const std::string& t : line_texts_)
        std::fprintf(out, "AudioWindow::person=%s\n", t.c_str());
    for (const Menu* m : {&sources_, &sinks_})
        for (const Device& d : m->devices)
            std::fprintf(out, "AudioWindow::%s=%s\n", m == &sources_ ? "source" : "sink",
                         d.name.c_str());
    std::fprintf(out, "AudioWindow::muted=%d\n", XmToggleButtonGetState(mute_) ? 1 : 0);
    int volume = 0;
    XmScaleGetValue(volume_, &volume);
    std::fprintf(out, "AudioWindow::volume=%d\n", volume);
    // The volume's trough too, where a click steps it.
    Widget trough = XtNameToWidget(volume_, "Scrollbar");
    // The trough is looked up by name and may be null, which the loop skips.
    std::vector<Widget> shown{mute_, volume_, level_, sources_.option, sinks_.option, trough};
    shown.insert(shown.end(), lines_.begin(), lines_.end());
    for (Widget w : shown) {
        if (!w)
            continue;
        Position x = 0, y = 0;
        if (!XtIsRealized(w))
            continue;
        // Turns the widget's own corner into screen coordinates, which needs a realized widget.
        XtTranslateCoords(w, 0, 0, &x, &y);
        std::fprintf(out, "AudioWindow::widget=%d %d %d %d %s\n", x, y,
                     static_cast<int>(w->core.width), static_cast<int>(w->core.height),
                     w == trough ? "volumeTrough" : XtName(w));
    }
}

void AudioWindow::mute_cb(Widget w, XtPointer self, XtPointer)
{
    static_cast<AudioWindow*>(self)->host_->window_mute(XmToggleButtonGetState(w));
}

// Serves both drag and release, which pass the same callback structure.
void AudioWindow::volume_cb(Widget, XtPointer self, XtPointer call)
{
    static_cast<AudioWindow*>(self)->host_->window_volume(
        static_cast<XmScaleCallbackStruct*>(call)->value);
}

void AudioWindow::device_cb(Widget w, XtPointer self, XtPointer)
{
    AudioWindow* me = static_cast<AudioWindow*>(self);
    XtPointer data = nullptr;
    XtVaGetValues(w, XmNuserData, &data, nullptr);
    const Device* d = static_cast<const Device*>(data);
    if (!d)
        return;
    // The host may list the devices anew, and d with them.
    const std::string name = d->name;
    // The parent pulldown tells which menu was used. current is updated before the host is called,
    // so a list shown again with this choice compares equal in fill and the menu is left alone.
    if (XtParent(w) == me->sources_.pulldown) {
        me->sources_.current = name;
        me->host_->window_source(name);
    } else {
        me->sinks_.current = name;
        me->host_->window_sink(name);
    }
}

void AudioWindow::close_cb(Widget, XtPointer self, XtPointer)
{
    static_cast<AudioWindow*>(self)->host_->window_closed();
}
