/*
 * Takes one record off the front of the input and moves data and size past it.
 */
#include "fuzz/FuzzRecords.h"

bool next_record(const uint8_t*& data, size_t& size, std::vector<unsigned char>& out)
{
    if (size < 2)
        return false;
    size_t length = (size_t(data[0]) << 8) | data[1];
    data += 2;
    size -= 2;
    // A length of 5 with 3 bytes left gives a record of 3.
    if (length > size)
        length = size;
    out.assign(data, data + length);
    data += length;
    size -= length;
    return true;
}
