// A hostile conference participant, for the tests: joins through its
// manager as a video application and attacks the other participants
// within the limits given (see HostilePeer). Reports to standard error.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conf/Prog.h"
#include "tools/hostile/HostilePeer.h"

namespace {

// Does not return, so callers rely on it to stop the parsing; the read of argv[i + 1] in main is
// guarded that way.
void usage()
{
    std::fprintf(stderr,
                 "usage: hostile_peer [-seconds S] [-start MS] [-flood MS] [-rate N/s]"
                 " [-count N] [-stall MS] [-connections N] [-mute] [-stalled-stills]\n");
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv)
{
    setvbuf(stderr, nullptr, _IOLBF, 0);
    // Writing to a stream the other end has closed then fails with an error instead of killing the
    // process.
    signal(SIGPIPE, SIG_IGN);
    HostilePeer::Limits lim;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-mute")) {
            lim.mute = true;
            continue;
        }
        if (!std::strcmp(argv[i], "-stalled-stills")) {
            lim.stalled_stills = true;
            continue;
        }
        if (i + 1 >= argc)
            usage();
        long v = std::strtol(argv[i + 1], nullptr, 10);
        if (v < 0)
            usage();
        // Steps i onto the value, and the loop's own increment then passes it: with "-rate 500" at
        // 1 and 2, parsing resumes at 3. The flags without a value are handled earlier, so they
        // may come last.
        const char* o = argv[i++];
        if (!std::strcmp(o, "-seconds"))
            lim.seconds = static_cast<int>(v);
        else if (!std::strcmp(o, "-start"))
            lim.start_ms = static_cast<int>(v);
        else if (!std::strcmp(o, "-flood"))
            lim.flood_ms = static_cast<int>(v);
        else if (!std::strcmp(o, "-rate"))
            lim.rate = static_cast<int>(v);
        else if (!std::strcmp(o, "-count"))
            lim.count = v;
        else if (!std::strcmp(o, "-stall"))
            lim.stall_ms = static_cast<int>(v);
        else if (!std::strcmp(o, "-connections"))
            lim.connections = static_cast<int>(v);
        else
            usage();
    }
    Prog prog(kVideoName, kFamilyVersion, 1, "lumenovid", 1);
    HostilePeer* peer = new HostilePeer(&prog, lim);
    // The peer holds on to nothing past this scope: it is deleted on both paths before prog, whose
    // address it was given, is destroyed.
    if (peer->init(0) != 0) {
        std::fprintf(stderr, "Could not initialize conference\n");
        delete peer;
        return 1;
    }
    // The tests wait for this word before they start the conference or add this peer, so it must
    // follow a successful init().
    std::fprintf(stderr, "REGISTERED\n");
    peer->start_dispatch();
    peer->run_for(lim.seconds * 1000);
    // Reads the totals out of the peer, so it has to come before the delete.
    std::fprintf(stderr, "EXIT datagrams=%lld forged=%lld records=%lld\n", peer->datagrams,
                 peer->forged, peer->records);
    delete peer;
    return 0;
}
