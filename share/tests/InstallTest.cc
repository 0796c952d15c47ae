// The installed tree: installs the build into a scratch prefix and checks
// that each file lies where the programs look for it, that the launcher
// hands the toolkit the installed app-defaults, that those equal the
// built-in fallback resources, and that the manual page renders and
// covers what the program reads; and that the installed program, started
// from there, finds its help file and its site file.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "conf/tests/Services.h"
#include "tests/harness/Process.h"
#include "tests/harness/ScratchHome.h"
#include "tests/harness/Xvfb.h"
#include "util/Path.h"
#include "util/Resource.h"

namespace {

const std::string kSource = LUMENOVID_SOURCE_DIR;
const char kPrefix[] = "/opt/lumeno";

std::string read_all(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool is_file(const std::string& path, mode_t mask)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && util::mode_fits(st.st_mode, mask);
}

// One installation per test program; installing copies every program.
class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        scratch_ = new harness::ScratchHome();
        dest_ = scratch_->path() + "/dest";
        harness::Result r =
            harness::run({LUMENOVID_CMAKE, "--install", LUMENOVID_BUILD_DIR, "--prefix", kPrefix},
                         {"DESTDIR=" + dest_}, 60000);
        log_ = r.out + r.err;
        installed_ = r.finished && r.exited && r.exit_code == 0;
    }
    static void TearDownTestSuite()
    {
        delete scratch_;
        scratch_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(installed_) << log_; }

    static std::string prefix() { return dest_ + kPrefix; }
    static std::string progdir() { return prefix() + "/bin/" + LUMENOVID_PROGRAM_SUBDIR; }

    inline static harness::ScratchHome* scratch_ = nullptr;
    inline static std::string dest_;
    inline static std::string log_;
    inline static bool installed_ = false;
};

// What a program started as argv0 finds, by the rules it follows: its
// own path through the program search (links resolved), the site file at
// "../../share/lumeno-defaults" from there, the help file beside it.
struct Found {
    std::string program;
    std::string site_file;
    std::string help_file;
};

Found resolve(const std::string& argv0)
{
    char path[4096];
    std::snprintf(path, sizeof path, "%s", argv0.c_str());
    char found[4096];
    int r = util::which(path, util::kExecFile, found, sizeof found);
    Found f;
    if (r < 0)
        return f;
    if (r == 0) {
        // A name with a slash counts as it stands; follow its links as the
        // program's own path from /proc would.
        struct stat st;
        if (util::pstat(path, sizeof path, &st) < 0)
            return f;
        std::snprintf(found, sizeof found, "%s", path);
    }
    f.program = found;
    char buf[4096];
    std::snprintf(buf, sizeof buf, "%s", found);
    if (util::modbasename(buf, sizeof buf, "../../share/lumeno-defaults"))
        f.site_file = buf;
    std::snprintf(buf, sizeof buf, "%s", found);
    if (util::modbasename(buf, sizeof buf, "lumeno20.hlp"))
        f.help_file = buf;
    return f;
}

TEST_F(Installed, EveryWayOfStartingAProgramFindsTheSiteAndHelpFiles)
{
    // The launcher execs the program by its full path; the links in bin/
    // lead into the program directory; the manager and the registry are
    // started by name along the PATH the program extended with its own
    // directory.
    const std::string real = progdir() + "/lumenovid";
    std::vector<std::string> argv0s = {real};
    for (const char* p : {"lumeno", "Zuvazove_voz", "hyperhelp", "cellb"})
        argv0s.push_back(prefix() + "/bin/" + p);
    for (const std::string& a : argv0s) {
        Found f = resolve(a);
        ASSERT_FALSE(f.program.empty()) << a;
        EXPECT_EQ(f.program.substr(0, progdir().size() + 1), progdir() + "/") << a;
        EXPECT_TRUE(is_file(f.site_file, util::kReadFile)) << a << " looks at " << f.site_file;
        EXPECT_TRUE(is_file(f.help_file, util::kReadFile)) << a << " looks at " << f.help_file;
    }

    setenv("LV_TEST_PATH", progdir().c_str(), 1);
    char found[4096];
    for (const char* p : {"lumeno", "Zuvazove_voz", "hyperhelp"}) {
        EXPECT_EQ(1, util::find_in_path("LV_TEST_PATH", p, util::kExecFile, found, sizeof found))
            << p;
    }
    EXPECT_EQ(read_all(resolve(real).help_file), read_all(kSource + "/hyperhelp/lumeno20.hlp"));
}

