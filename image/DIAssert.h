#ifndef IMAGE_DIASSERT_H
#define IMAGE_DIASSERT_H

// Checked in every build: a broken precondition is a programming error
// and stops the program with the condition's text and the source position.
#define DI_ASSERT(cond) ((cond) ? (void)0 : diAssertFailed(#cond, __FILE__, __LINE__))

[[noreturn]] void diAssertFailed(const char* text, const char* file, int line);

#endif
