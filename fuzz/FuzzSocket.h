#ifndef FUZZ_FUZZSOCKET_H
#define FUZZ_FUZZSOCKET_H

#include <cstddef>
#include <cstdint>

// Most input a stream target takes: it must fit the socket buffer, and
// longer inputs say nothing more.
const size_t kMaxStreamInput = 64 * 1024;

// The reading end of a connected Unix stream socket pair that already
// holds the input and whose writing end is closed, so that a reader sees
// the bytes and then the end of the stream without waiting; -1 when the
// input is too long or no pair could be made.
int fuzz_socket(const uint8_t* data, size_t size);

#endif