TEST_F(Installed, SiteFileSetsNothingUntilAnExampleIsUncommented)
{
    const std::string site = prefix() + "/share/lumeno-defaults";
    Resource as_installed;
    ASSERT_EQ(0, as_installed.load(site.c_str()));
    const std::vector<std::string> keys = {"LumenoVideo.MaxProc", "LumenoVideo.DomainBases",
                                           "LumenoVideo.ExceptDomains", "LumenoVideo.Port"};
    for (const std::string& k : keys)
        EXPECT_STREQ(as_installed.find(k.c_str(), "unset"), "unset") << k;

    // Each documented example, once its comment mark goes, is a setting
    // the program reads under exactly that key.
    std::string text = read_all(site);
    for (const std::string& k : keys) {
        std::string edited = text;
        size_t at = edited.find("!" + k + ":");
        ASSERT_NE(at, std::string::npos) << k;
        edited.erase(at, 1);
        std::string path = scratch_->path() + "/site";
        std::ofstream(path) << edited;
        Resource r;
        ASSERT_EQ(0, r.load(path.c_str()));
        EXPECT_STRNE(r.find(k.c_str(), "unset"), "unset") << k;
        for (const std::string& other : keys) {
            if (other != k) {
                EXPECT_STREQ(r.find(other.c_str(), "unset"), "unset") << k << " set " << other;
            }
        }
    }
}

// Resources of a database as "binding name: value" lines, sorted.
Bool collect(XrmDatabase*, XrmBindingList bindings, XrmQuarkList quarks, XrmRepresentation*,
             XrmValue* value, XPointer closure)
{
    std::string line;
    for (int i = 0; quarks[i] != NULLQUARK; ++i) {
        line += bindings[i] == XrmBindLoosely ? "*" : (i ? "." : "");
        line += XrmQuarkToString(quarks[i]);
    }
    line += ": " + std::string(static_cast<const char*>(value->addr), value->size);
    reinterpret_cast<std::vector<std::string>*>(closure)->push_back(line);
    return False;
}

std::vector<std::string> lines_of(XrmDatabase db)
{
    std::vector<std::string> out;
    XrmQuark empty[] = {NULLQUARK};
    XrmEnumerateDatabase(db, empty, empty, XrmEnumAllLevels, collect,
                         reinterpret_cast<XPointer>(&out));
    std::sort(out.begin(), out.end());
    return out;
}

// The program's built-in fallback resources, read from its source: one
// entry per const_cast, its adjacent literals joined.
std::vector<std::string> fallback_entries()
{
    std::string src = read_all(kSource + "/app/Video.cc");
    size_t begin = src.find("fallback_resources[] = {");
    size_t end = src.find("nullptr,\n};", begin);
    if (begin == std::string::npos || end == std::string::npos)
        return {};
    std::string block = src.substr(begin, end - begin);
    std::vector<std::string> entries;
    const std::string mark = "const_cast<char*>(";
    for (size_t at = block.find(mark); at != std::string::npos;) {
        size_t next = block.find(mark, at + 1);
        std::string chunk = block.substr(at, next == std::string::npos ? next : next - at);
        std::string entry;
        // Every string literal of the chunk, escapes undone.
        for (size_t k = 0; k < chunk.size(); ++k) {
            if (chunk[k] != '"')
                continue;
            for (++k; k < chunk.size() && chunk[k] != '"'; ++k) {
                if (chunk[k] == '\\' && k + 1 < chunk.size())
                    ++k;
                entry += chunk[k];
            }
        }
        entries.push_back(entry);
        at = next;
    }
    return entries;
}

TEST_F(Installed, AppDefaultsEqualTheBuiltInFallbackResources)
{
    // Found, the file replaces the fallbacks entirely: a line missing or
    // different would change the program only where it is installed.
    std::vector<std::string> entries = fallback_entries();
    ASSERT_GE(entries.size(), 10u);
    XrmInitialize();
    XrmDatabase built_in = nullptr;
    for (const std::string& e : entries)
        XrmPutLineResource(&built_in, e.c_str());
    std::string file = prefix() + "/share/X11/app-defaults/LumenoVideo";
    XrmDatabase installed = XrmGetFileDatabase(file.c_str());
    ASSERT_NE(installed, nullptr) << file;
    EXPECT_EQ(lines_of(installed), lines_of(built_in));
    XrmDestroyDatabase(installed);
    XrmDestroyDatabase(built_in);
}

