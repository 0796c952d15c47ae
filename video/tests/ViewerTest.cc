/*
 * Runs the viewer windows of the video application against a virtual X server with an offline
 * conference client, and checks what the user would see. A Video object ties the parts together:
 * the Previewer is the main window, a VideoWin stands for one participant's video, and a
 * RemoteViewer is the separate window it may be shown in. Much of the checking is about pointers
 * that must agree both ways, a viewer's video_win and a window object's viewer, as pictures move
 * between windows or participants leave. Tests call open() first, create participants with
 * remote(), and pump() where X events have to take effect before looking.
 */
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/ControlCodes.h"
#include "app/Properties.h"
#include "app/StatusWin.h"
#include "app/Video.h"
#include "conf/Attribute.h"
#include "conf/ConfUser.h"
#include "conf/Msg.h"
#include "decode/DecodeCellB.h"
#include "decode/XWindow.h"
#include "snapshot/HqROSnap.h"
#include "snapshot/HqSnap.h"
#include "snapshot/RemoteSnap.h"
#include "tests/harness/LabelText.h"
#include "tests/harness/OfflineClient.h"
#include "tests/harness/ScratchHome.h"
#include "tests/harness/XvfbTest.h"
#include "ui/hqSnapWin_c.h"
#include "ui/previewWin_c.h"
#include "ui/remoteWin_c.h"
#include "video/Previewer.h"
#include "video/RemoteViewer.h"
#include "video/VideoWin.h"
#include "video/VideoWinList.h"

namespace {

using harness::label_text;
using harness::OfflineClient;

// XtVaGetValues hands back the shell's own string, so it is copied and not freed.
std::string title_of(Widget shell)
{
    char* t = nullptr;
    XtVaGetValues(shell, XmNtitle, &t, nullptr);
    return t ? t : "";
}

// Holds one running application per test. Nothing is created until open(), so that a test can
// choose the display name, and TearDown closes whatever is open.
class Viewers : public harness::XvfbTest {
protected:
    static void SetUpTestSuite()
    {
        harness::XvfbOptions o;
        o.tcp = true;  // the title tells a display reached over the network
        start(o);
    }
    void SetUp() override
    {
        XvfbTest::SetUp();
        // Done before each test as well as in close(), so that nothing XWindow holds for one
        // test's display connection is met by the next.
        XWindow::release_display();
    }
    void TearDown() override { close(); }

    // Builds the application in the order its parts depend on each other: client and properties
    // first, then the list and the main window, and last the user's own window object, which is
    // enabled in the main window.
    void open(const std::string& display_name)
    {
        // argv points into these strings, so both are members and stay unchanged for as long as
        // Video lives.
        args = {"lumenovid", "-display", display_name};
        for (auto& a : args)
            argv.push_back(&a[0]);
        // The null ends argv as C programs expect; argc does not count it.
        argv.push_back(nullptr);
        int argc = static_cast<int>(args.size());
        video = new Video(argc, argv.data());
        client = new OfflineClient("me@home", "Me");
        video->conf_client = client;
        video->properties = new Properties();
        video->video_list = new VideoWinList(video);
        video->previewer = new Previewer(video);
        video->previewer->initialize(video->display, "lumenovid", &argc, argv.data());
        video->my_video = new VideoWin(video, client->c_me);
        video->previewer->enable(video->my_video);
        pump();
    }
    void open() { open(server().display_name()); }
    void close()
    {
        // Lets TearDown run after a test that did not open anything or has already closed.
        if (!video)
            return;
        // Window objects go before the users and the client they refer to, and Video goes last
        // because the other destructors can still reach it. Pointers in it are cleared as their
        // objects go, so a later destructor finds null and not freed memory.
        delete video->video_list;
        video->video_list = nullptr;
        // A test may have deleted this one itself; that clears the pointer, and deleting null does
        // nothing.
        delete video->my_video;
        delete video->previewer;
        delete video->properties;
        video->properties = nullptr;
        video->conf_client = nullptr;
        delete client;
        users.clear();
        delete video;
        video = nullptr;
        args.clear();
        argv.clear();
        XWindow::release_display();
    }
    void pump()
    {
        // Waits until the server has handled every request so far, so that the events they cause
        // are already queued when the loop starts.
        XSync(video->display, False);
        while (XtAppPending(video->app_context))
            XtAppProcessEvent(video->app_context, XtIMAll);
    }
    // A remote participant's window object, receiving or not, shown in a
    // viewer of its own or in none.
    VideoWin* remote(const char* key, const char* name, bool receiving = true, bool viewer = true)
    {
        // The user object has to outlive the window object, which refers to it, so the fixture
        // owns it.
        users.emplace_back(new ConfUser(client, key, name));
        VideoWin* w = new VideoWin(video, users.back().get());
        video->video_list->append(w);
        w->receiving = receiving ? 1 : 0;
        // Without a viewer the window object is in the list but has no window of its own, as for a
        // participant whose video is not shown.
        if (viewer)
            (new RemoteViewer(video, w))->enable(w);
        return w;
    }
    Previewer* main_window() { return video->previewer; }
    previewWin_c* main_widgets() { return video->previewer->win(); }
    // Valid only while w is shown in its own viewer. In the main window w->viewer is the
    // Previewer, and the cast would be wrong.
    static remoteWin_c* widgets_of(VideoWin* w)
    {
        return static_cast<RemoteViewer*>(w->viewer)->win();
    }
    // Needs a viewer; tests of participants without one read the main window's label.
    static std::string status_of(VideoWin* w) { return label_text(w->viewer->status_win->label); }

