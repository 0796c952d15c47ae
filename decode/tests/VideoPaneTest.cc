// A pane over the display's window: the pictures it puts up reach the
// screen. The pane's rules themselves are tested in memory (PaneTest).

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "decode/VideoPane.h"
#include "decode/XWindow.h"
#include "decode/tests/PaneFrames.h"
#include "decode/tests/XTestWindow.h"
#include "tests/harness/XvfbTest.h"

namespace {

using namespace pane_frames;

class PaneOnScreen : public harness::XvfbTest {
protected:
    void SetUp() override
    {
        XvfbTest::SetUp();
        XWindow::release_display();
        view = std::make_unique<XTestWindow>(server().display_name(), 640, 480);
        ASSERT_NE(view->display, nullptr);
        XWindow::set_gamma(1.0);
    }
    void TearDown() override
    {
        pane.reset();
        view.reset();
        XWindow::release_display();
    }
    void open(int w, int h, DECODE_ZOOM z = DECODE_1X)
    {
        pane = std::make_unique<VideoPane>();
        XWindow* window = new XWindow();
        window->initialize(view->display, view->top, view->child, w, h);
        ASSERT_EQ(pane->initialize(window, w, h, z), 0);
        pane->receiving = 1;
    }
    void send(const Packet& p)
    {
        Packet copy = p;
        pane->handle_video_packet(copy.data(), static_cast<int>(copy.size()));
    }
    void send_all(const std::vector<Packet>& ps)
    {
        for (const Packet& p : ps)
            send(p);
    }
    Seen at(int x, int y)
    {
        XSync(view->display, False);
        XTestWindow::Rgb c = view->rgb(x, y);
        return seen(c.r, c.g, c.b);
    }
    std::unique_ptr<XTestWindow> view;
    std::unique_ptr<VideoPane> pane;
};

// What the pane puts up is what the screen shows, at every size the
// sender takes: nothing of a frame before it is complete, all of it after,
// and a new size within the width shown.
TEST_F(PaneOnScreen, FramesReachTheScreenWhenCompleteAndAtANewSize)
{
    open(320, 240);
    std::vector<Packet> five = flat_frame(320, 240, kRed[0], kRed[1], kRed[2], 5, 9600, false);
    ASSERT_GE(five.size(), 2u);
    send_all(five);
    EXPECT_EQ(at(0, 0), kBlack) << "shown before the frame was complete";
    send(flat_frame(320, 240, kBlue[0], kBlue[1], kBlue[2], 6, 9600, false)[0]);
    EXPECT_EQ(at(0, 0), kReddish);
    EXPECT_EQ(at(319, 239), kReddish);
    send_all(flat_frame(320, 240, kBlue[0], kBlue[1], kBlue[2], 7));
    EXPECT_EQ(at(319, 239), kBluish);

    // Twice the size, shown at the same width through a new image.
    send_all(flat_frame(640, 480, kRed[0], kRed[1], kRed[2], 8, 8172));
    ASSERT_EQ(pane->display_width, 320);
    EXPECT_EQ(at(0, 0), kReddish);
    EXPECT_EQ(at(319, 239), kReddish);
    EXPECT_EQ(at(320, 240), kBlack) << "beyond the shown width";
}

}  // namespace
