/*
 * Turns a picture into a temporary PostScript file and runs the spooler on it without holding up
 * the program. print_image writes the file, then start_detached forks a chain of processes in
 * which a keeper outlives the call, waits for the spooler, removes the file and writes the exit
 * code to a pipe. The caller holds the read end and collects the code with read_job_status when it
 * becomes readable.
 */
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
    // For 640 x 480, portrait centres the picture at (330, 250). Landscape swaps the halves to
    // (250, 330), because the turned picture is 480 wide and 640 high on the page; destWidth and
    // destHeight stay unturned.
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

int wait_for(pid_t pid)
{
    int status = 0;
    pid_t r;
    while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (r < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The intermediate child exits at once so the program never waits for the
// job; the grandchild runs the spooler, waits for it and removes the file.
int start_detached(const std::vector<std::string>& args, const std::string& file, int report)
{
    std::vector<char*> argv;
    // The loop variable must be a reference: argv keeps pointers into the strings of args, and a
    // copy would be gone after each turn.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t first = fork();
    if (first < 0)
        return -1;
    if (first == 0) {
        // A session of its own detaches the job from the program's terminal and process group.
        setsid();
        pid_t keeper = fork();
        if (keeper != 0)
            _exit(keeper < 0 ? 1 : 0);
        pid_t job = fork();
        if (job == 0) {
            int null = open("/dev/null", O_RDONLY);
            if (null >= 0)
                dup2(null, 0);
            // execv returns only on failure; 127 then reaches the reader as the job's status.
            execv(argv[0], argv.data());
            std::perror(argv[0]);
            _exit(127);
        }
        int code = job > 0 ? wait_for(job) : 127;
        // Removed before the report, so the file is gone by the time the status arrives, even if
        // the reader has closed its end and the write fails.
        unlink(file.c_str());
        if (report >= 0) {
            JobStatus st = {code};
            ssize_t n;
            while ((n = write(report, &st, sizeof st)) < 0 && errno == EINTR) {
            }
        }
        _exit(0);
    }
    int status = 0;
    while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    // Success means that the keeper was started, not that the spooler ran.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

}  // namespace

int print_image(DigitalImage& image, const char* spooler, const char* title, const char* printer,
                bool portrait, int* result_fd)
{
    // A spooler that is not there is said at once, before any file is made.
    if (access(spooler ? spooler : "/usr/bin/lp", X_OK) != 0)
        return -1;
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
    // fclose writes out what is still buffered, so a full disk may show only here.
    bool closed = std::fclose(f) == 0;
    // A picture that did not reach the file is never handed to the spooler.
    if (st != DIOk || !closed) {
        unlink(name);
        return -1;
    }
    std::vector<std::string> args = spooler_arguments(
        spooler ? spooler : "/usr/bin/lp", title ? title : "", printer ? printer : "", name);
    // Without result_fd both ends stay -1 and the keeper reports nothing.
    int ends[2] = {-1, -1};
    if (result_fd && pipe2(ends, O_CLOEXEC) < 0) {
        int e = errno;
        unlink(name);
        errno = e;
        return -1;
    }
    int started = start_detached(args, name, ends[1]);
    // The keeper has its own copy. Were this one left open, the reader would never see end of file
    // if the keeper died silently.
    if (ends[1] >= 0)
        close(ends[1]);
    if (started < 0) {
        if (ends[0] >= 0)
            close(ends[0]);
        unlink(name);
        // A fork that failed in the child left its errno there, so no reason is passed on.
        errno = 0;
        return -1;
    }
    if (result_fd) {
        fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
        *result_fd = ends[0];
    }
    return 0;
}

bool read_job_status(int fd, JobStatus* status)
{
    JobStatus st = {-1};
    ssize_t n;
    while ((n = read(fd, &st, sizeof st)) < 0 && errno == EINTR) {
    }
    if (n < 0 && errno == EAGAIN)
        return false;
    // End of file gives n = 0 and thus code -1, still with true, since nothing more will come.
    status->code = n == static_cast<ssize_t>(sizeof st) ? st.code : -1;
    return true;
}

}  // namespace print
