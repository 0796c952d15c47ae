/*
 * Decides from the file system whether a name can be written and returns a verdict with its
 * message. The tests run from the name itself through its directory to the file, and the first
 * that fails settles the verdict.
 */
#include "desktop/WriteCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace {

std::string qualify(const std::string& name)
{
    if (name[0] == '/')
        return name;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        return name;
    std::string dir = cwd;
    // In the root directory cwd is already "/", and a second slash would give "//name".
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir + name;
}

WriteCheck made(WriteCheck::Verdict v, const std::string& path, const std::string& message)
{
    WriteCheck c;
    c.verdict = v;
    c.path = path;
    c.message = message;
    return c;
}

}  // namespace

WriteCheck WriteCheck::check(const char* name)
{
    if (!name || !*name)
        return made(NO_NAME, "", "Please enter a File Name to print to.");
    std::string path = qualify(name);
    struct stat st;
    bool exists = stat(path.c_str(), &st) == 0;
    // A name that ends in "/" or names an existing directory has no file
    // part to write.
    if (path.back() == '/' || (exists && S_ISDIR(st.st_mode)))
        return made(IS_DIRECTORY, path, "\"" + path + "\" is a directory name,\nnot a file name.");

    // "/tmp/a.ps" gives "/tmp"; "/a.ps" gives an empty string, which stands for the root.
    std::string dir = path.substr(0, path.rfind('/'));
    if (dir.empty())
        dir = "/";
    struct stat dst;
    if (stat(dir.c_str(), &dst) < 0 || !S_ISDIR(dst.st_mode))
        return made(NO_DIRECTORY, path, "Directory \"" + dir + "\" does not exist.");
    // Creating an entry needs write and search permission on the directory. An existing file is
    // held to this as well, before its own permission is looked at.
    if (access(dir.c_str(), W_OK | X_OK) < 0)
        return made(DIR_NOT_WRITABLE, path, "Directory \"" + dir + "\" is not writable.");
    if (!exists)
        return made(NEW_FILE, path, "");
    if (access(path.c_str(), W_OK) < 0)
        return made(NOT_WRITABLE, path, "You do not have write permission for\n\"" + path + "\"");
    return made(EXISTS, path,
                "File \"" + path + "\" already exists.\nDo you want to overwrite it?");
}
