/*
 * Covers the restart command, both as a pure rewrite of an argument list and as the WM_COMMAND
 * property on a real window, and the request for no resize decoration. The window tests change a
 * property through the code under test and read it back with xprop, a separate client.
 */
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/WMHints.h"
#include "tests/harness/Process.h"
#include "tests/harness/XtApp.h"
#include "tests/harness/Xvfb.h"

namespace {

using Args = std::vector<std::string>;

TEST(RestartCommand, Rewrite)
{
    // The program's directory is replaced by the given home plus bin, and its base name is kept.
    // Each -confmgr is dropped, even when repeated, and an empty list stays empty.
    struct Case {
        Args in;
        Args want;
    } cases[] = {
        {{"bin/lumenovid", "-confmgr", "-recvonly"}, {"/opt/lumeno/bin/lumenovid", "-recvonly"}},
        {{"lumenovid"}, {"/opt/lumeno/bin/lumenovid"}},
        {{"/usr/local/bin/lumenovid", "-recvonly", "-confmgr", "-confmgr"},
         {"/opt/lumeno/bin/lumenovid", "-recvonly"}},
        {{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(restart_command(c.in, "/opt/lumeno"), c.want);
}

// The server is an ordinary member, so each test starts its own and finds no properties from
// another.
class WMHints : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.ok()) << server.error();
        x = new harness::XtApp(server.display_name());
        ASSERT_TRUE(x->ok());
        shell = x->shell(100, 100);
        XtRealizeWidget(shell);
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so the variable must not leak into the
        // next test.
        unsetenv("LUMENOHOME");
        XtDestroyWidget(shell);
        delete x;
    }
    std::string xprop(const char* prop)
    {
        // Requests may still wait in this client's buffer; the sync makes the server handle them
        // before xprop looks.
        XSync(x->display, False);
        harness::Result r =
            harness::run({"/usr/bin/xprop", "-id", std::to_string(XtWindow(shell)), prop},
                         {"DISPLAY=" + server.display_name()});
        return r.out;
    }
    harness::Xvfb server;
    harness::XtApp* x = nullptr;
    Widget shell = nullptr;
};

TEST_F(WMHints, RestartCommandReadsBackRewritten)
{
    char a0[] = "bin/lumenovid", a1[] = "-confmgr", a2[] = "-recvonly";
    char* argv[] = {a0, a1, a2};
    XSetCommand(x->display, XtWindow(shell), argv, 3);

    // Without the variable the command stays as it is.
    unsetenv("LUMENOHOME");
    SetWMCommand(shell);
    EXPECT_EQ(xprop("WM_COMMAND"),
              "WM_COMMAND(STRING) = { \"bin/lumenovid\", \"-confmgr\", \"-recvonly\" }\n");

    setenv("LUMENOHOME", "/opt/lumeno", 1);
    SetWMCommand(shell);
    EXPECT_EQ(xprop("WM_COMMAND"),
              "WM_COMMAND(STRING) = { \"/opt/lumeno/bin/lumenovid\", \"-recvonly\" }\n");
}

TEST_F(WMHints, MissingCommandIsLeftAlone)
{
    setenv("LUMENOHOME", "/opt/lumeno", 1);
    // No command was stored on this window, and the call must not create one even though the
    // variable is set.
    SetWMCommand(shell);
    EXPECT_EQ(xprop("WM_COMMAND"), "WM_COMMAND:  not found.\n");
}

TEST_F(WMHints, NoResizeDecoration)
{
    setNoWindowResize(shell);
    EXPECT_EQ(xprop("_OL_DECOR_DEL"), "_OL_DECOR_DEL(ATOM) = _OL_DECOR_RESIZE\n");
}

}  // namespace
