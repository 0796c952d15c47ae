#include "util/MappedFile.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace util {

namespace {

struct Reading {
    const unsigned char* from;
    const unsigned char* to;
    sigjmp_buf back;
    Reading* outer;
};

// Initial-exec, so that the handler reaches it without a call that could
// allocate.
__attribute__((tls_model("initial-exec"))) thread_local Reading* reading = nullptr;
struct sigaction before;

void on_bus_error(int sig, siginfo_t* info, void* context)
{
    const unsigned char* at = static_cast<const unsigned char*>(info->si_addr);
    for (Reading* r = reading; r; r = r->outer)
        if (info->si_code > 0 && at >= r->from && at < r->to)
            siglongjmp(r->back, 1);
    // Not a read of ours: as if this handler were not there.
    if (before.sa_flags & SA_SIGINFO) {
        if (before.sa_sigaction) {
            before.sa_sigaction(sig, info, context);
            return;
        }
    } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(sig);
        return;
    }
    signal(SIGBUS, SIG_DFL);
    // A fault comes again when the instruction is retried; a sent signal
    // must be sent again.
    if (info->si_code <= 0)
        raise(SIGBUS);
}

void watch_bus_errors()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa = {};
        sa.sa_sigaction = on_bus_error;
        // Not blocked while handled: the jump out does not unblock it.
        sa.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGBUS, &sa, &before);
    });
}

}  // namespace

MappedFile::~MappedFile()
{
    unmap();
}

int MappedFile::map(int fd)
{
    unmap();
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode) || st.st_size <= 0) {
        errno = EINVAL;
        return -1;
    }
    void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED)
        return -1;
    watch_bus_errors();
    fd_ = fd;
    data_ = static_cast<const unsigned char*>(p);
    size_ = static_cast<size_t>(st.st_size);
    return 0;
}

void MappedFile::unmap()
{
    if (data_)
        munmap(const_cast<unsigned char*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
    fd_ = -1;
}

size_t MappedFile::backed() const
{
    struct stat st;
    if (!data_ || fstat(fd_, &st) != 0 || st.st_size < 0)
        return 0;
    return static_cast<size_t>(st.st_size) < size_ ? static_cast<size_t>(st.st_size) : size_;
}

bool MappedFile::read(void (*fn)(void*), void* arg) const
{
    Reading r;
    r.from = data_;
    r.to = data_ + size_;
    r.outer = reading;
    // The jump back comes to this frame; its locals are not changed after
    // the mark, so they need not be volatile.
    if (sigsetjmp(r.back, 0) != 0) {
        reading = r.outer;
        return false;
    }
    reading = &r;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    fn(arg);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    reading = r.outer;
    return true;
}

}  // namespace util
