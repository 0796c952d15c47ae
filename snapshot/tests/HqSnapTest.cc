/*
 * Drives the high-quality still through its life on a virtual X server: frames are taken,
 * mirrored, saved, printed, received and sent. Synthetic YUV frames go in, and what comes out is
 * read back by rasttopnm or ghostscript, from widget state, or from the messages an offline
 * conference client has collected. The transfer and send tests share the pause state behind
 * TransferPause and check that the holders return to zero and that previewing comes back. Sending
 * blocks inside send_image while events are served, so those tests queue a callback first and let
 * it interfere from within the call.
 */
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <Xm/ToggleB.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "conf/ConfUser.h"
#include "decode/XWindow.h"
#include "image/DigitalImage.h"
#include "snapshot/HqPacket.h"
#include "snapshot/HqROSnap.h"
#include "snapshot/HqReassembly.h"
#include "snapshot/HqSnap.h"
#include "snapshot/RemoteSnap.h"
#include "snapshot/TransferPause.h"
#include "snapshot/tests/SnapFixture.h"
#include "tests/harness/OfflineClient.h"
#include "tests/harness/Process.h"
#include "tests/harness/ScratchHome.h"
#include "ui/hqSnapWin_c.h"
#include "video/Nachos.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The seed fixes the picture, as mt19937 gives the same sequence on every platform: a failure
// repeats exactly, and different seeds give frames that can be told apart. A pixel takes three
// bytes.
Bytes yuv_frame(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    // The cast comes first so that the product is formed in size_t and not in int.
    Bytes f(size_t(w) * h * 3);
    // rng() % 220 is 0 to 219, so the bytes lie between 16 and 235.
    for (auto& b : f)
        b = static_cast<unsigned char>(16 + rng() % 220);
    return f;
}

// Moves whole three-byte pixels, so the components inside a pixel keep their order. With w = 64,
// the pixel x = 0 of row 1 goes from offset 192 to (64 + 63) * 3 = 381.
Bytes mirrored(const Bytes& f, int w, int h)
{
    // A second buffer is needed: reversing a row in place this way would overwrite pixels that are
    // still to be read.
    Bytes m(f.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::memcpy(&m[(size_t(y) * w + (w - 1 - x)) * 3], &f[(size_t(y) * w + x) * 3], 3);
    return m;
}

// The picture in a saved rasterfile as netpbm reads it: P6 bytes.
std::string read_back(const std::string& path)
{
    harness::Result r = harness::run({"/usr/bin/rasttopnm", path}, {});
    // A function that returns a value cannot use ASSERT_. After a failure here the caller still
    // gets whatever was printed, and its comparison reports a second failure.
    EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
    return r.out;
}

// What a saved still must hold: the frame converted at the display gamma.
std::string expected_ppm(const Bytes& yuv, int w, int h)
{
    // The colours come from DigitalImage itself, so a match proves the size, the orientation and
    // the file writing, but does not check the colour arithmetic independently.
    DigitalImage image;
    EXPECT_EQ(image.copyYUV(yuv.data(), XWindow::get_gamma(), w, h), DIOk);
    // For 64 x 48 the header is 13 bytes and the pixels 64 * 48 * 3 = 9216, so the whole string
    // has 9229.
    std::string out = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    // The length is given because pixel bytes may be zero, which would end a C string early.
    out.append(reinterpret_cast<const char*>(image._data), size_t(w) * h * 3);
    return out;
}

// ---- An 8-bit display pads the rows of what it shows ---------------------

class EightBitSnap : public snaptest::SnapFixture {
protected:
    // Runs once, before the suite's first test, so the tests of this class meet a pseudo-colour
    // display.
    static void SetUpTestSuite() { start(harness::XvfbOptions::pseudo_color()); }
};

// A row of 23 eight-bit pixels takes 24 bytes when padded to 32 bits and 23 when padded to 8. A
// copy that used one row length for both sides would slip by a byte with each row, which the pixel
// comparison shows.
TEST_F(EightBitSnap, RemoteSnapCopiesPaddedRowsPixelForPixel)
{
    RemoteSnap snap(video.get(), nullptr);
    snap.initialize(&parent);
    snap.show(1);
    for (int pad : {32, 8}) {
        SCOPED_TRACE(pad);
        snaptest::Shown src(video->display, 8, 23, 7, pad);
        // Both passes draw the same pixels, so the copy left by the first is wiped. Otherwise a
        // second take_picture that copied nothing would still pass. The condition covers a snap
        // that has no window yet.
        if (XImage* old = snap.image_window ? snap.image_window->get_image() : nullptr)
            std::memset(old->data, 0, size_t(old->bytes_per_line) * old->height);
        ASSERT_EQ(snap.take_picture(src.image), 0);
        XImage* got = snap.image_window->get_image();
        ASSERT_EQ(got->width, 23);
        // Mismatches are counted, so a bad copy gives one failure and not up to 23 * 7 = 161.
        int wrong = 0;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 23; ++x)
                wrong += XGetPixel(got, x, y) != XGetPixel(src.image, x, y);
        EXPECT_EQ(wrong, 0);
    }
}

