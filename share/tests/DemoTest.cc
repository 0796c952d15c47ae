// scripts/demo: rpcbind, the registry and two managers come up, two
// participants register and form one unicast conference. Without a
// display a screenshot of the private server is written; on a display the
// demo lasts until both participants end. Either way each participant's
// audio window comes up beside its other windows. Nothing of the demo's own is
// left running. A conference participant of the process tests stands in
// for lumenovid and reports how it was started; the audio programs are
// the real ones.

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/Process.h"
#include "tests/harness/ScratchHome.h"
#include "tests/harness/TopWindows.h"
#include "tests/harness/Xvfb.h"

namespace {

std::string read_all(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Demo : public ::testing::Test {
protected:
    // The demo's environment, with stand-ins that serve for seconds;
    // env is added.
    std::vector<std::string> demo_env(int seconds, const std::vector<std::string>& env)
    {
        // Each stand-in writes its pid, arguments, camera and settings
        // file, then serves as a participant.
        std::ofstream(standin)
            << "#!/bin/sh\n"
               "out="
            << dir
            << "/started.$LUMENO_UID\n"
               "echo $$ >\"$out.pid\"\n"
               "printf '%s\\n' \"$@\" >\"$out\"\n"
               "echo \"VGRBDEV=$VGRBDEV\" >>\"$out\"\n"
               "cat \"$(cut -d: -f6 \"$LUMENOVID_PASSWD\")/.lumeno-defaults\" >>\"$out\"\n"
               "exec "
            << bin << "/conf_peer " << seconds << "\n";
        chmod(standin.c_str(), 0755);
        std::vector<std::string> all = {"LUMENOVID_DEMO_BIN=" + bin,
                                        "LUMENOVID_DEMO_PEER=" + standin,
                                        "LUMENOVID_DEMO_SHOT=" + shot,
                                        "LUMENOVID_DEMO_WAIT=1",
                                        "LUMENOVID_DEMO_UID=" + std::to_string(uid),
                                        "LUMENO_LOGIN=same"};
        all.insert(all.end(), env.begin(), env.end());
        return all;
    }
    harness::Result run_demo(int seconds, const std::vector<std::string>& env)
    {
        return harness::run({LUMENOVID_SOURCE_DIR "/scripts/demo"}, demo_env(seconds, env), 90000);
    }

    // Both instances joined under keys of their own, with one NTSC camera
    // (port 1) and one PAL (port 2), both synthetic, each participant's
    // windows in a corner of their own.
    void expect_conference(const harness::Result& r)
    {
        const std::string formed = "conference formed:";
        size_t at = r.out.find(formed);
        ASSERT_NE(at, std::string::npos) << r.out;
        std::string line = r.out.substr(at, r.out.find('\n', at) - at);
        for (int u : {uid, uid + 1}) {
            EXPECT_NE(line.find("." + std::to_string(u) + "@127.0.0.1"), std::string::npos) << line;
        }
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
        // The audio programs are the real ones: each tone reached the other.
        for (const char* heard :
             {"ntsc hears the 660 Hz tone of pal", "pal hears the 440 Hz tone of ntsc"})
            EXPECT_NE(r.out.find(heard), std::string::npos) << r.out;
    }

    // The managers went, and the participants with them.
    void expect_nothing_left()
    {
        for (int u : {uid, uid + 1}) {
            harness::Result list =
                harness::run({bin + "/lumeno", "list"}, {"LUMENO_UID=" + std::to_string(u)}, 5000);
            EXPECT_NE(0, list.exit_code) << list.out;
            std::string pid = read_all(dir + "/started." + std::to_string(u) + ".pid");
            ASSERT_GT(std::atoi(pid.c_str()), 0);
            std::string stat =
                read_all("/proc/" + std::to_string(std::atoi(pid.c_str())) + "/stat");
            size_t paren = stat.rfind(')');
            bool alive =
                paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
            EXPECT_FALSE(alive) << "participant " << u << " still runs";
        }
    }

    harness::ScratchHome scratch;
    const std::string dir = scratch.path();
    const std::string bin = harness::bin_dir();
    const std::string standin = dir + "/standin";
    const std::string shot = dir + "/shot.png";
    // Two instance numbers of this test program's own.
    const int uid = 30000 + static_cast<int>(getpid() % 9000) * 2;
};

TEST_F(Demo, HeadlessRunFormsTheConferenceAndWritesAScreenshot)
{
    if (access("/usr/bin/xwd", X_OK) != 0 || access("/usr/bin/pnmtopng", X_OK) != 0)
        GTEST_SKIP() << "xwd or netpbm is not installed (scripts/setup installs them)";
    harness::Result r = run_demo(60, {});
    ASSERT_TRUE(r.finished) << r.out << r.err;
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    expect_conference(r);
    EXPECT_NE(r.out.find("screenshot: " + shot), std::string::npos) << r.out;

    // A PNG of the whole private screen.
    harness::Result png = harness::run({"/usr/bin/pngtopnm", shot}, {});
    ASSERT_EQ(0, png.exit_code) << png.err;
    std::istringstream header(png.out);
    std::string magic;
    int width = 0, height = 0;
    header >> magic >> width >> height;
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 1024);
    expect_nothing_left();
}

// Each participant's audio window comes up in that participant's corner,
// below its manager's window and covering none.
TEST_F(Demo, OnADisplayLastsUntilBothParticipantsEndWithTheirAudioWindows)
{
    harness::XvfbOptions screen;
    screen.width = 1280;
    screen.height = 1024;
    harness::Xvfb x(screen);
    ASSERT_TRUE(x.ok()) << x.error();
    const int seconds = 4;
    auto start = std::chrono::steady_clock::now();
    harness::Process demo({LUMENOVID_SOURCE_DIR "/scripts/demo"},
                          demo_env(seconds, {"DISPLAY=" + x.display_name()}));
    // Until both managers' windows are up as well, or the demo is over.
    std::vector<harness::TopWindow> audio, others;
    while (demo.running() && (audio.size() < 2 || others.size() < 2)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::vector<harness::TopWindow> a, o;
        for (const harness::TopWindow& w : harness::top_windows(x.display_name()))
            if (w.width > 1)
                (w.cls == "LumenoAudio" ? a : o).push_back(w);
        if (a.size() + o.size() >= audio.size() + others.size()) {
            audio = a;
            others = o;
        }
    }
    ASSERT_TRUE(demo.wait_exit(90000));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    harness::Result r{true, demo.exited(), demo.exit_code(), demo.out(), demo.err()};
    ASSERT_EQ(2u, audio.size()) << r.out;
    for (int i : {0, 1}) {
        const std::string title = "Lumeno Audio: " + std::string(getpwuid(geteuid())->pw_name) +
                                  "." + std::to_string(uid + i);
        const harness::TopWindow& a = audio[audio[0].title == title ? 0 : 1];
        EXPECT_EQ(title, a.title);
        // In its participant's row, as the video windows are.
        EXPECT_TRUE(a.y >= i * 500 && a.y + a.height <= i * 500 + 500) << title << " at " << a.y;
        for (const harness::TopWindow& o : others)
            EXPECT_FALSE(harness::overlap(a, o)) << title << " covers " << o.title;
    }
    EXPECT_FALSE(harness::overlap(audio[0], audio[1]));
    ASSERT_TRUE(r.finished) << r.out << r.err;
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    expect_conference(r);
    EXPECT_NE(r.out.find("close both windows to end"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("screenshot"), std::string::npos) << r.out;
    EXPECT_GE(took, seconds - 1.0);
    expect_nothing_left();
}

// A host without a working rpcbind (as without Debian's netbase, where it
// binds no port): the demo fails saying why, in its log folder too, and
// what it started is gone. In a network namespace of the test's own, so
// that no rpcbind answers; the stand-in daemonizes unless told -f, as
// rpcbind does.
TEST_F(Demo, AFailedStartSaysWhyAndLeavesNothingRunning)
{
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "needs root and unshare";
    std::string fake = dir + "/bin";
    mkdir(fake.c_str(), 0755);
    for (const char* p : {"lumeno", "Zuvazove_voz", "lumenoaud"})
        ASSERT_EQ(0, symlink((bin + "/" + p).c_str(), (fake + "/" + p).c_str()));
    std::string pidfile = dir + "/rpcbind.pid";
    std::ofstream(fake + "/rpcbind") << "#!/bin/sh\n"
                                        "echo 'rpcbind: cannot bind: no port for sunrpc' >&2\n"
                                        "case \" $* \" in *' -f '*) echo $$ >"
                                     << pidfile
                                     << "; exec sleep 600 ;; esac\n"
                                        "sleep 600 </dev/null >/dev/null 2>&1 &\n"
                                        "echo $! >"
                                     << pidfile << "\n";
    chmod((fake + "/rpcbind").c_str(), 0755);

    harness::Result r =
        harness::run({"/usr/bin/unshare", "-n", LUMENOVID_SOURCE_DIR "/scripts/demo"},
                     {"LUMENOVID_DEMO_BIN=" + fake, "LUMENOVID_DEMO_PEER=" + bin + "/conf_peer",
                      "LUMENOVID_DEMO_UID=" + std::to_string(uid)},
                     60000);
    ASSERT_TRUE(r.finished) << r.out << r.err;
    EXPECT_EQ(1, r.exit_code) << r.out << r.err;
    const std::string why = "rpcbind does not answer: rpcbind: cannot bind: no port for sunrpc";
    EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
    size_t at = r.err.find("logs in ");
    ASSERT_NE(at, std::string::npos) << r.err;
    std::string logs = r.err.substr(at + 8, r.err.find('\n', at) - at - 8);
    EXPECT_NE(read_all(logs + "/demo.log").find(why), std::string::npos) << logs;
    harness::run({"/bin/rm", "-rf", logs}, {});

    int pid = std::atoi(read_all(pidfile).c_str());
    ASSERT_GT(pid, 0);
    // The demo has ended it, so it is gone or, not yet collected, a zombie.
    std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    bool alive = paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
    EXPECT_FALSE(alive) << "the rpcbind the demo started still runs";
    if (alive)
        kill(pid, SIGKILL);
}

}  // namespace
