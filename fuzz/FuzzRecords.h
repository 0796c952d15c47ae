#ifndef FUZZ_FUZZRECORDS_H
#define FUZZ_FUZZRECORDS_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Input cut into records, each a 2-byte big-endian length and that many
// bytes (the last one cut short at the end). The record is copied into
// out at exactly its length, so that the sanitizer sees any read past it.
// False once fewer than two bytes are left.
bool next_record(const uint8_t*& data, size_t& size, std::vector<unsigned char>& out);

#endif