// ---- The high-quality still --------------------------------------------

class HqSnapTest : public snaptest::SnapFixture {
protected:
    // Each test gets a new fixture and so a directory of its own for the files it saves.
    harness::ScratchHome home;
};

// The two orientations are told apart by their pictures, as in the
// control panel.
TEST_F(HqSnapTest, MirrorTogglesCarryTheirPictures)
{
    HqSnap snap(video.get(), nullptr);
    snap.initialize(&parent);
    std::vector<Pixmap> seen;
    for (Widget t : {snap.win()->hqMirrorOn, snap.win()->hqMirrorOff}) {
        // Both variables start with the values the checks reject, so a resource that is not filled
        // in fails the test. Xt copies as many bytes as the resource is wide, which is why the
        // label type is an unsigned char and not an int.
        unsigned char type = XmSTRING;
        Pixmap p = XmUNSPECIFIED_PIXMAP;
        XtVaGetValues(t, XmNlabelType, &type, XmNlabelPixmap, &p, nullptr);
        EXPECT_EQ(type, XmPIXMAP) << XtName(t);
        EXPECT_NE(p, XmUNSPECIFIED_PIXMAP) << XtName(t);
        seen.push_back(p);
    }
    // Compares the pixmap ids, not their contents.
    EXPECT_NE(seen[0], seen[1]);
}

// Follows one frame through a refused save, a plain save, a mirrored save and a second take that
// starts out mirrored. The expected bytes are derived from the untouched local frame each time, so
// a frame mirrored twice, or only on screen, would fail.
TEST_F(HqSnapTest, SavedStillIsTheFrameInTheOrientationShown)
{
    const int w = 64, h = 48;
    Bytes frame = yuv_frame(w, h, 1);
    HqSnap snap(video.get(), nullptr);
    snap.initialize(&parent);
    snap.show(1);
    EXPECT_EQ(snap.save_image((home.path() + "/none.ras").c_str()), -1) << "no frame yet";

    // The last argument says whether the preview was shown mirrored; the two toggles must follow
    // it.
    ASSERT_EQ(snap.take_frame(frame.data(), w, h, false), 0);
    EXPECT_FALSE(XmToggleButtonGetState(snap.win()->hqMirrorOn));
    EXPECT_TRUE(XmToggleButtonGetState(snap.win()->hqMirrorOff));
    std::string plain = home.path() + "/plain.ras";
    ASSERT_EQ(snap.save_image(plain.c_str()), 0);
    EXPECT_EQ(read_back(plain), expected_ppm(frame, w, h));

    // Switching the toggle mirrors the stored frame itself.
    XmToggleButtonSetState(snap.win()->hqMirrorOn, True, True);
    // The toggle was set with notification on, so its callback has already run when this line
    // reads the flag.
    EXPECT_EQ(snap.mirrored, 1);
    std::string mir = home.path() + "/mirrored.ras";
    ASSERT_EQ(snap.save_image(mir.c_str()), 0);
    EXPECT_EQ(read_back(mir), expected_ppm(mirrored(frame, w, h), w, h));

    // A preview shown mirrored gives a still shown and kept mirrored.
    ASSERT_EQ(snap.take_frame(frame.data(), w, h, true), 0);
    EXPECT_TRUE(XmToggleButtonGetState(snap.win()->hqMirrorOn));
    EXPECT_EQ(snap.mirrored, 1);
    // snap.frame is a bare pointer without a length. Reading frame.size() bytes is right because
    // the still was taken at the same 64 x 48.
    EXPECT_EQ(Bytes(snap.frame, snap.frame + frame.size()), mirrored(frame, w, h));
}

