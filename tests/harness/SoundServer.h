#ifndef TESTS_HARNESS_SOUNDSERVER_H
#define TESTS_HARNESS_SOUNDSERVER_H

#include <memory>
#include <string>
#include <vector>

#include "tests/harness/Process.h"
#include "tests/harness/ScratchHome.h"

namespace harness {

// The program's path on PATH, "" when there is none.
std::string on_path(const std::string& name);

// A sound server of a test's own, in a scratch folder, reached at one
// socket there, without hardware, never spawned by a client; ended with
// the object.
class SoundServer {
public:
    SoundServer();
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // False when the server or its control tool is not installed.
    static bool available();
    // A null sink for each name, 48 kHz mono, its monitor NAME.monitor;
    // true once the server answers.
    bool start(const std::vector<std::string>& sinks);
    void stop();
    Result pactl(const std::vector<std::string>& args);
    // Takes the null sink away, and its monitor with it.
    bool unload_sink(const std::string& name);
    // What a client of this server needs in its environment.
    std::vector<std::string> env() const;
    // The same, set in this process's own environment.
    void use_here() const;
    std::string log();

private:
    ScratchHome dir_;
    std::string run_, socket_;
    std::unique_ptr<Process> proc_;
};

}  // namespace harness

#endif