    std::vector<std::string> args;
    std::vector<char*> argv;
    Video* video = nullptr;
    OfflineClient* client = nullptr;
    // Held by pointer so that the addresses kept by window objects survive the vector growing.
    std::vector<std::unique_ptr<ConfUser>> users;
};

TEST_F(Viewers, ReceivedSizeKeepsTheShownWidthOrFallsBackToTheDefault)
{
    open();
    // The viewer starts 320 wide. 640 pixels at half size fit that width, so the zoom changes and
    // the stored setting stays; 80 pixels do not fit at any zoom, so full size is taken and stored
    // as "Quarter". 322 is no multiple of 4.
    struct Case {
        int w, h;
        int zoom, width, height;
        const char* stored;  // the remote zoom setting afterwards
    } cases[] = {
        {640, 480, DECODE_HX, 320, 240, nullptr},
        // No zoom shows 80 pixels at 320: the default, full size, is taken.
        {80, 60, DECODE_1X, 80, 60, "Quarter"},
        // A size the codec cannot carry changes nothing.
        {322, 240, DECODE_1X, 320, 240, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // The second case overwrites this setting, so every case puts it back before its viewer is
        // made.
        video->properties->setString("LumenoVideo.RemoteZoomSize", "Normal");
        VideoWin* w = remote("ann@alpha", "Ann");
        ASSERT_EQ(w->viewer->width, 320);
        w->set_recv_size(c.w, c.h);
        EXPECT_EQ(w->viewer->get_zoom(), c.zoom);
        EXPECT_EQ(w->viewer->width, c.width);
        EXPECT_EQ(w->viewer->height, c.height);
        // Xt writes exactly the size of the resource's type, so the variable must be a Dimension
        // and not an int.
        Dimension cw = 0;
        XtVaGetValues(widgets_of(w)->remoteCanvas, XmNwidth, &cw, nullptr);
        EXPECT_EQ(cw, c.width);
        EXPECT_STREQ(video->properties->getString("LumenoVideo.RemoteZoomSize", ""),
                     c.stored ? c.stored : "Normal");
        delete w;
    }
}

TEST_F(Viewers, SmallPictureHidesZoomOutAndHelp)
{
    open();
    VideoWin* w = remote("ann@alpha", "Ann");
    remoteWin_c* rw = widgets_of(w);
    // Half of 320 is 160, the width at which the buttons no longer all fit and two are hidden.
    w->viewer->zoom(DECODE_HX);
    EXPECT_EQ(w->viewer->width, 160);
    EXPECT_FALSE(XtIsManaged(rw->remoteZoomOutButton));
    EXPECT_FALSE(XtIsManaged(rw->remoteHelpButton));
    EXPECT_TRUE(XtIsManaged(rw->remoteCloseButton));
    EXPECT_TRUE(XtIsManaged(rw->remoteSnapButton));

    w->viewer->zoom_in();
    EXPECT_EQ(w->viewer->width, 320);
    EXPECT_TRUE(XtIsManaged(rw->remoteZoomOutButton));
    EXPECT_TRUE(XtIsManaged(rw->remoteHelpButton));
    // Zooming by the user is remembered as the new default for remote pictures.
    EXPECT_STREQ(video->properties->getString("LumenoVideo.RemoteZoomSize", ""), "Normal");

    // At the largest zoom only zooming out is offered.
    w->viewer->zoom_in();
    EXPECT_EQ(w->viewer->width, 640);
    // The dialog grows with its canvas, keeping the buttons on it.
    Dimension sw = 0, sh = 0;
    XtVaGetValues(rw->widget(), XmNwidth, &sw, XmNheight, &sh, nullptr);
    EXPECT_GE(sw, 640);
    EXPECT_GT(sh, 480);
    EXPECT_FALSE(XtIsSensitive(rw->remoteZoomInButton));
    EXPECT_TRUE(XtIsSensitive(rw->remoteZoomOutButton));
    EXPECT_EQ(title_of(rw->widget()), "Lumeno Video: Ann");
}

TEST_F(Viewers, FindAndFirstVideoSkipWhatDoesNotShow)
{
    open();
    // One participant has a viewer but sends nothing, the next sends but has no viewer. Both must
    // be skipped as first and last video, yet still be found by their user.
    VideoWin* quiet = remote("ann@alpha", "Ann", false, true);
    VideoWin* unshown = remote("bob@beta", "Bob", true, false);
    VideoWin* shown1 = remote("cy@gamma", "Cy", true, true);
    VideoWin* shown2 = remote("di@delta", "Di", true, true);
    VideoWinList* list = video->video_list;
    EXPECT_EQ(list->first_video(), shown1);
    EXPECT_EQ(list->last_video(), shown2);
    EXPECT_EQ(list->find(unshown->user), unshown);
    EXPECT_EQ(list->find(quiet->user), quiet);
    ConfUser stranger(client, "eve@eps", "Eve");
    EXPECT_EQ(list->find(&stranger), nullptr);
    EXPECT_EQ(list->find(nullptr), nullptr);

    // Deleting a window object takes it out of the list, which leaves the two that do not count.
    delete shown1;
    delete shown2;
    EXPECT_EQ(list->first_video(), nullptr);
    EXPECT_EQ(list->last_video(), nullptr);
}

TEST_F(Viewers, SendingAndReceivingStopWithTheLastRemoteVideo)
{
    open();
    VideoWin* a = remote("ann@alpha", "Ann");
    VideoWin* b = remote("bob@beta", "Bob", true, false);
    // Set directly, since no media runs here; what is under test is when the flags are cleared.
    video->sending_video = video->receiving_video = 1;

    a->end_conference_media(1);  // not the video channel
    EXPECT_EQ(a->receiving, 1);
    a->end_conference_media(0);
    EXPECT_EQ(a->receiving, 0);
    EXPECT_EQ(status_of(a), "Video not available");
    // Bob's video is still being received, so the conference media go on.
    EXPECT_EQ(video->sending_video, 1);
    EXPECT_EQ(video->receiving_video, 1);

    delete a;
    // Without a viewer of its own the text goes to the main window.
    b->end_conference_media(0);
    EXPECT_EQ(label_text(main_widgets()->previewInfo), "Video not available");
    EXPECT_EQ(video->sending_video, 0);
    EXPECT_EQ(video->receiving_video, 0);

    // Leaving ends them as well; announcing sending starts receiving.
    b->receiving = 1;
    b->start_conference_media(0);
    EXPECT_EQ(video->receiving_video, 1);
    video->sending_video = 1;
    b->stop_conference();
    EXPECT_EQ(video->sending_video, 0);
    EXPECT_EQ(video->receiving_video, 0);
    video->can_receive = 0;
    b->receiving = 1;
    // With receiving disabled the announcement must not switch it on.
    b->start_conference_media(0);
    EXPECT_EQ(video->receiving_video, 0);
}

TEST_F(Viewers, ControlCodesShowInTheSendersViewer)
{
    open();
    // A peer's name is shown as it is, never read as a format.
    VideoWin* w = remote("ann@alpha", "Ann %s%n");
    StatusWin* line = w->viewer->status_win;
    // Texts about something finished or changed are timed and clear themselves. Those about a
    // state that lasts, such as a mute or a transfer under way, have no timer and stay until
    // another text replaces them.
    struct Case {
        APP_CTLMSG code;
        const char* text;
        bool timed;
    } cases[] = {
        {CTL_AUDIO_MUTED, "Ann %s%n muted outgoing audio", false},
        {CTL_AUDIO_RESUMED, "Ann %s%n resumed outgoing audio", true},
        {CTL_VIDEO_MUTED, "Ann %s%n muted outgoing video", false},
        {CTL_VIDEO_RESUMED, "Ann %s%n resumed outgoing video", true},
        {CTL_QUALITY_LOW, "Ann %s%n changed picture quality to low", true},
        {CTL_QUALITY_MEDIUM, "Ann %s%n changed picture quality to medium", true},
        {CTL_QUALITY_HIGH, "Ann %s%n changed picture quality to high", true},
        {CTL_HQ_SNAP_START, "Ann %s%n is taking a high quality snap...", false},
        {CTL_HQ_SNAP_DONE, "Ann %s%n is taking a high quality snap... Done", true},
        {CTL_HQ_SEND_START, "Receiving snap from Ann %s%n...", false},
        {CTL_HQ_SEND_DONE, "Receiving snap from Ann %s%n... Done", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        w->recv_ctrl_message(c.code);
        EXPECT_EQ(status_of(w), c.text);
        EXPECT_EQ(line->timer != 0, c.timed);
    }

    // Codes for the main window, for the audio application or unknown
    // leave the viewer's line alone.
    line->show("unchanged", 0);
    // Whatever the unknown codes print is swallowed to keep the test's output readable; it is not
    // checked.
    testing::internal::CaptureStderr();
    for (int code : {0, 1, 2, 10, 15, 1000})
        w->recv_ctrl_message(static_cast<APP_CTLMSG>(code));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(status_of(w), "unchanged");

    // Nobody shows a participant without a viewer.
    VideoWin* hidden = remote("bob@beta", "Bob", true, false);
    std::string main_before = label_text(main_widgets()->previewInfo);
    // Unlike the "not available" text of a video that ends, a control code is not passed on to the
    // main window.
    hidden->recv_ctrl_message(CTL_VIDEO_MUTED);
    EXPECT_EQ(label_text(main_widgets()->previewInfo), main_before);
}

TEST_F(Viewers, InsetBeforeAnyoneSendsLeavesTheMainCanvasEmpty)
{
    open();
    // Ann neither sends nor has a viewer, so there is nobody to take the main canvas when the own
    // picture moves into the inset.
    remote("ann@alpha", "Ann", false, false);
    Previewer* p = main_window();
    ASSERT_EQ(p->video_win, video->my_video);

    p->set_pip(1);
    pump();
    EXPECT_EQ(p->video_win, nullptr);
    EXPECT_EQ(p->pip_video, video->my_video);
    EXPECT_EQ(video->my_video->viewer, p);
    // The own picture's X window is now the inset's canvas; drawing goes there without the window
    // object being replaced.
    EXPECT_EQ(video->my_video->window->get_xid(), XtWindow(main_widgets()->pipCanvas));
    // The inset is one step smaller; the canvas twice its size.
    EXPECT_EQ(p->pip_width, 160);
    EXPECT_EQ(p->width, 320);
    EXPECT_EQ(p->get_zoom(), DECODE_1X);
    XWindowAttributes attr;
    XGetWindowAttributes(video->display, XtWindow(main_widgets()->pipCanvas), &attr);
    EXPECT_EQ(attr.map_state, IsViewable);
    // There is no remote picture in the main canvas to take a snap of.
    EXPECT_FALSE(XtIsManaged(main_widgets()->snapButton));
    EXPECT_EQ(title_of(main_widgets()->widget()), "Lumeno Video 2.0.1: Me");

    // Turning the inset off gives the own picture its place in the main canvas back.
    p->set_pip(0);
    pump();
    EXPECT_EQ(p->video_win, video->my_video);
    EXPECT_EQ(p->pip_video, nullptr);
    EXPECT_EQ(video->my_video->window->get_xid(), XtWindow(main_widgets()->previewCanvas));
    XGetWindowAttributes(video->display, XtWindow(main_widgets()->pipCanvas), &attr);
    EXPECT_EQ(attr.map_state, IsUnmapped);
}

TEST_F(Viewers, InsetStopsHalfOutAndShrinksOnTheRightAndBottom)
{
    open();
    Previewer* p = main_window();
    p->set_pip(1);
    ASSERT_EQ(p->width, 320);
    ASSERT_EQ(p->pip_width, 160);
    // Moves add up from one row to the next, starting at 0, 0. With a 320x240 canvas and a 160x120
    // inset, x is held between -80 and 240 and y between -60 and 180. At 240, 180 only 320 - 240 =
    // 80 by 240 - 180 = 60 pixels remain, and the inset is shrunk to that. The last row moves 100
    // to the right from -80, giving 20.
    struct Case {
        int dx, dy;
        int x, y, shown_w, shown_h;
    } cases[] = {
        {10, 20, 10, 20, 160, 120},
        {1000, 1000, 240, 180, 80, 60},      // half out on the right and bottom
        {-5000, -5000, -80, -60, 160, 120},  // the left and top overhang stays
        {100, 0, 20, 0 - 60, 160, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        p->move_pip(c.dx, c.dy);
        EXPECT_EQ(p->pip_x, c.x);
        EXPECT_EQ(p->pip_y, c.y);
        Dimension w = 0, h = 0;
        // Position is signed, which the overhang on the left and top needs.
        Position x = 0, y = 0;
        XtVaGetValues(main_widgets()->pipCanvas, XmNwidth, &w, XmNheight, &h, XmNx, &x, XmNy, &y,
                      nullptr);
        EXPECT_EQ(w, c.shown_w);
        EXPECT_EQ(h, c.shown_h);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
    p->set_pip_location_prop();
    // Each coordinate is written after a plus sign, a negative one with its own minus as well.
    EXPECT_STREQ(video->properties->getString("LumenoVideo.PipLocation", ""), "+20+-60");
}

TEST_F(Viewers, InsetLocationIsReadFromTheSettings)
{
    open();
    // A text without both numbers counts as no location and gives 0, 0, as for "+5". Starting from
    // -1 proves that both results are written in that case too.
    struct Case {
        const char* text;
        int x, y;
    } cases[] = {
        {"+12+34", 12, 34}, {"0+0", 0, 0}, {"7+8", 7, 8}, {"+5", 0, 0}, {"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        video->properties->setString("LumenoVideo.PipLocation", c.text);
        int x = -1, y = -1;
        main_window()->get_pip_location_prop(&x, &y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
    // The first inset of a run starts there.
    video->properties->setString("LumenoVideo.PipLocation", "+30+40");
    main_window()->set_pip(1);
    EXPECT_EQ(main_window()->pip_x, 30);
    EXPECT_EQ(main_window()->pip_y, 40);
}

TEST_F(Viewers, PreviewOffShowsTheFirstSenderAndOnGivesItBack)
{
    open();
    VideoWin* a = remote("ann@alpha", "Ann");
    // Remembered because a->viewer changes as soon as the main window takes the picture over.
    Viewer* own = a->viewer;
    Previewer* p = main_window();

    p->set_preview(0);
    pump();
    EXPECT_EQ(p->video_win, a);
    EXPECT_EQ(a->viewer, p);
    // Ann's own viewer is kept aside with no picture, so that it can be handed back when the
    // preview is turned on.
    EXPECT_EQ(p->saved_viewer, own);
    EXPECT_EQ(own->video_win, nullptr);
    // The decoded picture has to follow into the main canvas along with the pointers.
    EXPECT_EQ(a->window->get_xid(), XtWindow(main_widgets()->previewCanvas));
    EXPECT_TRUE(XtIsManaged(main_widgets()->snapButton));
    // The window stays the user's own; the picture says whose it is.
    EXPECT_EQ(title_of(main_widgets()->widget()), "Lumeno Video 2.0.1: Me");
    Widget name = XtNameToWidget(main_widgets()->previewCanvas, "previewName");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(XtIsManaged(name));
    EXPECT_EQ(label_text(name), "Ann");

    p->set_preview(1);
    pump();
    EXPECT_EQ(p->video_win, video->my_video);
    EXPECT_EQ(a->viewer, own);
    EXPECT_EQ(own->video_win, a);
    EXPECT_EQ(p->saved_viewer, nullptr);
    EXPECT_EQ(a->window->get_xid(), XtWindow(static_cast<RemoteViewer*>(own)->win()->remoteCanvas));
    // The label is hidden and not destroyed, so the widget found above is still valid.
    EXPECT_FALSE(XtIsManaged(name));
    EXPECT_EQ(title_of(main_widgets()->widget()), "Lumeno Video 2.0.1: Me");
}

TEST_F(Viewers, WindowObjectsThatGoLeaveNothingPointingAtThem)
{
    open();
    Previewer* p = main_window();

    // In the main canvas, its own viewer kept hidden for giving it back.
    VideoWin* a = remote("ann@alpha", "Ann");
    // The user belongs to the fixture and outlives a, so it can still be read after the delete.
    ConfUser* ann = a->user;
    p->set_preview(0);
    ASSERT_EQ(p->video_win, a);
    ASSERT_NE(p->saved_viewer, nullptr);
    delete a;
    EXPECT_EQ(p->video_win, nullptr);
    EXPECT_EQ(p->saved_viewer, nullptr);
    EXPECT_EQ(ann->client, nullptr);
    // With no picture in the main canvas each of these calls has to cope with a null video_win; a
    // pointer left over would be used here.
    p->zoom_in();
    p->update_title();
    p->set_preview(1);
    video->video_list->show(1);
    pump();
    EXPECT_EQ(p->video_win, video->my_video);

    // Shown in the main canvas beside the own inset.
    VideoWin* b = remote("bob@beta", "Bob");
    // With a sender present, the inset takes the own picture and the main canvas takes the
    // sender's.
    p->set_pip(1);
    ASSERT_EQ(p->video_win, b);
    delete b;
    EXPECT_EQ(p->video_win, nullptr);
    p->zoom_out();
    p->set_mirror(1);
    p->set_pip(0);
    EXPECT_EQ(p->video_win, video->my_video);

    // The own picture in the inset.
    p->set_pip(1);
    ASSERT_EQ(p->pip_video, video->my_video);
    // The destructor must clear the pointer in Video as well as the one in the inset, since
    // close() deletes my_video again.
    delete video->my_video;
    EXPECT_EQ(video->my_video, nullptr);
    EXPECT_EQ(p->pip_video, nullptr);
    p->zoom_to_default();
    p->update_controls();
    pump();

    // reset_video lets go of the remote window object both ways.
    VideoWin* c = remote("cy@gamma", "Cy");
    p->set_pip(0);
    p->set_preview(0);
    ASSERT_EQ(p->video_win, c);
    // The participant remains but is shown nowhere, so neither side may keep a pointer to the
    // other.
    p->reset_video();
    EXPECT_EQ(p->video_win, nullptr);
    EXPECT_EQ(c->viewer, nullptr);
    // With its viewer gone the text goes to the main window, which shows that the participant can
    // still be used.
    c->end_conference_media(0);
    EXPECT_EQ(label_text(main_widgets()->previewInfo), "Video not available");
}

TEST_F(Viewers, AudienceOfAOneWayConferenceCannotUnmuteAudio)
{
    open();
    Previewer* p = main_window();
    // The mode and the user's status are set directly to stand for a conference already joined.
    client->mode = CONF_ONEWAY;
    client->c_me->u_status = U_CONFER;
    // Without the presenter flag the audio toggle is shown as set, meaning muted, and cannot be
    // pressed, and the high quality snap is not offered. The presenter gets the opposite of all
    // three.
    struct Case {
        int flags;
        bool audio_set, hq;
    } cases[] = {
        {0, true, false},
        {IS_PRESENTER, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        client->c_me->u_flags = c.flags;
        p->update_mute();
        p->update_controls();
        EXPECT_EQ(XmToggleButtonGetState(main_widgets()->audioToggle) != 0, c.audio_set);
        EXPECT_EQ(XtIsSensitive(main_widgets()->audioToggle) != 0, !c.audio_set);
        EXPECT_EQ(XtIsManaged(main_widgets()->hqSnapButton) != 0, c.hq);
    }
    // Neither previewing nor sending: the video mute shows as on.
    EXPECT_EQ(p->is_muted(), 1);
    // Previewing alone is enough to show the video as not muted, even though nothing is sent.
    video->previewing = 1;
    p->update_mute();
    EXPECT_EQ(p->is_muted(), 0);
}

TEST_F(Viewers, TitleNamesTheLocalHostForADisplayElsewhere)
{
    // The same server reached by its network name, which the title must tell apart from a local
    // display.
    open(server().tcp_display_name());
    // The size passed is one less than the buffer, so the last byte stays zero even if a long name
    // is cut off without a terminator.
    char host[257] = "";
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(title_of(main_widgets()->widget()),
              std::string("Lumeno Video 2.0.1 [") + host + "]: Me");
    // Without an own window object the title has no user name to show and ends after the host.
    delete video->my_video;
    main_window()->update_title();
    EXPECT_EQ(title_of(main_widgets()->widget()), std::string("Lumeno Video 2.0.1 [") + host + "]");
}

TEST_F(Viewers, DraggingTheInsetFollowsThePointerAndStopsHalfOut)
{
    open();
    Previewer* p = main_window();
    p->set_pip(1);
    pump();
    Widget pip = main_widgets()->pipCanvas;
    // Hands a made-up event straight to the Xt dispatcher, which finds the widget by display and
    // window, so no real pointer has to be moved.
    auto send = [&](int type, int x, int y) {
        XEvent ev = {};
        ev.type = type;
        ev.xany.display = video->display;
        ev.xany.window = XtWindow(pip);
        ev.xbutton.x = x;
        ev.xbutton.y = y;
        ev.xbutton.button = Button1;
        // X reports the buttons held before the event, so a press does not yet include its own
        // button while motion and release do.
        ev.xbutton.state = type == ButtonPress ? 0 : Button1Mask;
        XtDispatchEvent(&ev);
    };
    // The spot where the inset is gripped; moves are measured from it in the inset's own
    // coordinates.
    send(ButtonPress, 10, 10);
    unsigned char policy = 0;
    XtVaGetValues(main_widgets()->previewCanvas, XmNresizePolicy, &policy, nullptr);
    // While the inset is dragged its parent must not resize itself to fit it; the release below
    // restores that.
    EXPECT_EQ(policy, XmRESIZE_NONE);
    send(MotionNotify, 30, 25);
    // 30 - 10 and 25 - 10 give a move of 20, 15 from the start at 0, 0.
    EXPECT_EQ(p->pip_x, 20);
    EXPECT_EQ(p->pip_y, 15);
    // The inset moved under the pointer: the same spot moves it no more.
    send(MotionNotify, 10, 10);
    EXPECT_EQ(p->pip_x, 20);
    // A move of 890 both ways is stopped where half of the 160x120 inset is still on the 320x240
    // canvas.
    send(MotionNotify, 900, 900);
    EXPECT_EQ(p->pip_x, 240);
    EXPECT_EQ(p->pip_y, 180);
    send(ButtonRelease, 900, 900);
    XtVaGetValues(main_widgets()->previewCanvas, XmNresizePolicy, &policy, nullptr);
    EXPECT_EQ(policy, XmRESIZE_ANY);
}

TEST_F(Viewers, MainWindowZoomKeepsTheInsetOneStepSmaller)
{
    open();
    Previewer* p = main_window();
    VideoWin* a = remote("ann@alpha", "Ann");
    p->set_pip(1);
    ASSERT_EQ(p->video_win, a);
    ASSERT_EQ(p->pip_video, video->my_video);
    // The zoom asked for applies to the main picture; the inset is set to the next smaller one,
    // 320 beside 640.
    p->zoom(DECODE_2X);
    EXPECT_EQ(a->decoder->get_zoom(), DECODE_2X);
    EXPECT_EQ(video->my_video->decoder->get_zoom(), DECODE_1X);
    EXPECT_EQ(p->width, 640);
    EXPECT_EQ(p->pip_width, 320);
    Dimension sw = 0, sh = 0;
    XtVaGetValues(p->get_rootwidget(), XmNwidth, &sw, XmNheight, &sh, nullptr);
    EXPECT_GE(sw, 640);
    EXPECT_GT(sh, 480);
    // Neither can grow further together.
    EXPECT_FALSE(XtIsSensitive(main_widgets()->zoomInButton));
    p->zoom_out();
    EXPECT_EQ(p->get_zoom(), DECODE_1X);
    EXPECT_EQ(p->pip_width, 160);
    // Zooming the main window is remembered under a setting separate from that of the remote
    // viewers.
    EXPECT_STREQ(video->properties->getString("LumenoVideo.PreviewZoomSize", ""), "Normal");
    // Mirroring turns the inset, the own picture.
    p->set_mirror(1);
    EXPECT_EQ(video->my_video->decoder->get_mirror(), 1);
    EXPECT_EQ(a->decoder->get_mirror(), 0);

    // Without a main picture the zoom is the inset's plus one.
    delete a;
    EXPECT_EQ(p->get_zoom(), DECODE_1X);
    // The inset alone now carries the zoom, so stepping out has to work from it and still size the
    // empty canvas, to 160.
    p->zoom_out();
    EXPECT_EQ(p->get_zoom(), DECODE_HX);
    EXPECT_EQ(p->width, 160);
    EXPECT_FALSE(XtIsManaged(main_widgets()->zoomOutButton));
}

TEST_F(Viewers, MuteTogglesAndMappingDriveTheMedia)
{
    open();
    previewWin_c* pw = main_widgets();
    video->preview_enabled = 1;
    // The preview is running at the start, so that setting the mute toggle has something to stop.
    video->set_previewing(1);
    testing::internal::CaptureStderr();
    // The last argument makes Motif call the toggle's callback as a click would; set means muted.
    XmToggleButtonSetState(pw->videoToggle, True, True);
    EXPECT_EQ(video->previewing, 0);
    XmToggleButtonSetState(pw->videoToggle, False, True);
    EXPECT_EQ(video->previewing, 1);

    XmToggleButtonSetState(pw->audioToggle, True, True);
    XmToggleButtonSetState(pw->audioToggle, False, True);
    EXPECT_EQ(client->audio_codes(), (std::vector<int>{CTL_AUDIO_OFF, CTL_AUDIO_ON}));
    // Told by the audio application: the button follows, nothing goes back.
    main_window()->set_audio(0);
    EXPECT_TRUE(XmToggleButtonGetState(pw->audioToggle));
    EXPECT_EQ(client->audio_codes().size(), 2u);
    testing::internal::GetCapturedStderr();

    // An iconified main window decodes no preview.
    XtUnmapWidget(pw->widget());
    pump();
    EXPECT_EQ(video->previewing, 0);
    XtMapWidget(pw->widget());
    pump();
    EXPECT_EQ(video->previewing, 1);
}

TEST_F(Viewers, ShowEveryoneOnlyWhenSomeoneHasAViewerOfTheirOwn)
{
    open();
    previewWin_c* pw = main_widgets();
    // Plays the opening of the menu by running its cascading callback, the moment at which the
    // show button is made sensitive or not.
    auto open_menu = [&]() {
        XtCallCallbacks(pw->videoMenu, XmNcascadingCallback, nullptr);
        return XtIsSensitive(pw->showButton) != 0;
    };
    EXPECT_FALSE(open_menu());
    VideoWin* a = remote("ann@alpha", "Ann");
    EXPECT_TRUE(open_menu());
    main_window()->set_preview(0);
    ASSERT_EQ(a->viewer, main_window());
    // Ann's picture is in the main window and her own viewer is empty, so there is nothing left to
    // bring up.
    EXPECT_FALSE(open_menu());

    // Leaving while shown in the main window gives the canvas up.
    a->stop_conference();
    EXPECT_EQ(main_window()->video_win, nullptr);
    EXPECT_EQ(main_window()->saved_viewer, nullptr);
    EXPECT_EQ(a->viewer, nullptr);
}

}  // namespace

namespace {

// A participant's viewer says whether its video is protected whenever its
// status line has nothing else to show.
TEST_F(Viewers, TheStatusLineRestsOnWhetherTheVideoIsProtected)
{
    open();
    VideoWin* w = remote("ann@alpha", "Ann");
    // No key has been announced, so a new participant counts as plain.
    EXPECT_EQ(status_of(w), "Unprotected video");
    w->media.expect_protection();
    // A change in the media object does not reach the status line by itself; media_changed has to
    // be called after it.
    w->media_changed();
    EXPECT_EQ(status_of(w), "Protected video: waiting for its key");
    w->media.take_text("K 1 000102030405060708090a0b0c0d0e0f");
    w->media_changed();
    EXPECT_EQ(status_of(w), "Protected video");
    // A control text goes over it and, cleared, gives way to it again.
    w->recv_ctrl_message(CTL_VIDEO_RESUMED);
    EXPECT_EQ(status_of(w), "Ann resumed outgoing video");
    // Hiding a text does not leave the line blank but shows the protection state underneath.
    w->viewer->status_win->hide();
    EXPECT_EQ(status_of(w), "Protected video");
}

// The snapshot dialogs follow the window object shown; one that goes
// leaves them following nothing.
TEST_F(Viewers, SnapshotDialogsForgetAWindowObjectThatGoes)
{
    open();
    Previewer* p = main_window();
    ASSERT_NE(p->hq_snap, nullptr);
    // The high quality dialog follows the own picture from the start, while the other snapshot
    // dialog follows the remote one in the main window.
    ASSERT_EQ(p->hq_snap->video_win, video->my_video);
    VideoWin* a = remote("ann@alpha", "Ann");
    p->set_preview(0);
    ASSERT_EQ(p->video_win, a);
    ASSERT_NE(p->remote_snap, nullptr);
    ASSERT_EQ(p->remote_snap->video_win, a);
    delete a;
    EXPECT_EQ(p->remote_snap->video_win, nullptr);

    delete video->my_video;
    EXPECT_EQ(video->my_video, nullptr);
    EXPECT_EQ(p->hq_snap->video_win, nullptr);
    // The controls are worked out again with no own picture, which must not go through the
    // dialog's former pointer.
    p->update_controls();
    pump();
}

// While a still goes out the own video stops and its toggle in the main
// window cannot be pressed; afterwards both are as before.
TEST_F(Viewers, SendingAStillPausesTheOwnVideoAndLocksItsToggle)
{
    open();
    previewWin_c* pw = main_widgets();
    // Sending needs a user who is in a conference.
    client->c_me->u_status = U_CONFER;
    video->preview_enabled = 1;
    video->set_previewing(1);
    video->set_sending_video(1);
    ASSERT_EQ(video->sending_video, 1);
    HqSnap* hq = main_window()->hq_snap;
    hq->initialize(main_window()->window);
    hq->show(1);
    std::vector<unsigned char> frame(64 * 48 * 3, 7);
    // A frame of 64 * 48 pixels at 3 bytes each is handed over as if the camera had taken it.
    ASSERT_EQ(hq->take_frame(frame.data(), 64, 48, false), 0);
    ASSERT_TRUE(XtIsSensitive(pw->videoToggle));

    // What the timer saw in the middle of the sending; -1 means that it did not run.
    struct Seen {
        Video* video;
        Widget toggle;
        int sending = -1, previewing = -1, sensitive = -1;
    } seen{video, pw->videoToggle};
    // A timer due at once fires while send_image handles events, the one moment at which the
    // paused state can be seen. The lambda captures nothing, so it can serve as a C callback, and
    // seen reaches it as its argument.
    XtAppAddTimeOut(
        video->app_context, 0,
        [](XtPointer c, XtIntervalId*) {
            Seen* s = static_cast<Seen*>(c);
            s->sending = s->video->sending_video;
            s->previewing = s->video->previewing;
            s->sensitive = XtIsSensitive(s->toggle) ? 1 : 0;
        },
        &seen);
    hq->send_image();
    EXPECT_EQ(seen.sending, 0);
    EXPECT_EQ(seen.previewing, 0);
    EXPECT_EQ(seen.sensitive, 0);
    // Both must come back as they were, sending as well as the preview.
    EXPECT_EQ(video->sending_video, 1);
    EXPECT_EQ(video->previewing, 1);
    EXPECT_TRUE(XtIsSensitive(pw->videoToggle));
    // Takes the user out of the conference again before close() pulls everything down.
    client->c_me->u_status = U_INIT;
}

// A still the user has open stays, with its sender's name and its
// picture, when the sender leaves; one already closed goes with it.
TEST_F(Viewers, AnOpenStillOutlivesItsSender)
{
    open();
    harness::ScratchHome home;
    VideoWin* a = remote("ann@alpha", "Ann");
    VideoWin* b = remote("bob@beta", "Bob");
    for (VideoWin* w : {a, b}) {
        unsigned char* frame = static_cast<unsigned char*>(malloc(64 * 48 * 3));
        memset(frame, 0x80, 64 * 48 * 3);
        w->viewer->receive_image(frame, 64, 48);
    }
    pump();
    // Taken now, because a->viewer cannot be reached once a has been deleted.
    HqROSnap* kept = a->viewer->hq_ro_snap;
    ASSERT_NE(kept, nullptr);
    ASSERT_TRUE(kept->worth_keeping());
    // Bob's still is closed by the user, Ann's stays open; that difference alone decides which one
    // is kept.
    b->viewer->hq_ro_snap->show(0);
    delete b;
    EXPECT_EQ(video->kept_stills(), 0u) << "a closed still goes with its sender";
    delete a;
    pump();
    // The still has passed to Video, which now holds it in place of the viewer.
    ASSERT_EQ(video->kept_stills(), 1u);
    EXPECT_TRUE(kept->win()->is_shown());
    EXPECT_EQ(kept->video_win, nullptr);
    // The title is made anew with no window object, so the sender's name must have been kept with
    // the still.
    kept->update_title();
    EXPECT_EQ(title_of(kept->shell()), "Lumeno Video: High quality snap from Ann");
    std::string path = home.path() + "/ann.ras";
    // The picture must be held by the still too, since it is written to a file after its sender
    // has gone.
    EXPECT_EQ(kept->save_image(path.c_str()), 0);
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
}

// A sender that mutes leaves its last picture dimmed under "video paused"
// and its name, through redraws, until its video resumes.
TEST_F(Viewers, AMutedSendersPictureIsDimmedUntilItResumes)
{
    open();
    VideoWin* a = remote("ann@alpha", "Ann");
    XImage* im = a->window->get_image();
    ASSERT_NE(im, nullptr);
    // An all-white picture has no black pixels, so any black found later comes from the dimming.
    for (int y = 0; y < im->height; ++y)
        for (int x = 0; x < im->width; ++x)
            XPutPixel(im, x, y, WhitePixel(video->display, DefaultScreen(video->display)));
    Window canvas = XtWindow(widgets_of(a)->remoteCanvas);
    // Read back only what is on the screen: the window goes to its corner.
    XMoveWindow(video->display, XtWindow(widgets_of(a)->widget()), 0, 0);
    pump();
    // Returns the share of the canvas that is exactly black, read back from the screen so that it
    // covers what is really drawn and not what the image holds.
    auto dark_share = [&] {
        pump();
        XImage* got =
            XGetImage(video->display, canvas, 0, 0, im->width, im->height, AllPlanes, ZPixmap);
        int dark = 0;
        for (int y = 0; y < im->height; ++y)
            for (int x = 0; x < im->width; ++x)
                dark += XGetPixel(got, x, y) == BlackPixel(video->display, 0);
        XDestroyImage(got);
        return double(dark) / (im->width * im->height);
    };
    a->redraw();
    EXPECT_EQ(dark_share(), 0.0);
    a->recv_ctrl_message(CTL_VIDEO_MUTED);
    EXPECT_TRUE(a->paused);
    double dimmed = dark_share();
    // About half of the pixels turn black, and the text over them moves the share somewhat; much
    // more would mean the picture could no longer be seen.
    EXPECT_GT(dimmed, 0.45);
    EXPECT_LT(dimmed, 0.7) << "the picture is hidden, not dimmed";
    EXPECT_EQ(status_of(a), "Ann muted outgoing video");
    // Width and height 0 clear the whole window, and True asks for an expose event, so the canvas
    // is drawn again as after being uncovered.
    XClearArea(video->display, canvas, 0, 0, 0, 0, True);
    EXPECT_NEAR(dark_share(), dimmed, 0.001) << "a redraw lost the pause";
    a->recv_ctrl_message(CTL_VIDEO_RESUMED);
    EXPECT_FALSE(a->paused);
    EXPECT_EQ(dark_share(), 0.0);

    // Its video program gone while its audio program stays in the call:
    // capabilities without video pause the picture too, and other news
    // of it does not.
    Msg audio_only(M_CHGUSER);
    // The capability list names audio alone; the 0 ends the list of arguments.
    audio_only.add(AT_CAPS, AT_LIST, av_create(AT_ACAPS, AT_INTEGER, 1, 0), 0);
    Msg with_video(M_CHGUSER);
    with_video.add(AT_CAPS, AT_LIST,
                   av_create(AT_VCAPS, AT_INTEGER, VCAPS_SENDS, AT_ACAPS, AT_INTEGER, 1, 0), 0);
    // Capabilities that include sending video must leave the picture alone, so it is the lack of
    // them in the next message that pauses it.
    video->change_user(a->user, &with_video);
    EXPECT_FALSE(a->paused);
    video->change_user(a->user, &audio_only);
    EXPECT_TRUE(a->paused);
    EXPECT_GT(dark_share(), 0.45);
}

}  // namespace

namespace {

// Without a camera the own window object stands in grey, with the user's
// name over it, through redraws; no high-quality snap is offered.
TEST_F(Viewers, ACameraLessOwnPictureIsGreyWithTheName)
{
    open();
    VideoWin* me = video->my_video;
    // Set directly to stand for a user without a camera.
    me->placeholder = true;
    main_window()->update_controls();
    EXPECT_FALSE(XtIsManaged(main_widgets()->hqSnapButton));
    Window canvas = XtWindow(main_widgets()->previewCanvas);
    XMoveWindow(video->display, XtWindow(main_widgets()->widget()), 0, 0);
    pump();
    // Forces the canvas to be drawn again, so the grey and the name must come from the redraw and
    // not from a first painting.
    XClearArea(video->display, canvas, 0, 0, 0, 0, True);
    pump();
    XImage* im = me->window->get_image();
    ASSERT_NE(im, nullptr);
    XImage* got =
        XGetImage(video->display, canvas, 0, 0, im->width, im->height, AllPlanes, ZPixmap);
    ASSERT_NE(got, nullptr);
    int grey = 0, white = 0, centre_white = 0;
    for (int y = 0; y < got->height; ++y)
        for (int x = 0; x < got->width; ++x) {
            unsigned long px = XGetPixel(got, x, y);
            // Takes a pixel as 8 bits each of red, green and blue, red highest.
            int r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
            // Grey means three equal parts between 97 and 191, which leaves out the white of the
            // name and any black.
            grey += r == g && g == b && r > 96 && r < 192;
            bool w = px == WhitePixel(video->display, 0);
            white += w;
            // Counts white within 11 rows of the middle. If this equals the whole white count, no
            // part of the name lies elsewhere.
            centre_white += w && std::abs(y - got->height / 2) < 12;
        }
    const int area = got->width * got->height;
    XDestroyImage(got);
    // At least four fifths must be grey, 61440 pixels of a 320x240 picture; the rest is left for
    // the name.
    EXPECT_GT(grey, area * 8 / 10);
    EXPECT_GT(white, 10) << "no name";
    EXPECT_EQ(white, centre_white) << "the name is not in the middle";
}

}  // namespace
