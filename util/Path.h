#ifndef UTIL_PATH_H
#define UTIL_PATH_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

// Program and data-file search. Kept in a namespace: dirname and which
// would clash with the C library's names.
namespace util {

// Mode masks: the regular-file type with the owner's execute or read bit.
const mode_t kExecFile = S_IFREG | S_IXUSR;  // 32832
const mode_t kReadFile = S_IFREG | S_IRUSR;  // 33024

const int kMaxLinks = 20;

// lstat that follows symbolic links itself, rewriting path (a buffer of
// size len) into the final target. -1 when lstat or readlink fails, the
// target does not fit, or more than kMaxLinks links follow one another.
int pstat(char* path, size_t len, struct stat* st);

// True when mode has the file type of mask (if any) and all its other bits.
bool mode_fits(mode_t mode, mode_t mask);

// Finds name along the colon-separated list in environment variable var.
// A name with a "/" is tested as it stands: 0 when it fits. Otherwise 1
// with the candidate (links resolved) in out. Empty and relative list
// entries are skipped: they would mean the current directory. -1 when
// nothing fits, var is null or unset, or a result does not fit in out.
int find_in_path(const char* var, const char* name, mode_t mask, char* out, size_t outlen);
int which(const char* name, mode_t mask, char* out, size_t outlen);

// Directory part of path, made absolute against the working directory.
std::string dirname(const char* path);

// Replaces the text after the last "/" of buf by name. Returns buf, or
// null (buf unchanged) when the result would not fit.
char* modbasename(char* buf, size_t len, const char* name);

// Absolute path of the running program, from /proc/self/exe. -1 on failure.
int self_exe_path(char* out, size_t outlen);

// Puts the running program's directory in front of PATH unless it is
// already on it, so that the family's other programs are found by name.
int set_env(const char* argv0);

}  // namespace util

#endif
