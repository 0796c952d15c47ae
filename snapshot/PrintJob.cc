#include "snapshot/PrintJob.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "image/DigitalImage.h"

namespace print {

PageGeometry page_geometry(int w, int h, bool portrait)
{
    if (portrait)
        return {static_cast<float>(w / 2 + 10), static_cast<float>(h / 2 + 10),
                static_cast<float>(w), static_cast<float>(h), 0};
    return {static_cast<float>(h / 2 + 10), static_cast<float>(w / 2 + 10), static_cast<float>(w),
            static_cast<float>(h), 90};
}

std::vector<std::string> spooler_arguments(const std::string& spooler, const std::string& title,
                                           const std::string& printer, const std::string& file)
{
    std::vector<std::string> args = {spooler, "-s", "-c", "-t", title};
    if (!printer.empty()) {
        args.push_back("-d");
        args.push_back(printer);
    }
    args.push_back(file);
    return args;
}

namespace {

pid_t wait_for(pid_t pid)
{
    int status = 0;
    pid_t r;
    while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return r;
}

// The intermediate child exits at once so the program never waits for the
// job; the grandchild runs the spooler, waits for it and removes the file.
int start_detached(const std::vector<std::string>& args, const std::string& file)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t first = fork();
    if (first < 0)
        return -1;
    if (first == 0) {
        setsid();
        pid_t keeper = fork();
        if (keeper != 0)
            _exit(keeper < 0 ? 1 : 0);
        pid_t job = fork();
        if (job == 0) {
            int null = open("/dev/null", O_RDONLY);
            if (null >= 0)
                dup2(null, 0);
            execv(argv[0], argv.data());
            std::perror(argv[0]);
            _exit(127);
        }
        if (job > 0)
            wait_for(job);
        unlink(file.c_str());
        _exit(0);
    }
    int status = 0;
    while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

}  // namespace

int print_image(DigitalImage& image, const char* spooler, const char* title, const char* printer,
                bool portrait)
{
    char name[] = "/tmp/SnapXXXXXX";
    int fd = mkstemp(name);  // mode 0600
    if (fd < 0)
        return -1;
    FILE* f = fdopen(fd, "w");
    if (!f) {
        close(fd);
        unlink(name);
        return -1;
    }
    PageGeometry g =
        page_geometry(static_cast<int>(image._width), static_cast<int>(image._height), portrait);
    int st = image.writeImagePS(f, g.centerX, g.centerY, g.destWidth, g.destHeight, g.orientation);
    bool closed = std::fclose(f) == 0;
    // A picture that did not reach the file is never handed to the spooler.
    if (st != DIOk || !closed) {
        unlink(name);
        return -1;
    }
    std::vector<std::string> args = spooler_arguments(
        spooler ? spooler : "/usr/bin/lp", title ? title : "", printer ? printer : "", name);
    if (start_detached(args, name) < 0) {
        unlink(name);
        return -1;
    }
    return 0;
}

}  // namespace print
