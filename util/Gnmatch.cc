#include "util/Gnmatch.h"

#include <cctype>
#include <cstddef>
#include <cstring>

namespace util {
namespace {

// Matches one pattern element at p (never a star) against c and stores
// the element's length. An unclosed "[" and a trailing "\" stand for
// themselves, so the walk never runs past the pattern's end.
bool element_matches(const char* p, unsigned char c, size_t* len)
{
    switch (p[0]) {
    case '?':
        *len = 1;
        return true;
    case '\\':
        if (p[1] == '\0') {
            *len = 1;
            return c == '\\';
        }
        *len = 2;
        return c == static_cast<unsigned char>(p[1]);
    case '[': {
        size_t i = 1;
        bool negate = false;
        if (p[i] == '!') {
            negate = true;
            ++i;
        }
        bool first = true;
        bool hit = false;
        for (;;) {
            if (p[i] == '\0') {
                *len = 1;
                return c == '[';
            }
            if (p[i] == ']' && !first)
                break;
            first = false;
            unsigned char lo;
            if (p[i] == '\\' && p[i + 1] != '\0') {
                lo = static_cast<unsigned char>(p[i + 1]);
                i += 2;
            } else {
                lo = static_cast<unsigned char>(p[i]);
                i += 1;
            }
            unsigned char hi = lo;
            if (p[i] == '-' && p[i + 1] != '\0' && p[i + 1] != ']') {
                if (p[i + 1] == '\\' && p[i + 2] != '\0') {
                    hi = static_cast<unsigned char>(p[i + 2]);
                    i += 3;
                } else {
                    hi = static_cast<unsigned char>(p[i + 1]);
                    i += 2;
                }
            }
            if (c >= lo && c <= hi)
                hit = true;
        }
        *len = i + 1;
        return hit != negate;
    }
    default:
        *len = 1;
        return c == static_cast<unsigned char>(p[0]);
    }
}

// Iterative glob: on a mismatch only the most recent star is widened by
// one character, which is enough for stars and keeps the cost at
// O(subject x pattern) with no recursion.
int match(const char* s, size_t slen, const char* p, bool fold)
{
    size_t si = 0;
    size_t pi = 0;
    const size_t none = static_cast<size_t>(-1);
    size_t star_p = none;
    size_t star_s = 0;

    for (;;) {
        if (p[pi] == '*') {
            while (p[pi] == '*')
                ++pi;
            if (p[pi] == '\0')
                return 1;
            star_p = pi;
            star_s = si;
            continue;
        }
        if (p[pi] == '\0') {
            if (si == slen)
                return 1;
        } else if (si < slen) {
            unsigned char c = static_cast<unsigned char>(s[si]);
            if (fold && std::isupper(c))
                c = static_cast<unsigned char>(std::tolower(c));
            size_t len = 0;
            if (element_matches(p + pi, c, &len)) {
                pi += len;
                ++si;
                continue;
            }
        }
        if (star_p == none || star_s >= slen)
            return 0;
        si = ++star_s;
        pi = star_p;
    }
}

}  // namespace

int gnmatch(const char* subject, const char* pattern, int n)
{
    if (!subject || !pattern)
        return 0;
    size_t slen = n > 0 ? strnlen(subject, static_cast<size_t>(n)) : 0;
    return match(subject, slen, pattern, true);
}

int glob_match(const char* subject, const char* pattern)
{
    if (!subject || !pattern)
        return 0;
    return match(subject, std::strlen(subject), pattern, false);
}

}  // namespace util
