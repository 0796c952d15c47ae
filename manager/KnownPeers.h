#ifndef MANAGER_KNOWNPEERS_H
#define MANAGER_KNOWNPEERS_H

#include <string>

// A file of names, one a line, each a user key ("login@host") and the
// fingerprint of the certificate it is pinned to; '#' starts a comment.
// The known peers are such a file, written on first contact; a list of
// whom to accept calls from is one too, where the fingerprint may be left
// out. The file is read afresh for every question, so that an edit by
// hand counts at once.
class KnownPeers {
public:
    explicit KnownPeers(std::string path = "") : path_(std::move(path)) {}

    enum Verdict {
        kUnknown,  // the name has no line
        kPinned,   // its line has this fingerprint (or, in a list, none)
        kChanged,  // its line has another one
    };
    // line: the (1-based) line that decided, for kPinned and kChanged.
    Verdict check(const std::string& name, const std::string& fp, int* line = nullptr) const;
    // The first name pinned to fp, or "".
    std::string name_of(const std::string& fp) const;
    // Appends name and fp; false with err set when the file cannot be
    // written.
    bool pin(const std::string& name, const std::string& fp, std::string& err) const;
    // What a changed certificate is refused with.
    std::string changed(const std::string& name, const std::string& fp, int line) const;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

#endif
