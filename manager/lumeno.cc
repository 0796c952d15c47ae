// The conference manager: "lumeno -d" serves; the other forms send one
// command to the manager of this instance and print its answer.

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "conf/MgrPath.h"
#include "conf/Msg.h"
#include "conf/Prog.h"
#include "manager/Manager.h"
#include "manager/MgrProto.h"
#include "manager/window/LumenoWindow.h"
#include "net/UniStr.h"

namespace {

// Printed to standard output when help is asked for and to standard error after a wrong call.
const char kUsage[] =
    "usage: lumeno -d [-l login] [-n name] [-a address] [-p port] [-P command]\n"
    "                 [-audio command] [-A known|always|never|list:FILE]\n"
    "                 [-accept always|never|ask] [-ring seconds]\n"
    "       lumeno call login | login@host | host/port\n"
    "                              call someone: a new call, or one more into this one\n"
    "       lumeno who             the people that can be called, free or in a call\n"
    "       lumeno start [-t ttl] [-i id1:id2] [-m mode] host/port ...\n"
    "                              call these managers into a new call\n"
    "       lumeno start -alone    a call of this participant alone, to try it\n"
    "       lumeno add host/port   call one more into the call (from any member)\n"
    "       lumeno accept | decline  answer the call that rings here\n"
    "       lumeno remove login@host  take a participant out (the call's starter)\n"
    "       lumeno leave           leave the call\n"
    "       lumeno join            go back to the call left, and start its programs\n"
    "       lumeno end             end the call for everyone (the call's starter)\n"
    "       lumeno list            this manager, the call and its participants\n"
    "       lumeno quit            stop the manager\n"
    "       lumeno help            this text\n"
    "exit status: 0 done, 1 failed, 2 usage, 3 declined, 4 busy, 5 no answer,\n"
    "6 unreachable\n";

void usage()
{
    std::fputs(kUsage, stderr);
}

// The words of a command, split at spaces.
std::vector<std::string> words(const char* text)
{
    // Quotes mean nothing here: prog -t 'a b' becomes four words, the quote marks left in the last
    // two.
    std::vector<std::string> w;
    std::istringstream in(text);
    for (std::string one; in >> one;)
        w.push_back(one);
    return w;
}

std::string default_login()
{
    const char* l = getenv("LUMENO_LOGIN");
    // A login given this way is used as it stands, without the LUMENO_UID ending added below.
    if (l && *l)
        return l;
    passwd* pw = getpwuid(geteuid());
    std::string s = pw && pw->pw_name ? pw->pw_name : "user";
    // Two instances of one user must not share a key: they never connect.
    const char* uid = getenv("LUMENO_UID");
    // Login "user" with LUMENO_UID set to 2 becomes "user.2".
    if (uid && *uid)
        s += std::string(".") + uid;
    return s;
}

// The first field of the password database's comment, as people write
// their names there.
std::string default_name()
{
    passwd* pw = getpwuid(geteuid());
    std::string g = pw && pw->pw_gecos ? pw->pw_gecos : "";
    // "Front Desk,Room 4" gives "Front Desk". Without a comma find returns npos, and substr then
    // takes the whole text.
    return g.substr(0, g.find(','));
}

// Fills the options from defaults and then the command line, checks them, and runs the manager
// until it stops. Every refusal of an option returns 2 before a Manager is made.
int serve(int argc, char** argv)
{
    Manager::Options o;
    o.login = default_login();
    o.name = default_name();
    // The family's programs are a desktop's: a manager without a display
    // (a script's, a server's) starts none unless told to. The audio
    // program plays and records nothing until its ends are named, so it
    // runs where no sound server does.
    const char* display = getenv("DISPLAY");
    std::vector<std::string> video, audio;
    if (display && *display) {
        video = {"lumenovid", "-confmgr"};
        audio = {"lumenoaud", "-confmgr"};
    }
    // Starts at 2 because argv[1] is the "-d" that led here.
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        // Each option takes exactly one value, so one that stands last without it is refused just
        // like an unknown word. Repeated options are allowed, and the last one counts.
        if (i + 1 >= argc || (a != "-l" && a != "-n" && a != "-P" && a != "-audio" && a != "-a" &&
                              a != "-p" && a != "-A" && a != "-accept" && a != "-ring")) {
            usage();
            return 2;
        }
        // Steps over the value, so that the loop does not take it for an option.
        const char* v = argv[++i];
        if (a == "-l")
            o.login = v;
        else if (a == "-n")
            o.name = v;
        else if (a == "-P")
            video = words(v);
        else if (a == "-audio")
            audio = words(v);
        else if (a == "-a")
            o.announce = v;
        else if (a == "-A")
            o.accept = v;
        else if (a == "-accept")
            o.answer = v;
        else if (a == "-ring")
            o.ring_s = atoi(v);
        else
            o.port = atoi(v);
    }
    if (o.answer != "always" && o.answer != "never" && o.answer != "ask") {
        std::fprintf(stderr, "lumeno: -accept takes always, never or ask, not %s\n",
                     o.answer.c_str());
        return 2;
    }
    // Also catches text that is no number, which atoi turns into 0. The upper bound must stay
    // below the time command waits for its answer.
    if (o.ring_s < 1 || o.ring_s > 40) {
        std::fputs("lumeno: -ring takes 1 to 40 seconds\n", stderr);
        return 2;
    }
    // "list:" alone is five characters long and names no file, hence the test of the size.
    if (o.accept != "known" && o.accept != "always" && o.accept != "never" &&
        (o.accept.compare(0, 5, "list:") != 0 || o.accept.size() == 5)) {
        std::fprintf(stderr, "lumeno: -A takes known, always, never or list:FILE, not %s\n",
                     o.accept.c_str());
        return 2;
    }
    // Built after the options are read, so that -P and -audio replace the defaults. An empty value
    // gives an empty word list, the same as having no display.
    o.programs = {{kVideoName, video}, {kAudioName, audio}};
    Manager m(o);
    int r = m.open();
    // Another manager serving already counts as done: starting twice exits with 0.
    if (r == 1) {
        std::fputs("lumeno: a manager already serves this instance\n", stderr);
        return 0;
    }
    if (r != 0)
        return 1;
    m.run();
    return 0;
}

