/*
 * Builds Video objects inside the test process, against a test X server, and checks their
 * start-up: options, the exported DISPLAY, the resource database, messages and the refusal of a
 * participant. The fixture prepares a writable, null-ended argv, and the Video constructor takes
 * the toolkit's options out of it and lowers argc. Tests then read the object's fields, query the
 * X resource database or capture standard error, where messages go while no window exists.
 * Environment variables are shared by the whole process, so the fixture clears DISPLAY before each
 * test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <X11/Shell.h>
#include <X11/Xresource.h>

#include "app/VConfClient.h"
#include "app/Video.h"
#include "conf/ConfUser.h"
#include "conf/Msg.h"
#include "conf/Prog.h"
#include "desktop/AppResource.h"
#include "tests/harness/ScratchHome.h"
#include "tests/harness/XvfbTest.h"

namespace {

class VideoObject : public harness::XvfbTest {
protected:
    void SetUp() override
    {
        XvfbTest::SetUp();
        // With DISPLAY gone, a value found later can only be the one Video exported.
        unsetenv("DISPLAY");
        args = {"lumenovid", "-display", server().display_name(), "-recvonly"};
        // argv points into the strings of args, so args must not grow afterwards without argv
        // being rebuilt.
        for (auto& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        argc = static_cast<int>(args.size());
    }
    std::vector<std::string> args;
    std::vector<char*> argv;
    int argc = 0;
};

TEST_F(VideoObject, ConstructionOpensTheDisplayAndExportsIt)
{
    Video v(argc, argv.data());
    ASSERT_NE(v.display, nullptr);
    // The toolkit took its own option away; ours remained and was read.
    EXPECT_EQ(argc, 2);
    EXPECT_EQ(v.can_send, 0);
    EXPECT_EQ(v.can_receive, 1);
    EXPECT_STREQ(v.name, "lumenovid");
    ASSERT_NE(getenv("DISPLAY"), nullptr);
    EXPECT_EQ(std::string(getenv("DISPLAY")), server().display_name());
}

// Resources in the user's settings file reach the windows, as the comment
// address does; the command line still wins.
TEST_F(VideoObject, TheUsersSettingsFileGivesResourcesTheCommandLineKeeps)
{
    harness::ScratchHome home;
    setenv("LUMENOVID_PASSWD", home.passwd_file().c_str(), 1);
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before Video reads it.
    std::ofstream(home.path() + "/.lumeno-defaults")
        << "LumenoVideo.commentAddress: team@lumeno.test\nLumenoVideo.commentMailer: mine\n";
    args.insert(args.end(), {"-xrm", "LumenoVideo.commentMailer: given"});
    // Growing args may have moved its strings, so the old pointers are dropped and collected
    // again.
    argv.clear();
    for (auto& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    argc = static_cast<int>(args.size());
    Video v(argc, argv.data());
    v.load_properties();
    unsetenv("LUMENOVID_PASSWD");
    Widget top = XtVaAppCreateShell("lumenovid", "LumenoVideo", applicationShellWidgetClass,
                                    v.display, nullptr);
    EXPECT_EQ(app_resource(top, "commentAddress", "CommentAddress", ""), "team@lumeno.test");
    // Both sources set commentMailer; the -xrm value must survive the later load of the file.
    EXPECT_EQ(app_resource(top, "commentMailer", "CommentMailer", ""), "given");
    XtDestroyWidget(top);
}

TEST_F(VideoObject, FallbackResourcesAreInTheDatabase)
{
    Video v(argc, argv.data());
    XrmDatabase db = XtScreenDatabase(DefaultScreenOfDisplay(v.display));
    auto lookup = [&](const char* name, const char* cls) -> std::string {
        char* type = nullptr;
        XrmValue value;
        if (!XrmGetResource(db, name, cls, &type, &value))
            return "(none)";
        return value.addr;
    };
    EXPECT_EQ(lookup("lumenovid.top.remoteWin.x", "LumenoVideo.Shell.Dialog.X"), "335");
    EXPECT_EQ(lookup("lumenovid.x", "LumenoVideo.X"), "0");
    EXPECT_EQ(lookup("lumenovid.form.background", "LumenoVideo.Form.Background"), "#6799ab");
    EXPECT_EQ(lookup("lumenovid.applicationWindow.b.background", "LumenoVideo.F.B.Background"),
              "#669796");
    std::string text = lookup("lumenovid.f.text.translations", "LumenoVideo.F.XmText.Translations");
    EXPECT_NE(text.find("Ctrl<Key>n: next-line()"), std::string::npos) << text;
    std::string field =
        lookup("lumenovid.f.field.translations", "LumenoVideo.F.XmTextField.Translations");
    EXPECT_NE(field.find("Ctrl<Key>k: delete-to-end-of-line()"), std::string::npos) << field;
    // A one-line field has no next line to go to, so that binding must stay out of it.
    EXPECT_EQ(field.find("next-line"), std::string::npos) << field;
}

TEST_F(VideoObject, MessagesGoToStandardErrorBeforeWindowsExist)
{
    Video v(argc, argv.data());
    testing::internal::CaptureStderr();
    v.message(APP_STATUS, "status line", 3);
    v.message(APP_ERROR, "an error", 0);
    // 7 is no kind that message() prints, so it must leave no trace in the captured text.
    v.message(static_cast<APP_MESSAGE>(7), "ignored", 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Lumeno Video: status line\nLumeno Video: an error\n");
    // The fatal message ends the process, so gtest runs it in a child. The %s and %n must come out
    // as they are: text used as a format would read absent arguments.
    EXPECT_EXIT(v.message(APP_FATAL, "fatal %s %n", 0), testing::ExitedWithCode(1),
                "Lumeno Video: fatal %s %n");
}

// A participant outside the permitted domains is refused, and the alert
// names its host, where the administrator's text says the domain of.
TEST_F(VideoObject, ADomainRefusalNamesTheParticipantsHost)
{
    harness::ScratchHome home;
    std::string site = home.path() + "/lumeno-defaults";
    std::ofstream(site) << "LumenoVideo.DomainBases: none\n";
    Video v(argc, argv.data());
    Prog prog("Lumeno Video", "2.0", 2, "lumenovid", 1);
    VConfClient* client = new VConfClient(&prog, &v);
    v.conf_client = client;
    ASSERT_EQ(client->resource(site.c_str()), 0);
    ConfUser* bob = new ConfUser(client, "bob@bob.far.example", "Bob");
    client->usrlist.append(bob);
    Msg added(M_ADDUSER);
    testing::internal::CaptureStderr();
    client->ctl_dispatch(CE_USER_ADDED, bob, &added);
    std::string err = testing::internal::GetCapturedStderr();
    // The host is all that follows the @, so the text names bob.far.example, not far.example.
    EXPECT_NE(err.find("Your System Administrator has restricted any\nVideo Conferencing to the "
                       "domain of bob.far.example\nor to use IP addressing directly.  Unable "
                       "to\nconnect to Bob."),
              std::string::npos)
        << err;
    EXPECT_EQ(client->usrlist.head, nullptr) << "refused, not kept";
    // Cleared before the client is deleted, so that v, destroyed later, holds no pointer to freed
    // memory.
    v.conf_client = nullptr;
    delete client;
}

}  // namespace
