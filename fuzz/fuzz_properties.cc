// The settings file: loaded into the store, read back through every typed
// reader the program uses, and written out again as text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/Properties.h"
#include "fuzz/FuzzFile.h"

// The resource manager of the X library compares quark names with memcmp
// over the longer length; it stops at the first difference, so the bytes
// past a shorter name are never used, but the sanitizer's strict check
// reports them. That library's code is not ours to change.
extern "C" const char* __asan_default_options()
{
    return "strict_memcmp=0";
}

namespace {

const char* const kKeys[] = {"Video.mirror",    "Video.maxBandwidth", "Video.device",
                             "Video.zoomSize",  "Video.inputSource",  "Video.colorUsage",
                             "Video.resolution"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzFile file(data, size);
    if (!file.ok())
        return 0;
    Properties props;
    props.load(file.path());
    props.getBoolean("Video.mirror", false);
    props.getInteger("Video.maxBandwidth", 0);
    props.getEnum("Video.zoomSize", ZoomSizeProps, 0);
    props.getEnum("Video.inputSource", InputSourceProps, 0);
    props.getEnum("Video.colorUsage", ColorUsageProps, 0);
    props.getEnum("Video.resolution", ResolutionProps, 0);
    // Saved over the file it came from and read back, every setting must
    // read as it did: the writer escapes what the reader would change.
    if (props.saveMerge(file.path()) != 0)
        return 0;
    Properties back;
    back.load(file.path());
    for (const char* key : kKeys) {
        std::string was = props.getString(key, "(none)");
        if (was != back.getString(key, "(none)"))
            __builtin_trap();
    }
    return 0;
}
