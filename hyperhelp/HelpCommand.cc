/*
 * Turns one line of text into a HelpCommand. parse trims the line, checks the option letter and
 * lets number split off a leading decimal. The result starts as INVALID and changes only once the
 * arguments pass, so malformed input comes back as INVALID.
 */
#include "hyperhelp/HelpCommand.h"

#include <cerrno>
#include <cstdlib>

#include "hyperhelp/HelpFile.h"

namespace {

// A decimal number at the front of s; the rest after one blank in rest.
bool number(const std::string& s, long& out, std::string& rest)
{
    const char* p = s.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but never resets it, so a stale value would reject a good
    // number.
    errno = 0;
    out = std::strtol(p, &end, 10);
    if (end == p || errno || (*end && *end != ' ' && *end != '\t'))
        return false;
    rest = HelpFile::trim(end);
    return true;
}

}  // namespace

HelpCommand HelpCommand::parse(const std::string& text)
{
    HelpCommand c;
    std::string s = HelpFile::trim(text);
    // The letter must stand alone: "-c 5 a.hlp" passes, "-c5 a.hlp" stays INVALID.
    if (s.size() < 2 || s[0] != '-' || (s.size() > 2 && s[2] != ' ' && s[2] != '\t'))
        return c;
    std::string arg = HelpFile::trim(s.substr(2));
    std::string rest;
    long n = 0;
    switch (s[1]) {
    case 'c':
        if (number(arg, n, rest) && n >= 0 && n <= 999999 && !rest.empty()) {
            c.kind = TOPIC;
            c.topic = static_cast<int>(n);
            c.file = rest;
        }
        break;
    case 'i':
        if (!arg.empty()) {
            c.kind = CONTENTS;
            c.file = arg;
        }
        break;
    case 'q':
        if (number(arg, n, rest) && rest.empty()) {
            c.kind = QUIT;
            c.id = n;
        }
        break;
    default:
        break;
    }
    return c;
}
