// scripts/demo without a display: rpcbind, the registry and two managers
// come up, two participants register and form one unicast conference,
// a screenshot of the private server is written, and nothing of the
// demo's own is left running. A conference participant of the process
// tests stands in for lumenovid and reports how it was started.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/Process.h"
#include "tests/harness/ScratchHome.h"

namespace {

std::string read_all(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Demo, HeadlessRunFormsTheConferenceAndWritesAScreenshot)
{
    if (access("/usr/bin/xwd", X_OK) != 0 || access("/usr/bin/pnmtopng", X_OK) != 0)
        GTEST_SKIP() << "xwd or netpbm is not installed (scripts/setup installs them)";
    harness::ScratchHome scratch;
    const std::string dir = scratch.path();
    const std::string bin = harness::bin_dir();
    // Each stand-in writes its arguments, camera, instance and settings
    // file, then serves as a participant until its manager goes.
    const std::string standin = dir + "/standin";
    std::ofstream(standin) << "#!/bin/sh\n"
                              "out=" << dir << "/started.$LUMENO_UID\n"
                              "echo $$ >\"$out.pid\"\n"
                              "printf '%s\\n' \"$@\" >\"$out\"\n"
                              "echo \"VGRBDEV=$VGRBDEV\" >>\"$out\"\n"
                              "cat \"$(cut -d: -f6 \"$LUMENOVID_PASSWD\")/.lumeno-defaults\" >>\"$out\"\n"
                              "exec " << bin << "/conf_peer 60\n";
    chmod(standin.c_str(), 0755);
    const int uid = 30000 + static_cast<int>(getpid() % 9000) * 2;
    const std::string shot = dir + "/shot.png";

    harness::Result r = harness::run(
        {LUMENOVID_SOURCE_DIR "/scripts/demo"},
        {"LUMENOVID_DEMO_BIN=" + bin, "LUMENOVID_DEMO_PEER=" + standin,
         "LUMENOVID_DEMO_SHOT=" + shot, "LUMENOVID_DEMO_WAIT=1",
         "LUMENOVID_DEMO_UID=" + std::to_string(uid), "LUMENO_LOGIN=same"},
        90000);
    ASSERT_TRUE(r.finished) << r.out << r.err;
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;

    // Both instances joined, under keys of their own.
    const std::string formed = "conference formed:";
    size_t at = r.out.find(formed);
    ASSERT_NE(at, std::string::npos) << r.out;
    std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    for (int u : {uid, uid + 1}) {
        EXPECT_NE(line.find("." + std::to_string(u) + "@127.0.0.1"), std::string::npos) << line;
    }
    EXPECT_NE(r.out.find("screenshot: " + shot), std::string::npos) << r.out;

    // One NTSC camera (port 1), one PAL (port 2), both synthetic, each
    // with its windows in a corner of its own.
    struct Want {
        int uid;
        const char* port;
        const char* y;
    };
    for (const Want& w : {Want{uid, "Port1", "LumenoVideo.y: 0"},
                          Want{uid + 1, "Port2", "LumenoVideo.y: 500"}}) {
        std::string s = read_all(dir + "/started." + std::to_string(w.uid));
        EXPECT_NE(s.find("VGRBDEV=synthetic"), std::string::npos) << s;
        EXPECT_NE(s.find(std::string("LumenoVideo.InputSource: ") + w.port), std::string::npos)
            << s;
        EXPECT_NE(s.find(std::string("-xrm\n") + w.y + "\n"), std::string::npos) << s;
    }

    // A PNG of the whole private screen.
    harness::Result png = harness::run({"/usr/bin/pngtopnm", shot}, {});
    ASSERT_EQ(0, png.exit_code) << png.err;
    std::istringstream header(png.out);
    std::string magic;
    int width = 0, height = 0;
    header >> magic >> width >> height;
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 1024);

    // The managers went, and the participants with them.
    for (int u : {uid, uid + 1}) {
        harness::Result list = harness::run({bin + "/lumeno", "list"},
                                            {"LUMENO_UID=" + std::to_string(u)}, 5000);
        EXPECT_NE(0, list.exit_code) << list.out;
    }
    for (int u : {uid, uid + 1}) {
        pid_t pid = std::atoi(read_all(dir + "/started." + std::to_string(u) + ".pid").c_str());
        ASSERT_GT(pid, 0);
        std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
        size_t paren = stat.rfind(')');
        bool alive = paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
        EXPECT_FALSE(alive) << "participant " << u << " still runs";
    }
}

}  // namespace
