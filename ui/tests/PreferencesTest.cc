/*
 * Tests the performance panel against a real defaults file, a capture board object and a recorded
 * conference. A test calls board first if it needs one, then build, and works the returned
 * window's widgets through the helpers of PanelFixture. Results are read from the widgets, from
 * the shared Video object and from the defaults file after OK. The last tests cover the demand
 * estimate, the statistics labels and the timer that refreshes them.
 */
#include <gtest/gtest.h>

#include <Xm/ToggleBG.h>
#include <sys/time.h>

#include "app/StatsSampler.h"
#include "ui/Preferences.h"
#include "ui/preferencesWin_c.h"
#include "ui/tests/PanelFixture.h"
#include "video/Nachos.h"

namespace {

using namespace panels_test;

class PreferencesTest : public PanelTest {
protected:
    // The file is written before load_properties, and the panel is attached to video before that
    // call and initialized after it, so the controls start from the stored values. Each call
    // replaces the whole file.
    preferencesWin_c* build(const std::string& file_text)
    {
        write_defaults(file_text);
        prefs = new Preferences(video);
        video->preferences = prefs;
        video->load_properties();
        prefs->initialize(&parent);
        return prefs->win();
    }
    // A capture board that reports the given video format.
    void board(int format)
    {
        nachos = new Nachos("lumenovid", home.path().c_str());
        nachos->video_format = format;
        video->nachos = nachos;
    }
    // Detaches each object from video as well as deleting it. The members are nulled so that a
    // test can call this between cases and TearDown can call it again without harm.
    void drop_objects() override
    {
        video->preferences = nullptr;
        delete prefs;
        prefs = nullptr;
        video->nachos = nullptr;
        delete nachos;
        nachos = nullptr;
    }
    Preferences* prefs = nullptr;
    Nachos* nachos = nullptr;
};

TEST_F(PreferencesTest, DefaultsWithoutTheKeys)
{
    preferencesWin_c* w = build("");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(prefs->get_fps_limit_prop(), 10);
    EXPECT_EQ(prefs->get_send_size_prop(), NACHOS_320X240);
    EXPECT_EQ(slider_value(w->motionSlider), 10);
    EXPECT_EQ(slider_maximum(w->motionSlider), 30);
    EXPECT_EQ(label_text(w->motionHighLabel), "30");
    EXPECT_TRUE(XmToggleButtonGadgetGetState(w->medPictToggle));
    EXPECT_EQ(prefs->get_send_size_ui(), NACHOS_320X240);
    // No local picture pane.
    EXPECT_EQ(label_text(w->pictSizeValueLabel), "No");
}

// The stored 30 stays as the property while the slider is held to 25, and only OK writes 25 back.
// The fallbacks -1 and the empty string would expose a key that was not saved, and Other.Key shows
// that foreign entries survive.
TEST_F(PreferencesTest, PalCapsTheSliderAndOkStoresTheCappedLimit)
{
    board(1);
    preferencesWin_c* w = build("Other.Key: keep\nLumenoVideo.MotionSpeed: 30\n");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(prefs->get_fps_limit_prop(), 30);
    EXPECT_EQ(slider_maximum(w->motionSlider), 25);
    EXPECT_EQ(slider_value(w->motionSlider), 25);
    EXPECT_EQ(label_text(w->motionHighLabel), "25");
    activate(w->okButton);
    Properties file;
    file.load(defaults_path().c_str());
    EXPECT_EQ(file.getInteger("LumenoVideo.MotionSpeed", -1), 25);
    EXPECT_STREQ(file.getString("LumenoVideo.Resolution", ""), "Medium");
    EXPECT_STREQ(file.getString("Other.Key", ""), "keep");

    // Back to NTSC: the range grows again and the value stays.
    nachos->video_format = 0;
    // The range is worked out again from the board's format at this call; 25 fits within 30, so
    // the value is left alone.
    prefs->reset_resolution_ui();
    EXPECT_EQ(slider_maximum(w->motionSlider), 30);
    EXPECT_EQ(slider_value(w->motionSlider), 25);
}

// Limits are held within 1 to 30: -4 becomes 1 and 1000 becomes 30. A word such as fast ends at
// the minimum of 1, not at the default of 10 used when the key is absent.
TEST_F(PreferencesTest, HandEditedLimitsAreClamped)
{
    struct Case {
        const char* stored;
        int prop;
    } cases[] = {{"0", 1}, {"-4", 1}, {"1000", 30}, {"fast", 1}, {"12", 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        drop_objects();
        preferencesWin_c* w = build(std::string("LumenoVideo.MotionSpeed: ") + c.stored + "\n");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(prefs->get_fps_limit_prop(), c.prop);
        EXPECT_EQ(slider_value(w->motionSlider), c.prop);
    }
}

TEST_F(PreferencesTest, ChoosingAResolutionTellsTheConference)
{
    harness::OfflineClient* conf = in_conference();
    preferencesWin_c* w = build("");
    ASSERT_NE(w, nullptr);
    // A radio box reports both the toggle that goes off and the one that comes on. Four presses
    // give two codes, because only switching on is announced.
    press_toggle(w->medPictToggle, false);
    press_toggle(w->highPictToggle, true);
    press_toggle(w->highPictToggle, false);
    press_toggle(w->lowPictToggle, true);
    EXPECT_EQ(conf->video_codes(), (std::vector<int>{CTL_QUALITY_HIGH, CTL_QUALITY_LOW}));

    // Cancel goes back to the stored size, and says so.
    activate(w->cancelButton);
    EXPECT_TRUE(XmToggleButtonGadgetGetState(w->medPictToggle));
    EXPECT_FALSE(XmToggleButtonGadgetGetState(w->lowPictToggle));
    EXPECT_EQ(conf->video_codes().back(), CTL_QUALITY_MEDIUM);

    // A receive-only instance neither changes nor announces anything.
    conf->sent.clear();
    video->can_send = 0;
    prefs->update_controls();
    EXPECT_FALSE(XtIsSensitive(w->highPictToggle));
    EXPECT_FALSE(XtIsSensitive(w->motionSlider));
    // press_toggle runs the callbacks even on an insensitive widget, so this tests the handler's
    // own check of can_send and not just the greying.
    press_toggle(w->highPictToggle, true);
    EXPECT_TRUE(conf->sent.empty());
}

TEST_F(PreferencesTest, SendingOnlyWhatChangesIsAppliedStoredAndUndone)
{
    board(0);
    preferencesWin_c* w = build("LumenoVideo.Replenish: False\nLumenoVideo.RefreshInterval: 250\n");
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(XmToggleButtonGadgetGetState(w->replenishToggle));
    // The toggle reaches the board at once, before OK; OK only makes the choice permanent.
    press_toggle(w->replenishToggle, true);
    EXPECT_TRUE(nachos->replenish);
    EXPECT_EQ(video->refresh_ms, 250);
    // Cancel goes back to the stored setting.
    activate(w->cancelButton);
    EXPECT_FALSE(nachos->replenish);
    EXPECT_FALSE(XmToggleButtonGadgetGetState(w->replenishToggle));
    press_toggle(w->replenishToggle, true);
    activate(w->okButton);
    Properties file;
    file.load(defaults_path().c_str());
    EXPECT_STREQ(file.getString("LumenoVideo.Replenish", ""), "True");

    // Hand-edited intervals are held between a tenth of a second and ten
    // seconds; without the keys, whole pictures, or once a second.
    struct Case {
        const char* stored;
        int prop;
    } cases[] = {{"0", 100}, {"-5", 100}, {"99999", 10000}, {"soon", 100}, {"", 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Deletes the previous round's panel and board, so w is stale until build returns the new
        // window.
        drop_objects();
        board(0);
        std::string text =
            *c.stored ? std::string("LumenoVideo.RefreshInterval: ") + c.stored + "\n" : "";
        w = build(text);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(prefs->get_refresh_interval_prop(), c.prop);
        EXPECT_FALSE(prefs->get_replenish_prop());
        EXPECT_FALSE(XmToggleButtonGadgetGetState(w->replenishToggle));
    }
}

// Without multicast each window costs a copy: 3 * 100 + 250 = 550. With multicast the 100 is
// counted once, giving 350. No windows means no demand, and exactly 1000 is still Moderate.
TEST(EstimatedDemand, Cases)
{
    struct Case {
        int windows;
        bool multicast;
        int sent, received, want;
        const char* word;
    } cases[] = {
        {3, false, 100, 250, 550, "[Moderate]"},  {3, true, 100, 250, 350, "[Low]"},
        {0, false, 100, 0, 0, "[None]"},          {2, false, 600, 0, 1200, "[High]"},
        {1, false, 500, 500, 1000, "[Moderate]"},
    };
    for (const Case& c : cases) {
        int got = Preferences::estimated_demand(c.windows, c.multicast, c.sent, c.received);
        EXPECT_EQ(got, c.want);
        EXPECT_STREQ(get_kbps_value_str(got), c.word);
    }
}

// No conference or video windows exist here, so while sending the estimate is just what is
// received: 0 * 100 + 250 = 250. With sending_video at 0 it is 0, whatever arrives.
TEST_F(PreferencesTest, StatisticsLabelsFromGivenFigures)
{
    preferencesWin_c* w = build("");
    ASSERT_NE(w, nullptr);
    struct Case {
        int sending;
        float fps;
        int sent, received;
        const char *fps_text, *fps_word, *estimate, *estimate_word;
    } cases[] = {
        // The frame rate is cut to one decimal, not rounded or truncated.
        {1, 9.99f, 100, 250, "9.9", "[Moderate]", "250", "[Low]"},
        {1, 12.37f, 700, 400, "12.3", "[High]", "400", "[Low]"},
        {1, 15.0f, 0, 1001, "15.0", "[Fastest]", "1001", "[High]"},
        {0, 4.99f, 100, 250, "4.9", "[Low]", "0", "[None]"},
        {0, 0.0f, 0, 0, "0.0", "", "0", "[None]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps_text);
        video->sending_video = static_cast<int16_t>(c.sending);
        prefs->show_stats(c.fps, c.sent, c.received);
        EXPECT_EQ(label_text(w->fpsValueLabel), c.fps_text);
        EXPECT_EQ(label_text(w->fpsQualityLabel), c.fps_word);
        EXPECT_EQ(label_text(w->netDemandValueLabel), std::to_string(c.sent));
        EXPECT_EQ(label_text(w->confDemandValueLabel), std::to_string(c.received));
        EXPECT_EQ(label_text(w->estimatedDemandValueLabel), c.estimate);
        EXPECT_EQ(label_text(w->estimatedDemandQualityLabel), c.estimate_word);
    }
}

TEST_F(PreferencesTest, HiddenWindowTakesNoSample)
{
    preferencesWin_c* w = build("");
    ASSERT_NE(w, nullptr);
    // A sample would reset this count, so finding 7 afterwards shows that the hidden panel took
    // none.
    video->frames_sent = 7;
    prefs->update_stats();
    EXPECT_EQ(label_text(w->fpsValueLabel), "--.-");
    EXPECT_EQ(video->frames_sent, 7u);

    prefs->show(1);
    ASSERT_TRUE(prefs->is_shown());
    gettimeofday(&video->stats_time, nullptr);
    // Puts the last sample a second back, so the rate is divided by a real interval and not by
    // almost nothing.
    video->stats_time.tv_sec -= 1;
    prefs->update_stats();
    EXPECT_EQ(video->frames_sent, 0u);
    EXPECT_NE(label_text(w->fpsValueLabel), "--.-");
}

TEST_F(PreferencesTest, StatisticsTimerRenewsItself)
{
    preferencesWin_c* w = build("");
    ASSERT_NE(w, nullptr);
    prefs->show(1);
    gettimeofday(&video->stats_time, nullptr);
    video->set_stats_timer();
    ASSERT_NE(video->stats_timer, 0u);
    // A second call replaces the pending timer rather than adding one.
    video->set_stats_timer();
    XtIntervalId last = video->stats_timer;
    int renewals = 0;
    struct timeval start, now;
    gettimeofday(&start, nullptr);
    // XtAppProcessEvent blocks when nothing is pending, so the loop asks first and otherwise
    // sleeps briefly, which keeps the 1300 ms limit in force.
    do {
        if (XtAppPending(video->app_context))
            XtAppProcessEvent(video->app_context, XtIMAll);
        else
            usleep(5000);
        // A changed id means the timer fired and set its successor.
        if (video->stats_timer != last) {
            ASSERT_NE(video->stats_timer, 0u);
            last = video->stats_timer;
            ++renewals;
        }
        gettimeofday(&now, nullptr);
    } while ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_usec - start.tv_usec) / 1000 < 1300);
    // Two or three renewals in 1300 ms fit a period of roughly 325 to 650 ms; a second timer
    // running alongside would push the count higher.
    EXPECT_GE(renewals, 2);
    EXPECT_LE(renewals, 3);
    EXPECT_EQ(label_text(w->fpsValueLabel), "0.0");
    // The timer would go on renewing itself, so the pending one is removed before the objects it
    // works on are deleted.
    XtRemoveTimeOut(video->stats_timer);
    video->stats_timer = 0;
}

}  // namespace