TEST_F(HqSnapTest, NoCaptureNoGrabAndNothingToSendWithoutAConference)
{
    HqSnap snap(video.get(), nullptr);
    snap.initialize(&parent);
    snap.show(1);
    // The precondition of the next call: with no capture source, snap_image must return without
    // leaving a frame.
    ASSERT_EQ(video->nachos, nullptr);
    snap.snap_image();
    EXPECT_EQ(snap.frame, nullptr);
    Bytes frame = yuv_frame(16, 8, 2);
    ASSERT_EQ(snap.take_frame(frame.data(), 16, 8, false), 0);
    snap.send_image();  // not in a conference: nothing, and no pause left
    EXPECT_FALSE(snap.is_sending());
    EXPECT_EQ(TransferPause::holders(), 0);
    // A send that does not take place leaves the still where it was.
    EXPECT_NE(snap.frame, nullptr);
}

// A received still can be saved but not sent or mirrored, so those widgets exist yet are
// unmanaged. Two stills of different sizes follow each other to show that the size, the picture
// and the saved file all change while the dialog stays.
TEST_F(HqSnapTest, ReceivedStillsShowWithoutSendingOrMirroringAndReplaceEachOther)
{
    HqROSnap snap(video.get(), nullptr);
    snap.initialize(&parent);
    ASSERT_NE(snap.win(), nullptr);
    EXPECT_FALSE(XtIsManaged(snap.win()->hqSendButton));
    EXPECT_FALSE(XtIsManaged(snap.win()->hqMirrorOn));
    EXPECT_FALSE(XtIsManaged(snap.win()->hqMirrorOff));
    snap.receive_image(nullptr, 10, 10);  // nothing

    Bytes a = yuv_frame(40, 30, 3), b = yuv_frame(64, 48, 4);
    // The buffer comes from malloc and is not freed here, because it is handed over to the snap.
    // The vector keeps separate bytes for working out the expected picture.
    unsigned char* fa = static_cast<unsigned char*>(std::malloc(a.size()));
    std::memcpy(fa, a.data(), a.size());
    snap.receive_image(fa, 40, 30);
    xd_XtWidget_c* first = snap.window;
    EXPECT_EQ(snap.width, 40);
    std::string path = home.path() + "/a.ras";
    ASSERT_EQ(snap.save_image(path.c_str()), 0);
    EXPECT_EQ(read_back(path), expected_ppm(a, 40, 30));
    // Xt returns the shell's own title string here, so it must not be freed. Nothing follows "from
    // " for a snap built with a null second argument.
    char* title = nullptr;
    XtVaGetValues(snap.shell(), XmNtitle, &title, nullptr);
    EXPECT_STREQ(title, "Lumeno Video: High quality snap from ");

    // The second still gets a fresh buffer, since the first was given away.
    unsigned char* fb = static_cast<unsigned char*>(std::malloc(b.size()));
    std::memcpy(fb, b.data(), b.size());
    snap.receive_image(fb, 64, 48);
    EXPECT_EQ(snap.window, first) << "the same dialog shows the next still";
    EXPECT_EQ(snap.width, 64);
    EXPECT_EQ(snap.height, 48);
    // Saves to the same path again: save_image replaces the earlier file without asking.
    ASSERT_EQ(snap.save_image(path.c_str()), 0);
    EXPECT_EQ(read_back(path), expected_ppm(b, 64, 48));
}

