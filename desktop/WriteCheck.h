#ifndef DESKTOP_WRITECHECK_H
#define DESKTOP_WRITECHECK_H

#include <string>

// Whether a file may be written, decided without the toolkit: the
// verdict, the fully qualified name, and the text to tell the user.
struct WriteCheck {
    enum Verdict {
        NO_NAME,       // nothing given
        IS_DIRECTORY,  // names a directory, not a file
        NO_DIRECTORY,  // its directory does not exist
        DIR_NOT_WRITABLE,
        NOT_WRITABLE,  // an existing file we may not write
        EXISTS,        // an existing writable file: ask first
        NEW_FILE,      // may be written
    };
    Verdict verdict = NO_NAME;
    std::string path;
    std::string message;

    // Relative names are taken relative to the working directory.
    static WriteCheck check(const char* name);
};

#endif
