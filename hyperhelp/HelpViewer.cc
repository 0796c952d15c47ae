/*
 * Builds the help window and drives it from two sides: the user's clicks, and requests passed
 * through a property on the root window. A request arrives as a client message that carries just a
 * conversation number. client_message looks up that conversation's record, and run carries out the
 * command text stored there. Each such topic or contents request reads the help file again and
 * refills the list. start has to come first, since the record needs the id of a realized window,
 * and quit takes the record out again.
 */
#include "hyperhelp/HelpViewer.h"

#include <X11/Xatom.h>
#include <Xm/Form.h>
#include <Xm/List.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/Text.h>
#include <Xm/Xm.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "desktop/HelpRecord.h"
#include "desktop/MotifString.h"
#include "hyperhelp/HelpCommand.h"

HelpViewer::HelpViewer(Widget s, long conv) : shell(s), conversation(conv)
{
    atom = XInternAtom(XtDisplay(shell), "HHelp", False);
    build();
}

HelpViewer::~HelpViewer() = default;

void HelpViewer::build()
{
    // With XmDO_NOTHING Motif leaves the window alone on the window manager's close request, so
    // close_cb decides what happens and quit can release the record first.
    XtVaSetValues(shell, XmNtitle, "Help", XmNiconName, "Help", XmNdeleteResponse, XmDO_NOTHING,
                  nullptr);
    Atom wm_delete = XInternAtom(XtDisplay(shell), "WM_DELETE_WINDOW", False);
    XmAddWMProtocolCallback(shell, wm_delete, close_cb, this);

    // The buttons are made before the list and the text, because both of those attach their lower
    // edge to the Contents button.
    Widget form = XtVaCreateManagedWidget("helpForm", xmFormWidgetClass, shell,
                                          XmNhorizontalSpacing, 6, XmNverticalSpacing, 6, nullptr);
    Widget contents = XtVaCreateManagedWidget("contentsButton", xmPushButtonWidgetClass, form,
                                              XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment,
                                              XmATTACH_FORM, nullptr);
    SetMotifString(contents, XmNlabelString, "Contents");
    XtAddCallback(contents, XmNactivateCallback, contents_cb, this);
    Widget close =
        XtVaCreateManagedWidget("closeButton", xmPushButtonWidgetClass, form, XmNbottomAttachment,
                                XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    SetMotifString(close, XmNlabelString, "Close");
    XtAddCallback(close, XmNactivateCallback, close_cb, this);

    Arg args[8];
    int n = 0;
    XtSetArg(args[n], XmNvisibleItemCount, 16), ++n;
    XtSetArg(args[n], XmNselectionPolicy, XmBROWSE_SELECT), ++n;
    list = XmCreateScrolledList(form, const_cast<char*>("topicList"), args, n);
    // The form's child is the scrolled window around the list, not the list itself, so the
    // attachments go on XtParent(list).
    XtVaSetValues(XtParent(list), XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                  XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, contents, XmNwidth, 220,
                  nullptr);
    XtAddCallback(list, XmNbrowseSelectionCallback, list_cb, this);
    XtManageChild(list);

    n = 0;
    XtSetArg(args[n], XmNeditMode, XmMULTI_LINE_EDIT), ++n;
    XtSetArg(args[n], XmNeditable, False), ++n;
    XtSetArg(args[n], XmNcursorPositionVisible, False), ++n;
    XtSetArg(args[n], XmNwordWrap, True), ++n;
    XtSetArg(args[n], XmNscrollHorizontal, False), ++n;
    XtSetArg(args[n], XmNrows, 24), ++n;
    XtSetArg(args[n], XmNcolumns, 64), ++n;
    text = XmCreateScrolledText(form, const_cast<char*>("helpText"), args, n);
    XtVaSetValues(XtParent(text), XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
                  XmATTACH_WIDGET, XmNleftWidget, XtParent(list), XmNrightAttachment, XmATTACH_FORM,
                  XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, contents, nullptr);
    XtManageChild(text);

    // Client messages have no event mask bit. The True argument asks for such nonmaskable events,
    // without which the handler would not see them.
    XtAddEventHandler(shell, NoEventMask, True, client_message, this);
}

void HelpViewer::start()
{
    XtRealizeWidget(shell);
    claim_record();
}

// Finds this conversation's record or appends a new one, then stores the window id. The other
// fields of an existing record are left as read, a waiting command included.
void HelpViewer::claim_record()
{
    Display* d = XtDisplay(shell);
    Window root = DefaultRootWindow(d);
    // Read, change and write back without another client in between.
    XGrabServer(d);
    std::vector<HelpRecord> records;
    HelpRecord::read(d, root, atom, records);
    int i = HelpRecord::find(records, static_cast<uint32_t>(conversation));
    if (i < 0) {
        HelpRecord r;
        r.conversation = static_cast<uint32_t>(conversation);
        records.push_back(r);
        i = static_cast<int>(records.size()) - 1;
    }
    records[i].window = static_cast<uint32_t>(XtWindow(shell));
    HelpRecord::write(d, root, atom, records);
    XUngrabServer(d);
    XSync(d, False);
}

void HelpViewer::release_record()
{
    Display* d = XtDisplay(shell);
    Window root = DefaultRootWindow(d);
    XGrabServer(d);
    std::vector<HelpRecord> records;
    if (HelpRecord::read(d, root, atom, records)) {
        std::vector<HelpRecord> kept;
        // Records are matched by window, not by conversation: if another viewer has since put its
        // own id into this conversation's record, that record stays.
        for (const auto& r : records)
            if (r.window != static_cast<uint32_t>(XtWindow(shell)))
                kept.push_back(r);
        if (kept.size() != records.size())
            HelpRecord::write(d, root, atom, kept);
    }
    XUngrabServer(d);
    // quit ends the process right after this, so the write and the ungrab must reach the server
    // here.
    XSync(d, False);
}

void HelpViewer::quit(int status)
{
    // std::exit does not unwind the stack, so the viewer in main is not destroyed and the release
    // has to happen here.
    if (XtIsRealized(shell))
        release_record();
    std::exit(status);
}

// Parses the text and carries it out: "-c 4200 /a.hlp" leads to show_topic(4200, "/a.hlp"). The
// window is raised even when the file could not be loaded, since the error text is shown in it.
bool HelpViewer::run(const std::string& command)
{
    HelpCommand c = HelpCommand::parse(command);
    switch (c.kind) {
    case HelpCommand::TOPIC:
        show_topic(c.topic, c.file);
        break;
    case HelpCommand::CONTENTS:
        show_contents(c.file);
        break;
    case HelpCommand::QUIT:
        if (c.id == conversation)
            quit(0);
        return true;
    case HelpCommand::INVALID:
        std::fprintf(stderr, "hyperhelp: not a help command: %s\n", command.c_str());
        return false;
    }
    if (XtIsRealized(shell))
        XMapRaised(XtDisplay(shell), XtWindow(shell));
    return true;
}

bool HelpViewer::load(const std::string& path)
{
    // Read each time: the file may have changed since the last request.
    file_path = path;
    bool ok = file.load(path);
    // Done after a failed load too, because list_cb uses the row number as an index into
    // file.topics(), so rows and topics have to match.
    fill_list();
    if (!ok)
        show_text("Help file error", file.error() + "\n");
    return ok;
}

void HelpViewer::show_topic(int topic, const std::string& path)
{
    if (!load(path))
        return;
    const HelpFile::Topic* t = file.find(topic);
    if (!t) {
        show_text("No such topic", "There is no help on topic " + std::to_string(topic) + " in " +
                                       path + ".\n\n" + file.contents());
        return;
    }
    show_text(t->title, t->title + "\n\n" + t->text);
    // List positions count from 1, so topics()[0] is position 1. The False keeps the selection
    // from calling list_cb, which would set the same text again.
    for (size_t i = 0; i < file.topics().size(); ++i)
        if (file.topics()[i].number == topic)
            XmListSelectPos(list, static_cast<int>(i) + 1, False);
}

void HelpViewer::show_contents(const std::string& path)
{
    if (load(path))
        show_text("Contents", file.contents());
}

void HelpViewer::show_text(const std::string& title, const std::string& body)
{
    std::string t = "Help: " + title;
    XtVaSetValues(shell, XmNtitle, t.c_str(), nullptr);
    XmTextSetString(text, const_cast<char*>(body.c_str()));
    XmTextShowPosition(text, 0);
}

void HelpViewer::fill_list()
{
    XmListDeleteAllItems(list);
    for (const auto& t : file.topics()) {
        XmString s = CreateMotifString(t.title.c_str());
        XmListAddItemUnselected(list, s, 0);
        XmStringFree(s);
    }
}

void HelpViewer::client_message(Widget, XtPointer client, XEvent* ev, Boolean*)
{
    auto* self = static_cast<HelpViewer*>(client);
    if (ev->type != ClientMessage || ev->xclient.message_type != self->atom ||
        ev->xclient.format != 8)
        return;
    // The message holds at most 20 bytes of text, perhaps without an ending zero; the 21st byte of
    // id stays zero and ends it.
    char id[21] = {};
    for (int i = 0; i < 20 && ev->xclient.data.b[i]; ++i)
        id[i] = ev->xclient.data.b[i];
    if (std::strtol(id, nullptr, 10) != self->conversation)
        return;
    Display* d = XtDisplay(self->shell);
    std::vector<HelpRecord> records;
    HelpRecord::read(d, DefaultRootWindow(d), self->atom, records);
    // The window must match as well: once another viewer has claimed the conversation, this one
    // leaves the command to it.
    for (const auto& r : records)
        if (r.conversation == static_cast<uint32_t>(self->conversation) &&
            r.window == static_cast<uint32_t>(XtWindow(self->shell))) {
            self->run(r.get_text());
            return;
        }
}

void HelpViewer::list_cb(Widget, XtPointer client, XtPointer call)
{
    auto* self = static_cast<HelpViewer*>(client);
    auto* cbs = static_cast<XmListCallbackStruct*>(call);
    // Positions count from 1. A position of 0 would wrap to the largest size_t and fail the bound
    // check.
    size_t i = static_cast<size_t>(cbs->item_position - 1);
    if (i < self->file.topics().size()) {
        const HelpFile::Topic& t = self->file.topics()[i];
        self->show_text(t.title, t.title + "\n\n" + t.text);
    }
}

void HelpViewer::contents_cb(Widget, XtPointer client, XtPointer)
{
    auto* self = static_cast<HelpViewer*>(client);
    self->show_text("Contents", self->file.contents());
}

void HelpViewer::close_cb(Widget, XtPointer client, XtPointer)
{
    static_cast<HelpViewer*>(client)->quit(0);
}