// Where the page geometry puts a 320 x 240 still, as ghostscript draws
// it at 2 device pixels a point on a 400-point square page: the picture's
// box in points from the lower-left corner.
TEST_F(HqSnapTest, PrintedStillSitsWhereThePageGeometryPutsIt)
{
    if (access("/usr/bin/gs", X_OK) != 0)
        GTEST_SKIP() << "ghostscript is not installed";
    HqSnap snap(video.get(), nullptr);
    snap.initialize(&parent);
    snap.show(1);
    // Grey with all three bytes at 128 does not come out white, so the picture's edges can be
    // found by looking for pixels that differ from the paper.
    Bytes grey(320 * 240 * 3, 128);
    ASSERT_EQ(snap.take_frame(grey.data(), 320, 240, false), 0);
    // The box starts 10 points in from the left and the bottom. Portrait gives 10 + 320 = 330 by
    // 10 + 240 = 250; landscape turns the picture, so the two sides change places.
    struct Case {
        short portrait;
        int x0, y0, x1, y1;
    } cases[] = {{1, 10, 10, 330, 250}, {0, 10, 10, 250, 330}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.portrait ? "portrait" : "landscape");
        std::string ps = home.path() + "/page.ps";
        ASSERT_EQ(snap.print_to_file(ps.c_str(), c.portrait), 0);
        // At 144 dots an inch a point is two pixels, so the 400-point page is 800 x 800. The fixed
        // media option keeps the document from choosing another page size, and the output file "-"
        // sends the page to standard output, where run collects it.
        harness::Result r =
            harness::run({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw",
                          "-r144", "-dDEVICEWIDTHPOINTS=400", "-dDEVICEHEIGHTPOINTS=400",
                          "-dFIXEDMEDIA", "-sOutputFile=-", ps},
                         {});
        ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
        // ghostscript puts a comment line into the header.
        std::string out = r.out;
        // Erasing starts after the newline that ends "P6" and takes the comment's own newline with
        // it, so "P6" is followed directly by the size line.
        size_t comment = out.find("\n#");
        if (comment != std::string::npos)
            out.erase(comment + 1, out.find('\n', comment + 1) - comment);
        const std::string head = "P6\n800 800\n255\n";
        ASSERT_EQ(out.compare(0, head.size(), head), 0) << out.substr(0, 40);
        // One page exactly: 15 header bytes and 1,920,000 of pixels. A second page would make the
        // output longer.
        ASSERT_EQ(out.size(), head.size() + 800 * 800 * 3);
        // Starts as an empty box turned inside out, so the first pixel that is not white sets all
        // four edges. A blank page leaves these values and fails the checks below.
        int x0 = 800, y0 = 800, x1 = -1, y1 = -1;
        for (int y = 0; y < 800; ++y)
            for (int x = 0; x < 800; ++x) {
                const unsigned char* p = reinterpret_cast<const unsigned char*>(out.data()) +
                                         head.size() + (y * 800 + x) * 3;
                if (p[0] == 255 && p[1] == 255 && p[2] == 255)
                    continue;
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        // Device rows run top down; points bottom up.
        EXPECT_EQ(x0, c.x0 * 2);
        // The maxima are the last coloured pixels, so one is added to get the edge. In portrait
        // the columns run from 20 to 659, and 660 is 330 * 2; the rows run from 300 to 779, giving
        // 800 - 780 = 20 and 800 - 300 = 500.
        EXPECT_EQ(x1 + 1, c.x1 * 2);
        EXPECT_EQ(800 - (y1 + 1), c.y0 * 2);
        EXPECT_EQ(800 - y0, c.y1 * 2);
    }
}

// ---- Video pauses while stills are collected -----------------------------

class TransferPauseTest : public snaptest::SnapFixture {
protected:
    // Video must be previewing before a transfer starts; otherwise a later 0 would not show a
    // pause, nor a later 1 a resumption.
    void SetUp() override
    {
        SnapFixture::SetUp();
        video->preview_enabled = 1;
        video->set_previewing(1);
        ASSERT_EQ(video->previewing, 1);
    }
    // Record i of a 4 x 2 still in chunks of 10.
    void record(HqPacket* p, uint32_t i)
    {
        // The assignments below come after point_at and so decide which record the packet carries.
        // Its data points into the fixture's frame, which must outlive the packet.
        p->point_at(frame.data(), 4, 2, 0);
        p->index = i;
        p->count = 3;
        // The 24 bytes split into 10, 10 and 4: record 2 starts at offset 20 and has only 4 left.
        p->data_length = i == 2 ? 4 : 10;
        p->data = frame.data() + i * 10;
    }
    // Builds the packet afresh for each call and passes on what the reassembly made of it.
    int add(HqReassembly& r, uint32_t i)
    {
        HqPacket p;
        record(&p, i);
        return r.add(&p);
    }
    // 4 x 2 pixels of three bytes each.
    Bytes frame = Bytes(24, 9);
};