TEST_F(Installed, LauncherStartsTheProgramWithTheInstalledAppDefaults)
{
    harness::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    const std::string launcher = prefix() + "/bin/lumenovid";
    harness::Result v = harness::run({launcher, "-v"}, {"DISPLAY=" + x.display_name()});
    EXPECT_EQ(0, v.exit_code) << v.err;
    EXPECT_EQ(v.out, "Lumeno Video 2.0.1 patch level 22 - built 94/06/17\n");

    // What the program is given: a stand-in in its place reports it.
    const std::string program = progdir() + "/lumenovid";
    ASSERT_EQ(0, rename(program.c_str(), (program + ".real").c_str()));
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$XFILESEARCHPATH\" \"$@\"\n";
    chmod(program.c_str(), 0755);
    harness::Result r = harness::run({launcher, "-recvonly", "a b"}, {"XFILESEARCHPATH"});
    std::remove(program.c_str());
    ASSERT_EQ(0, rename((program + ".real").c_str(), program.c_str()));
    ASSERT_EQ(0, r.exit_code) << r.err;
    std::istringstream lines(r.out);
    std::string search, a1, a2;
    std::getline(lines, search);
    std::getline(lines, a1);
    std::getline(lines, a2);
    EXPECT_EQ(a1, "-recvonly");
    EXPECT_EQ(a2, "a b");
    // /etc/X11 stays ahead, so an administrator's copy wins.
    EXPECT_LT(search.find("/etc/X11/%T/%N"), search.find(prefix()));

    // The toolkit, given that path, reads the installed file.
    harness::Result res = harness::run({"/usr/bin/appres", "LumenoVideo", "lumenovid"},
                                       {"DISPLAY=" + x.display_name(), "XFILESEARCHPATH=" + search,
                                        "XENVIRONMENT=/dev/null", "HOME=" + scratch_->path()});
    ASSERT_EQ(0, res.exit_code) << res.err;
    EXPECT_NE(res.out.find("*background:\t#6799ab"), std::string::npos) << res.out;
    EXPECT_NE(res.out.find("remoteWin.x:\t335"), std::string::npos) << res.out;
}

// A UDP port free at the moment of asking.
int free_udp_port()
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t len = sizeof a;
    int port = -1;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

// The local UDP ports of a process's sockets.
std::set<int> udp_ports_of(pid_t pid)
{
    std::set<std::string> inodes;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* d = opendir(fds.c_str())) {
        while (dirent* e = readdir(d)) {
            char target[256];
            ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
            if (n > 8 && std::string(target, 8) == "socket:[")
                inodes.insert(std::string(target + 8, n - 9));
        }
        closedir(d);
    }
    std::set<int> ports;
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::istringstream in(read_all(table));
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string sl, local, remote, st, queues, timer, retr, uid, timeout, inode;
            f >> sl >> local >> remote >> st >> queues >> timer >> retr >> uid >> timeout >> inode;
            size_t colon = local.rfind(':');
            if (colon != std::string::npos && inodes.count(inode))
                ports.insert(static_cast<int>(std::strtol(local.c_str() + colon + 1, nullptr, 16)));
        }
    }
    return ports;
}

// The installed program with its installed manager, on a private X
// server, as one participant of this machine: its own LUMENO_UID, home
// and password file.
class InstalledRun : public Installed {
protected:
    void SetUp() override
    {
        Installed::SetUp();
        REGISTRY_REQUIRED();
        ASSERT_TRUE(x_.ok()) << x_.error();
        uid_ = 20000 + static_cast<int>(getpid() % 9000) * 8 + 7;
        site_ = prefix() + "/share/lumeno-defaults";
        site_text_ = read_all(site_);
    }
    void TearDown() override
    {
        if (video_ && video_->running()) {
            lumeno({"quit"});
            video_->wait_exit(5000);
        }
        std::ofstream(site_) << site_text_;
    }

    std::vector<std::string> env() const
    {
        // Nothing of the build on the path: the program must find its
        // manager beside itself.
        return {"LUMENO_UID=" + std::to_string(uid_),
                "HOME=" + home_.path(),
                home_.env(),
                "DISPLAY=" + x_.display_name(),
                "PATH=/usr/bin:/bin",
                "LUMENO_LOGIN",
                "HHPATH",
                "XENVIRONMENT",
                "LUMENOVID_ECHO_STATUS=1",
                "VGRBDEV=synthetic"};
    }
    harness::Result lumeno(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {prefix() + "/bin/lumeno"};
        argv.insert(argv.end(), args.begin(), args.end());
        return harness::run(argv, env(), 10000);
    }
    // Starts the installed launcher; true once start-up is over.
    bool start()
    {
        video_ = std::make_unique<harness::Process>(
            std::vector<std::string>{prefix() + "/bin/lumenovid"}, env());
        return video_->wait_catches(SIGUSR2, 12000);
    }
    // The manager's quit ends the program, with status 0.
    void quit()
    {
        harness::Result r = lumeno({"quit"});
        EXPECT_EQ(0, r.exit_code) << r.out << r.err;
        ASSERT_TRUE(video_->wait_exit(8000)) << video_->err();
        EXPECT_EQ(0, video_->exit_code()) << video_->err();
    }

