/*
 * Turns typed path text into an absolute path by string work alone, without looking at the file
 * system. resolve() expands a leading variable first, then qualify() handles "~", the base
 * directory and the "." and ".." components. The remaining functions split a path at its last
 * slash or classify text.
 */
#include "widgets/PathText.h"

#include <pwd.h>
#include <sys/types.h>

#include <cstdlib>
#include <vector>

#include "util/HomeDir.h"

namespace pathtext {

namespace {

// HOME first, as a shell would; the password entry when it is unset.
std::string own_home()
{
    const char* h = getenv("HOME");
    // An empty HOME counts as unset.
    if (h && *h)
        return h;
    return util::home_directory();
}

// Replaces a leading "~" or "~user"; false when the user is unknown.
bool expand_tilde(const std::string& path, std::string* out)
{
    size_t slash = path.find('/');
    // For "~bob/src" the slash is at 4, so user is "bob" and rest is "/src"; the caller has
    // checked that path starts with "~".
    std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string rest = slash == std::string::npos ? "" : path.substr(slash);
    std::string home;
    if (user.empty()) {
        home = own_home();
    } else {
        struct passwd* pw = getpwnam(user.c_str());
        if (!pw || !pw->pw_dir)
            return false;
        home = pw->pw_dir;
    }
    if (home.empty())
        return false;
    *out = home + rest;
    return true;
}

}  // namespace

std::string expand_variable(const std::string& text)
{
    if (text.empty() || text[0] != '$')
        return text;
    size_t slash = text.find('/');
    // The name runs to the first slash, so "$A/b" looks up "A". Braces get no special treatment.
    std::string name = text.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    if (name.empty())
        return text;
    const char* value = getenv(name.c_str());
    if (!value)
        return text;
    std::string out = value;
    if (slash != std::string::npos)
        out += text.substr(slash);
    // An expansion that is too long gives back the original text, never a shortened path.
    if (out.size() > kMaxExpanded)
        return text;
    return out;
}

bool is_absolute(const std::string& text)
{
    return !text.empty() && (text[0] == '/' || text[0] == '~');
}

std::string qualify(const std::string& path, const std::string& base)
{
    std::string full;
    if (!path.empty() && path[0] == '~') {
        // An empty result means that the home directory could not be found; every other result
        // begins with "/".
        if (!expand_tilde(path, &full))
            return "";
    } else if (!path.empty() && path[0] == '/') {
        full = path;
    } else {
        full = as_directory(base.empty() ? "/" : base) + path;
    }
    // Tracks whether the result names a directory by its form and so ends in "/". "/a/b/.."
    // becomes "/a/", but "/a/../b" becomes "/b", because the last ordinary component decides anew.
    bool trailing = !full.empty() && full.back() == '/';
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < full.size()) {
        size_t j = full.find('/', i);
        if (j == std::string::npos)
            j = full.size();
        std::string part = full.substr(i, j - i);
        if (part == "..") {
            // At the root, ".." has nothing to remove: "/../a" gives "/a". Since this is textual,
            // ".." after a symbolic link drops the link's name and does not go to its target's
            // parent.
            if (!parts.empty())
                parts.pop_back();
            trailing = true;
        } else if (part == ".") {
            trailing = true;
        } else if (!part.empty()) {
            parts.push_back(part);
            trailing = j < full.size();
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& p : parts)
        out += "/" + p;
    if (out.empty() || trailing)
        out += "/";
    return out;
}

std::string resolve(const std::string& text, const std::string& base)
{
    // Expansion must come first, so that a value beginning with "/" or "~" is not joined to base.
    return qualify(expand_variable(text), base);
}

std::string as_directory(const std::string& path)
{
    std::string out = path;
    // Reduces a run of final slashes to one: "a//" becomes "a/", and "//" becomes "/". Empty input
    // also gives "/".
    while (out.size() > 1 && out.back() == '/' && out[out.size() - 2] == '/')
        out.pop_back();
    if (out.empty() || out.back() != '/')
        out += "/";
    return out;
}

std::string directory_part(const std::string& path)
{
    size_t slash = path.rfind('/');
    // The slash stays with the directory, so this and last_component() join back to the same path:
    // "/usr/lib" splits into "/usr/" and "lib".
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string last_component(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool has_pattern(const std::string& component)
{
    return component.find_first_of("*?[") != std::string::npos;
}

}  // namespace pathtext