// Sends the words of the command line to the running manager, waits for one reply, prints its text
// and returns its status as the exit status.
int command(int argc, char** argv)
{
    char path[128];
    UniStr s;
    if (confmgr_connect(&s, path, sizeof path) != 0) {
        std::fprintf(stderr, "lumeno: no manager of this user serves %s\n", path);
        return 1;
    }
    // A call rings for up to 40 seconds before the answer comes.
    s.s_timeout_ms = 60000;
    Msg m(MA_COMMAND);
    // The command's own name goes first, as argv[1], and its arguments follow in order.
    for (int i = 1; i < argc; ++i)
        m.add(AT_MM_ARG, AT_STRING, argv[i], 0);
    Msg r;
    if (m.send(&s) != 0 || r.recv(&s) != 0) {
        std::fputs("lumeno: the manager did not answer\n", stderr);
        return 1;
    }
    const char* text = r.find_string(AT_TEXT);
    // The text's last character is looked at only when there is one; a newline is added only where
    // the reply lacks it.
    if (text && *text)
        std::printf("%s%s", text, text[strlen(text) - 1] == '\n' ? "" : "\n");
    return r.find_int(AT_MM_STATUS, 0);
}

}  // namespace

// Chooses between window, help, server and command by the first argument alone.
int main(int argc, char** argv)
{
    // On a display this also lets in options other than -d and those starting with -h or --. Of
    // these only -display, -xrm and -geometry open the window; another, such as -foo, falls
    // through to the usage text below.
    if (argc < 2 || (argv[1][0] == '-' && strcmp(argv[1], "-d") != 0 && getenv("DISPLAY") &&
                     *getenv("DISPLAY") && argv[1][1] != 'h' && argv[1][1] != '-')) {
        // Without a command, on a display: the window (toolkit options
        // such as -display are the window's).
        const char* display = getenv("DISPLAY");
        // Without arguments, either this or the window returns, so the comparisons further down
        // can count on argv[1].
        if (argc < 2 && !(display && *display)) {
            usage();
            return 2;
        }
        if (argc < 2 || strcmp(argv[1], "-display") == 0 || strcmp(argv[1], "-xrm") == 0 ||
            strcmp(argv[1], "-geometry") == 0)
            return lumeno_window(argc, argv);
    }
    if (strcmp(argv[1], "help") == 0 || strcmp(argv[1], "-h") == 0 ||
        strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (strcmp(argv[1], "-d") == 0)
        return serve(argc, argv);
    // Toolkit options end here too when there is no display to open the window on.
    if (argv[1][0] == '-') {
        usage();
        return 2;
    }
    // Any other word goes to the manager unchecked: which commands exist is decided there, not
    // here.
    return command(argc, argv);
}