// Takes one reassembly through completion, drop, a refused first record and destruction, and
// checks after each that video runs again. Starting anew with record 0 also shows that the object
// can be used again after each ending.
TEST_F(TransferPauseTest, EveryEndingOfATransferResumesVideo)
{
    {
        HqReassembly r(video.get(), nullptr);
        ASSERT_EQ(add(r, 0), HqReassembly::COLLECTING);
        EXPECT_EQ(video->previewing, 0) << "paused while collecting";
        add(r, 1);
        ASSERT_EQ(add(r, 2), HqReassembly::COMPLETE);
        EXPECT_EQ(video->previewing, 1) << "completion";

        add(r, 0);
        EXPECT_EQ(video->previewing, 0);
        r.drop();
        EXPECT_EQ(video->previewing, 1) << "a dropped frame";

        add(r, 0);
        HqPacket bad;
        record(&bad, 0);
        // A still of 24 bytes in chunks of 10 has 3 records, so a count of 99 cannot fit it.
        bad.count = 99;
        EXPECT_EQ(r.add(&bad), HqReassembly::IGNORED);
        EXPECT_EQ(video->previewing, 1) << "a refused record 0 ends the unfinished one";

        // Left unfinished on purpose: the end of the block destroys r, which must then give up its
        // hold on the pause.
        add(r, 0);
        EXPECT_EQ(video->previewing, 0);
    }
    EXPECT_EQ(video->previewing, 1) << "the sender's window went";
    EXPECT_EQ(TransferPause::holders(), 0);
}

// Two senders at once: video stays paused until both are done, then
// comes back as it was before the first.
TEST_F(TransferPauseTest, OverlappingTransfersShareOnePause)
{
    // Both reassemblies act on the same Video, and each counts as one holder. Completing a lowers
    // the count from 2 to 1, which must not resume video; dropping b brings it to 0, which must.
    HqReassembly a(video.get(), nullptr), b(video.get(), nullptr);
    add(a, 0);
    add(b, 0);
    EXPECT_EQ(TransferPause::holders(), 2);
    add(a, 1);
    ASSERT_EQ(add(a, 2), HqReassembly::COMPLETE);
    EXPECT_EQ(video->previewing, 0) << "the other transfer still runs";
    b.drop();
    EXPECT_EQ(video->previewing, 1);
    EXPECT_EQ(TransferPause::holders(), 0);
}

// ---- Sending a still ------------------------------------------------------

class HqSendTest : public snaptest::SnapFixture {
protected:
    // Sets up what a send needs, in order: a client whose own user is in a conference, video that
    // is previewing, and a dialog holding a 64 x 48 still.
    void SetUp() override
    {
        SnapFixture::SetUp();
        client.reset(new harness::OfflineClient("me@here", "Me"));
        client->c_me->u_status = U_CONFER;
        video->conf_client = client.get();
        video->preview_enabled = 1;
        video->set_previewing(1);
        snap = new HqSnap(video.get(), nullptr);
        snap->initialize(&parent);
        snap->show(1);
        ASSERT_EQ(snap->take_frame(frame.data(), 64, 48, false), 0);
    }
    void TearDown() override
    {
        // The snap goes while the video and the client still exist. It may already be null when a
        // test has destroyed it, which delete allows.
        delete snap;
        // The video holds a bare pointer to the client, so it is cleared before the client is
        // destroyed.
        video->conf_client = nullptr;
        client.reset();
        SnapFixture::TearDown();
    }
    // Runs f from the event loop once the send has begun.
    template <class F>
    void during_send(F* f)
    {
        // The timeout of 0 is only queued here and fires when send_image serves events. Only the
        // pointer f is passed on, so the caller's function object must stay alive until then. The
        // lambda captures nothing, as Xt needs a plain function.
        XtAppAddTimeOut(
            video->app_context, 0, [](XtPointer c, XtIntervalId*) { (*static_cast<F*>(c))(); }, f);
    }
    std::unique_ptr<harness::OfflineClient> client;
    // A plain pointer, because one test deletes the snap from inside its own send.
    HqSnap* snap = nullptr;
    Bytes frame = yuv_frame(64, 48, 5);
};