    harness::Xvfb x_;
    harness::ScratchHome home_;
    int uid_ = 0;
    std::string site_, site_text_;
    std::unique_ptr<harness::Process> video_;
};

const char kHelpMissing[] = "Lumeno Video: Can't find help file lumeno20.hlp";

TEST_F(InstalledRun, FindsItsHelpFileAndReadsItsSiteFile)
{
    const int port = free_udp_port();
    ASSERT_GT(port, 0);
    std::ofstream(site_, std::ios::app) << "LumenoVideo.Port: " << port << "\n";

    ASSERT_TRUE(start()) << video_->err();
    EXPECT_EQ(video_->err().find(kHelpMissing), std::string::npos) << video_->err();
    EXPECT_EQ(video_->err().find("help file"), std::string::npos) << video_->err();

    // The site's port is the one the video of a conference arrives on.
    harness::Result r = lumeno({"start", "-alone"});
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    ASSERT_TRUE(video_->wait_for_stderr("status: Adding video to the conference", 1, 8000))
        << video_->err();
    std::set<int> ports;
    for (int i = 0; i < 40 && !ports.count(port); ++i) {
        ports = udp_ports_of(video_->pid());
        if (!ports.count(port))
            usleep(100000);
    }
    std::string seen;
    for (int p : ports)
        seen += " " + std::to_string(p);
    EXPECT_EQ(1u, ports.count(port)) << "wanted " << port << ", listening on" << seen;
    quit();
}

TEST_F(InstalledRun, SaysSoWhenItsHelpFileIsMissing)
{
    // The same installation with the help file gone: the program says so
    // and goes on.
    const std::string help = progdir() + "/lumeno20.hlp";
    ASSERT_EQ(0, rename(help.c_str(), (help + ".away").c_str()));
    bool started = start();
    ASSERT_EQ(0, rename((help + ".away").c_str(), help.c_str()));
    ASSERT_TRUE(started) << video_->err();
    EXPECT_NE(video_->err().find(kHelpMissing), std::string::npos) << video_->err();
    quit();
}

// Every environment variable the program's sources read.
std::set<std::string> variables_read()
{
    std::set<std::string> vars;
    for (const char* dir : {"app", "capture", "conf", "decode", "desktop", "image", "net",
                            "snapshot", "ui", "util", "video", "widgets"}) {
        harness::Result ls = harness::run(
            {"/usr/bin/find", kSource + "/" + dir, "-name", "*.cc", "-not", "-path", "*/tests/*"},
            {});
        std::istringstream files(ls.out);
        for (std::string f; std::getline(files, f);) {
            std::string src = read_all(f);
            const std::string call = "getenv(\"";
            for (size_t at = src.find(call); at != std::string::npos; at = src.find(call, at + 1)) {
                size_t from = at + call.size(), to = from;
                while (to < src.size() &&
                       (std::isupper(static_cast<unsigned char>(src[to])) ||
                        std::isdigit(static_cast<unsigned char>(src[to])) || src[to] == '_'))
                    ++to;
                if (to > from && src.compare(to, 2, "\")") == 0)
                    vars.insert(src.substr(from, to - from));
            }
        }
    }
    return vars;
}

TEST_F(Installed, ManualPageRendersAndCoversOptionsEnvironmentAndFiles)
{
    const std::string page = prefix() + "/share/man/man1/lumenovid.1";
    harness::Result r = harness::run({"/usr/bin/man", "--warnings", "-l", page},
                                     {"MANWIDTH=80", "MANPAGER=cat", "PAGER=cat", "LC_ALL=C"});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string& text = r.out;
    std::vector<std::string> wanted = {"-recvonly",
                                       "-confmgr",
                                       "-v",
                                       "lumeno-defaults",
                                       "lumeno20.hlp",
                                       ".lumeno-defaults",
                                       "app-defaults/LumenoVideo",
                                       "lumeno start",
                                       "Zuvazove_voz",
                                       "hyperhelp",
                                       "rpcbind -w -r",
                                       "LumenoVideo.MaxProc",
                                       "LumenoVideo.DomainBases",
                                       "LumenoVideo.ExceptDomains",
                                       "LumenoVideo.Port"};
    std::set<std::string> vars = variables_read();
    EXPECT_GE(vars.size(), 8u);
    wanted.insert(wanted.end(), vars.begin(), vars.end());
    // Rendered text hyphenates long words at line ends; look at the source.
    std::string source = read_all(page);
    for (const std::string& w : wanted) {
        std::string roff;
        for (char c : w)
            roff += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_TRUE(text.find(w) != std::string::npos || source.find(roff) != std::string::npos ||
                    source.find(w) != std::string::npos)
            << w << " is not in the manual page";
    }
}

}  // namespace
