/*
 * Checks which control codes the Video object sends and obeys, depending on the conference state
 * and on who asks. Each test gets a real Video on a virtual X server, with an OfflineClient in
 * place of its conference client. The tests set the state by hand through c_me->u_status and
 * can_send, call Video directly, and then read the messages recorded in client->sent. That list
 * grows through a test, so the expected indexes and sizes depend on the order of the calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Video.h"
#include "conf/ConfUser.h"
#include "conf/Msg.h"
#include "tests/harness/OfflineClient.h"
#include "tests/harness/XvfbTest.h"

namespace {

class ControlCodes : public harness::XvfbTest {
protected:
    void SetUp() override
    {
        XvfbTest::SetUp();
        args = {"lumenovid", "-display", server().display_name()};
        // argv points into the strings of args, so args must not change from here on.
        for (auto& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        // Counted from args, which leaves out the terminating null of argv.
        int argc = static_cast<int>(args.size());
        video = new Video(argc, argv.data());
        client = new harness::OfflineClient("ann@alpha", "Ann");
        video->conf_client = client;
    }
    void TearDown() override
    {
        // The application object owns its conference client.
        delete video;
    }
    std::vector<std::string> args;
    std::vector<char*> argv;
    Video* video = nullptr;
    harness::OfflineClient* client = nullptr;
};

TEST_F(ControlCodes, NothingIsSentBeforeAConference)
{
    // Capturing keeps the status texts out of the test's output; this test does not look at them.
    testing::internal::CaptureStderr();
    EXPECT_EQ(video->send_message(CTL_VIDEO_MUTED), 0);
    EXPECT_EQ(video->send_message("bob", "beta", CTL_SNAPPED_YOU), 0);
    video->enable_video(0);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(client->sent.empty());
    // The own audio application is told in any state.
    video->send_audio_message(CTL_AUDIO_OFF);
    ASSERT_EQ(client->sent.size(), 1u);
    EXPECT_EQ(client->sent[0].app, "Lumeno Audio");
    EXPECT_EQ(client->sent[0].to, "ann@alpha");
    EXPECT_EQ(client->sent[0].actl, CTL_AUDIO_OFF);
    // An audio message carries its code in actl, and vctl stays at -1.
    EXPECT_EQ(client->sent[0].vctl, -1);
}

TEST_F(ControlCodes, MuteAndResumeInAConference)
{
    client->c_me->u_status = U_CONFER;
    // Preview is switched on first, so that the mute has something to stop and the resume
    // something to bring back.
    video->set_preview_enabled(1);
    testing::internal::CaptureStderr();
    video->enable_video(0);
    EXPECT_EQ(video->sending_video, 0);
    EXPECT_EQ(video->previewing, 0);
    video->enable_video(1);
    EXPECT_EQ(video->sending_video, 1);
    EXPECT_EQ(video->previewing, 1);
    std::string status = testing::internal::GetCapturedStderr();
    EXPECT_NE(status.find("Muting outgoing video. Press mute to resume"), std::string::npos);
    EXPECT_NE(status.find("Outgoing video resumed"), std::string::npos);
    ASSERT_EQ(client->sent.size(), 2u);
    for (const auto& s : client->sent) {
        EXPECT_EQ(s.type, M_DATA);
        EXPECT_EQ(s.app, "Lumeno Video");
        // These two have no single addressee, unlike the message to one user further down.
        EXPECT_EQ(s.to, "");
    }
    EXPECT_EQ(client->sent[0].vctl, CTL_VIDEO_MUTED);
    EXPECT_EQ(client->sent[1].vctl, CTL_VIDEO_RESUMED);

    // One user only.
    video->send_message("bob", "beta", CTL_SNAPPED_YOU);
    ASSERT_EQ(client->sent.size(), 3u);
    // User and host, given as separate arguments, arrive joined by an @.
    EXPECT_EQ(client->sent[2].to, "bob@beta");
    EXPECT_EQ(client->sent[2].vctl, CTL_SNAPPED_YOU);
}

TEST_F(ControlCodes, SwitchesFollowTheBoardAndTheConference)
{
    // Without a board that can send, even being in conference and asking for each switch
    // explicitly leaves all three off.
    video->can_send = 0;
    video->set_preview_enabled(1);
    video->set_previewing(1);
    client->c_me->u_status = U_CONFER;
    video->set_sending_video(1);
    EXPECT_EQ(video->preview_enabled, 0);
    EXPECT_EQ(video->previewing, 0);
    EXPECT_EQ(video->sending_video, 0);
    video->enable_video(0);  // a receive-only instance has no video to mute
    EXPECT_TRUE(client->sent.empty());

    video->can_send = 1;
    // Now the board can send, but joining is not yet conferring, so the switch stays off until the
    // status is U_CONFER.
    client->c_me->u_status = U_JOIN;
    video->set_sending_video(1);
    EXPECT_EQ(video->sending_video, 0);
    client->c_me->u_status = U_CONFER;
    video->set_sending_video(1);
    EXPECT_EQ(video->sending_video, 1);
}

// Audio on and off switch local state: only the own user's programs may
// ask for it. Other codes go to the sender's window object.
TEST_F(ControlCodes, AudioSwitchesOnlyFromTheOwnUser)
{
    client->c_me->u_status = U_CONFER;
    ConfUser* bob = new ConfUser(client, "bob@beta", "Bob");
    client->usrlist.append(bob);
    // The caller owns the message and deletes it after handle_conf_data returns.
    auto code_msg = [](int code) {
        Msg* m = new Msg(M_DATA);
        m->add(AT_VCTLMSG, AT_INTEGER, code, 0);
        return m;
    };
    testing::internal::CaptureStderr();
    // Besides the two audio codes, 0 and 15 check that other values from a peer send nothing
    // either.
    for (int code : {int(CTL_AUDIO_OFF), int(CTL_AUDIO_ON), 0, 15}) {
        Msg* m = code_msg(code);
        video->handle_conf_data(bob, m);
        delete m;
    }
    EXPECT_TRUE(client->sent.empty()) << "a peer switched the local audio";
    Msg* off = code_msg(CTL_AUDIO_OFF);
    video->handle_conf_data(client->c_me, off);
    delete off;
    std::string status = testing::internal::GetCapturedStderr();
    ASSERT_EQ(client->sent.size(), 1u);
    // The request to switch off leads to exactly one message, which announces the mute instead of
    // repeating the request's code.
    EXPECT_EQ(client->sent[0].vctl, CTL_AUDIO_MUTED);
    EXPECT_NE(status.find("Muting outgoing audio. Press mute to resume"), std::string::npos);
}

}  // namespace
