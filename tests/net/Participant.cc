#include "tests/net/Participant.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "net/SockOps.h"
#include "tests/net/TestHost.h"

namespace nettest {

namespace {

std::string addr_of_key(const std::string& key)
{
    size_t at = key.rfind('@');
    return at == std::string::npos ? key : key.substr(at + 1);
}

long long field(const std::string& line, const std::string& name)
{
    size_t p = line.find(" " + name + "=");
    return p == std::string::npos ? 0 : std::atoll(line.c_str() + p + name.size() + 2);
}

// The number after the first whole-word occurrence of tag (spaces allowed
// between), as in "Video::bytes_received=20" or "frames: 7".
bool number_after(const std::string& line, const std::string& tag, long long& v)
{
    for (size_t p = line.find(tag); p != std::string::npos; p = line.find(tag, p + 1)) {
        if (p > 0 && (std::isalnum(static_cast<unsigned char>(line[p - 1])) || line[p - 1] == '_'))
            continue;
        size_t q = p + tag.size();
        while (q < line.size() && line[q] == ' ')
            ++q;
        if (q < line.size() && std::isdigit(static_cast<unsigned char>(line[q]))) {
            v = std::atoll(line.c_str() + q);
            return true;
        }
    }
    return false;
}

// The number after the last whole-word occurrence of tag that has one:
// "VideoWin::frames=<name> N user=<key> frames=N" gives the last N even
// when the name itself starts with digits.
bool last_number_after(const std::string& line, const std::string& tag, long long& v)
{
    for (size_t p = line.rfind(tag); p != std::string::npos;
         p = p == 0 ? std::string::npos : line.rfind(tag, p - 1))
        if (number_after(line.substr(p > 0 ? p - 1 : 0), tag, v))
            return true;
    return false;
}

bool dotted(const std::string& s)
{
    int dots = 0, digits = 0;
    for (char c : s) {
        if (c == '.') {
            if (digits == 0)
                return false;
            ++dots;
            digits = 0;
        } else if (std::isdigit(static_cast<unsigned char>(c)) && digits < 3) {
            ++digits;
        } else {
            return false;
        }
    }
    return dots == 3 && digits > 0;
}

// The address of the first peer key (login@dotted-address) on the line.
std::string peer_addr_in(const std::string& line)
{
    for (size_t at = line.find('@'); at != std::string::npos; at = line.find('@', at + 1)) {
        if (at == 0 || std::isspace(static_cast<unsigned char>(line[at - 1])))
            continue;
        size_t end = at + 1;
        while (end < line.size() &&
               (std::isdigit(static_cast<unsigned char>(line[end])) || line[end] == '.'))
            ++end;
        std::string addr = line.substr(at + 1, end - at - 1);
        if (dotted(addr))
            return addr;
    }
    return "";
}

}  // namespace

const char Participant::kDumpMark[] = "bytes_received=";
const char Participant::kDumpStart[] = "Video::name=";

Participant::Participant(const TestHost& host, const std::vector<std::string>& argv,
                         const std::vector<std::string>& env, bool counters)
    : proc_(std::make_unique<harness::Process>(host.inside(argv), host.env(env))),
      counters_(counters)
{
}

ProcSample Participant::sample(pid_t pid)
{
    ProcSample s;
    s.t_ms = sockops::now_ms();
    if (pid <= 0)
        return s;
    std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream st(dir + "/stat");
    std::string text;
    std::getline(st, text);
    size_t paren = text.rfind(')');
    if (paren == std::string::npos)
        return s;
    std::istringstream in(text.substr(paren + 2));
    std::string f[16];
    for (int i = 0; i < 13 && (in >> f[i]); ++i) {
    }
    // Fields after the name: state is the first, utime the 12th, stime the 13th.
    s.alive = f[0] != "Z" && f[0] != "X" && !f[0].empty();
    s.cpu_s = (std::atof(f[11].c_str()) + std::atof(f[12].c_str())) / sysconf(_SC_CLK_TCK);
    std::ifstream status(dir + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0)
            s.rss_kb = std::atol(line.c_str() + 6);
    if (DIR* d = opendir((dir + "/fd").c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ++s.fds;
        closedir(d);
    }
    return s;
}

Dump Participant::dump(int timeout_ms)
{
    request_dump();
    return read_dump(timeout_ms);
}

void Participant::request_dump()
{
    // A program that does not catch the signal would die of it.
    asked_ = proc_->running() && (counters_ || proc_->catches(SIGUSR2));
    asked_at_ = proc_->err().size();
    marks_ = 0;
    if (!counters_)
        for (size_t p = 0; (p = proc_->err().find(kDumpMark, p)) != std::string::npos; ++p)
            ++marks_;
    if (asked_)
        proc_->signal(SIGUSR2);
}

Dump Participant::read_dump(int timeout_ms)
{
    if (!asked_)
        return Dump();
    asked_ = false;
    if (counters_) {
        // Counted over the whole output: a dump that came late still
        // counts, so the next request waits for its own.
        if (!proc_->wait_for_stderr("DUMP END", dumps_ + 1, timeout_ms))
            return Dump();
        ++dumps_;
        const std::string& e = proc_->err();
        size_t end = e.rfind("DUMP END");
        size_t begin = e.rfind("DUMP BEGIN", end);
        return parse_counters(e.substr(begin, end - begin));
    }
    // A program of its own format: once its byte count is out, the lines
    // after it in a moment; else whatever it printed in a short while.
    if (proc_->wait_for_stderr(kDumpMark, marks_ + 1, timeout_ms)) {
        proc_->wait_for_stderr("\x01", 1, 50);
    } else {
        proc_->wait_for_stderr("\x01", 1, timeout_ms < 500 ? timeout_ms : 500);
    }
    std::string text = proc_->err().substr(asked_at_);
    // A dump cut short by the last request belongs to neither.
    size_t own = text.rfind(kDumpStart);
    return parse_frames(own == std::string::npos ? text : text.substr(own));
}

Dump Participant::parse_counters(const std::string& block)
{
    Dump d;
    std::istringstream in(block);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 3, "TX ") == 0) {
            d.tx = field(line, "datagrams");
            d.tx_bytes = field(line, "bytes");
            d.ok = true;
        } else if (line.compare(0, 5, "PEER ") == 0) {
            std::string key = line.substr(5, line.find(' ', 5) - 5);
            PeerCount& c = d.peers[addr_of_key(key)];
            c.rx = field(line, "rx");
            c.bytes = field(line, "bytes");
            d.rx_bytes += c.bytes;
            c.reordered = field(line, "reordered");
            c.last = field(line, "last");
            c.lat_us = field(line, "lat_us");
            c.max_us = field(line, "max_us");
            c.gone = line.find("state=gone") != std::string::npos;
        }
    }
    return d;
}

Dump Participant::parse_frames(const std::string& text)
{
    Dump d;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        long long v;
        // What the program sent itself, to set against what each peer got.
        if (number_after(line, "frame_number=", v)) {
            d.tx = static_cast<long>(v);
            d.ok = true;
        }
        if (number_after(line, "bytes_sent=", v)) {
            d.tx_bytes = v;
            d.ok = true;
        }
        if (number_after(line, "bytes_received=", v)) {
            d.rx_bytes = v;
            d.ok = true;
        }
        std::string addr = peer_addr_in(line);
        if (!addr.empty() &&
            (last_number_after(line, "frames=", v) || last_number_after(line, "frames:", v))) {
            d.peers[addr].rx += v;
            d.ok = true;
        }
    }
    return d;
}

}  // namespace nettest
