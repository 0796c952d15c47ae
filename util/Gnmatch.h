#ifndef UTIL_GNMATCH_H
#define UTIL_GNMATCH_H

namespace util {

// Shell-style match of the first n characters of subject against pattern
// (*, ?, [...] with ! and ranges, \ escapes). Upper-case subject letters
// are folded to lower case first; the pattern is taken as written, so
// patterns are written in lower case. Returns 1 on a match, else 0.
// Runs in time bounded by subject length times pattern length.
int gnmatch(const char* subject, const char* pattern, int n);

// The same syntax over the whole subject, case-sensitive.
int glob_match(const char* subject, const char* pattern);

}  // namespace util

#endif