// In the middle of a send the callback tries to clear the still, to replace it and to mirror it.
// Each attempt must leave the frame alone, as the running transfer is still using it.
TEST_F(HqSendTest, WhileSendingTheStillCannotBeFreedOrReplaced)
{
    unsigned char* kept = snap->frame;
    bool ran = false;
    auto meddle = [&] {
        ran = true;
        EXPECT_TRUE(snap->is_sending());
        EXPECT_EQ(video->previewing, 0) << "video pauses for the transfer";
        snap->clear_image();
        // Another seed and the mirrored flag, so a replacement that got through would show in the
        // bytes.
        Bytes other = yuv_frame(64, 48, 6);
        EXPECT_EQ(snap->take_frame(other.data(), 64, 48, true), -1);
        XmToggleButtonSetState(snap->win()->hqMirrorOn, True, True);
        EXPECT_EQ(snap->frame, kept);
    };
    during_send(&meddle);
    snap->send_image();
    // The checks inside the callback count only if it ran, so that is checked as well.
    EXPECT_TRUE(ran);
    EXPECT_FALSE(snap->is_sending());
    EXPECT_EQ(snap->frame, kept);
    // The address alone would not reveal a change made in place, so the bytes are compared too.
    EXPECT_EQ(Bytes(kept, kept + frame.size()), frame);
    EXPECT_EQ(client->sent.size(), 2u) << "start and done";
    EXPECT_EQ(video->previewing, 1);
    EXPECT_EQ(TransferPause::holders(), 0);
}

TEST_F(HqSendTest, TheSenderStopsWhenItsSnapshotOrTheConferenceGoes)
{
    // Leaves the conference from within the send by changing the user's status.
    auto leave = [&] { client->c_me->u_status = U_INIT; };
    during_send(&leave);
    snap->send_image();
    EXPECT_FALSE(snap->is_sending());
    EXPECT_EQ(client->sent.size(), 1u) << "no done outside the conference";
    EXPECT_TRUE(snap->frame != nullptr);
    EXPECT_EQ(TransferPause::holders(), 0);
    EXPECT_EQ(video->previewing, 1);

    // Back in the conference, so the second half can begin a send at all.
    client->c_me->u_status = U_CONFER;
    // Names the object for the call below, since the callback clears snap. After that call the
    // pointer dangles and must not be used.
    HqSnap* doomed = snap;
    // Setting snap to null keeps TearDown from deleting the object again.
    auto destroy = [&] {
        delete snap;
        snap = nullptr;
    };
    during_send(&destroy);
    // The object is deleted while its own member function runs, so send_image has to notice this
    // and leave its members alone afterwards.
    doomed->send_image();
    EXPECT_EQ(snap, nullptr);
    EXPECT_EQ(TransferPause::holders(), 0);
    EXPECT_EQ(video->previewing, 1);
}

// The grab from the capture source: the frame of the board's full size,
// and the others told before and after. A board that cannot deliver
// leaves no frame, an error, and the others' status lines cleared.
TEST_F(HqSendTest, GrabTakesAFullSizeFrameAndAFailedGrabKeepsNone)
{
    // The variable is set only while the board is constructed, so the later Nachos object does not
    // see it.
    setenv("VGRBDEV", "synthetic", 1);
    Nachos board;
    unsetenv("VGRBDEV");
    // The board is set to 320 x 240, yet the grab below must come out at 640 x 480.
    ASSERT_EQ(board.initialize(NACHOS_SVIDEO, NACHOS_320X240), 0);
    video->nachos = &board;
    snap->snap_image();
    EXPECT_EQ(snap->width, 640);
    EXPECT_EQ(snap->height, 480);
    ASSERT_NE(snap->frame, nullptr);
    EXPECT_EQ(client->sent.size(), 2u) << "start and done";

    // This board is never initialized, so its grab fails. The frame from the first grab must be
    // gone too, not shown as if it were new.
    Nachos dead("lumenovid", "/nonexistent");
    video->nachos = &dead;
    snap->snap_image();
    EXPECT_EQ(snap->frame, nullptr);
    EXPECT_EQ(client->sent.size(), 4u) << "done follows start even after a failed grab";
    // Both boards are locals, so the video must not keep a pointer to either when they go out of
    // scope.
    video->nachos = nullptr;
}

}  // namespace
