/*
 * Reads line-based help text into a title and numbered topics, then serves lookups and a contents
 * page from them. load reads the file whole and hands it to parse, which handles directives at the
 * line start and adds other lines to the latest topic. Parse errors go through fail, which records
 * name, line and reason.
 */
#include "hyperhelp/HelpFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

bool starts_with(const std::string& s, const char* prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

std::string HelpFile::trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Drops the half-built title and topics, and returns false so that parse can return the call
// directly.
bool HelpFile::fail(const std::string& name, int line, const std::string& why)
{
    error_ = name + ":" + std::to_string(line) + ": " + why;
    title_.clear();
    topics_.clear();
    return false;
}

bool HelpFile::load(const std::string& path)
{
    // Failing to open leaves an earlier title and topics in place, as the clearing starts in
    // parse.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error_ = "Can't read help file " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string content;
    char buf[8192];
    // The last, short read fails but still delivers bytes, hence gcount: 10000 bytes come as 8192,
    // then 1808 from a failed read.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        content.append(buf, static_cast<size_t>(in.gcount()));
        if (content.size() > kMaxBytes) {
            error_ = "Help file " + path + " is too large";
            return false;
        }
    }
    return parse(content, path);
}

bool HelpFile::parse(const std::string& content, const std::string& name)
{
    title_.clear();
    topics_.clear();
    error_.clear();
    std::istringstream in(content);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (starts_with(line, "#"))
            continue;
        if (starts_with(line, ".title")) {
            title_ = trim(line.substr(6));
            continue;
        }
        if (starts_with(line, ".topic")) {
            std::string rest = trim(line.substr(6));
            char* end = nullptr;
            errno = 0;
            long n = std::strtol(rest.c_str(), &end, 10);
            if (end == rest.c_str() || errno || n <= 0 || n > 999999 ||
                (*end && *end != ' ' && *end != '\t'))
                return fail(name, number, "bad topic number");
            if (find(static_cast<int>(n)))
                return fail(name, number, "topic " + std::to_string(n) + " given twice");
            topics_.push_back({static_cast<int>(n), trim(end), ""});
            continue;
        }
        // A doubled dot escapes text that starts with one: "..title" is stored as ".title". This
        // test must come first, since the single-dot test matches it too.
        if (starts_with(line, ".."))
            line.erase(0, 1);
        else if (starts_with(line, "."))
            return fail(name, number, "unknown directive");
        if (topics_.empty()) {
            if (!trim(line).empty())
                return fail(name, number, "text before the first topic");
            continue;
        }
        topics_.back().text += line;
        topics_.back().text += '\n';
    }
    // Blank lines between topics belong to neither.
    for (auto& t : topics_)
        while (t.text.size() >= 2 && t.text[t.text.size() - 1] == '\n' &&
               t.text[t.text.size() - 2] == '\n')
            t.text.pop_back();
    return true;
}

// The pointer refers into topics_, so it dangles after the next parse. Null means no topic has
// that number.
const HelpFile::Topic* HelpFile::find(int n) const
{
    for (const auto& t : topics_)
        if (t.number == n)
            return &t;
    return nullptr;
}

// Lists titles in file order, not by number.
std::string HelpFile::contents() const
{
    std::string s = title_.empty() ? "Contents" : title_;
    s += "\n\n";
    for (const auto& t : topics_)
        s += "  " + t.title + "\n";
    return s;
}
