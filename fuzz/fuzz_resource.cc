// The site resource file: loaded, then queried with names that match its
// patterns in the ways the program asks.

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzFile.h"
#include "util/Resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzFile file(data, size);
    if (!file.ok())
        return 0;
    Resource r;
    if (r.load(file.path()) != 0)
        return 0;
    static const char* const kNames[] = {"video.multicast.address", "video.ttl", "a", "", "*",
                                         "host.example.domain"};
    for (const char* name : kNames)
        r.find(name, nullptr);
    return 0;
}
