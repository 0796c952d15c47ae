/*
 * Converts help records between their fixed layout of 260 words and a format-32 root window
 * property, and reads, replaces or extends that property. The property is a plain run of records
 * with its own atom as type, which is how read recognises it. A caller passes the outcome of read
 * on to append: when it was false, append must replace.
 */
#include "desktop/HelpRecord.h"

#include <X11/Xatom.h>

#include <cstring>

namespace {

// Format-32 property data travels as 32-bit words but reaches (and leaves)
// a 64-bit client as longs: convert word by word, never by bytes.
void to_words(const HelpRecord& r, long* out)
{
    uint32_t words[HelpRecord::kWords];
    words[0] = r.conversation;
    words[1] = r.window;
    words[2] = r.spare[0];
    words[3] = r.spare[1];
    std::memcpy(words + 4, r.text, sizeof r.text);
    for (int i = 0; i < HelpRecord::kWords; ++i)
        out[i] = static_cast<long>(words[i]);
}

void from_words(const long* in, HelpRecord& r)
{
    uint32_t words[HelpRecord::kWords];
    // The cast keeps the low 32 bits, so it doesn't matter whether a long arrived sign-extended.
    for (int i = 0; i < HelpRecord::kWords; ++i)
        words[i] = static_cast<uint32_t>(in[i]);
    r.conversation = words[0];
    r.window = words[1];
    r.spare[0] = words[2];
    r.spare[1] = words[3];
    std::memcpy(r.text, words + 4, sizeof r.text);
}

}  // namespace

// The four header words take 16 bytes and the text 1024, together 1040, or 260 words of 4 bytes.
// Both converters rely on this when they copy the text from word 4 on.
static_assert(sizeof(uint32_t) * 4 + HelpRecord::kTextBytes == HelpRecord::kWords * 4,
              "a record is 1040 bytes");

bool HelpRecord::set_text(const char* t)
{
    // Clearing the whole area supplies the terminating NUL and leaves no old bytes to be sent. A
    // text of 1024 bytes or more keeps its first 1023.
    std::memset(text, 0, sizeof text);
    if (!t)
        return true;
    size_t n = std::strlen(t);
    bool fits = n < sizeof text;
    std::memcpy(text, t, fits ? n : sizeof text - 1);
    return fits;
}

std::string HelpRecord::get_text() const
{
    // The length is bounded because a record read from the property may fill the area without a
    // NUL.
    return std::string(text, strnlen(text, sizeof text));
}

bool HelpRecord::read(Display* display, Window root, Atom atom, std::vector<HelpRecord>& out)
{
    out.clear();
    if (atom == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // The whole property: its length is in 32-bit units.
    if (XGetWindowProperty(display, root, atom, 0, 0x7fffffff, False, AnyPropertyType, &type,
                           &format, &items, &after, &data) != Success)
        return false;
    bool ours = type == atom && format == 32;
    if (ours) {
        const long* longs = reinterpret_cast<const long*>(data);
        // A trailing partial record is dropped: 600 items give two records, and the last 80 are
        // ignored.
        for (unsigned long i = 0; i + kWords <= items; i += kWords) {
            HelpRecord r;
            from_words(longs + i, r);
            out.push_back(r);
        }
    }
    if (data)
        XFree(data);
    return ours;
}

void HelpRecord::write(Display* display, Window root, Atom atom,
                       const std::vector<HelpRecord>& records)
{
    // An empty list removes the property, so the next read returns false.
    if (records.empty()) {
        XDeleteProperty(display, root, atom);
        return;
    }
    std::vector<long> longs(records.size() * kWords);
    for (size_t i = 0; i < records.size(); ++i)
        to_words(records[i], longs.data() + i * kWords);
    XChangeProperty(display, root, atom, atom, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(longs.data()),
                    static_cast<int>(longs.size()));
}

void HelpRecord::append(Display* display, Window root, Atom atom, const HelpRecord& record,
                        bool replace)
{
    long longs[kWords];
    to_words(record, longs);
    // The server rejects an append whose type or format differs from the existing property's,
    // hence the replace choice.
    XChangeProperty(display, root, atom, atom, 32, replace ? PropModeReplace : PropModeAppend,
                    reinterpret_cast<const unsigned char*>(longs), kWords);
}

int HelpRecord::find(const std::vector<HelpRecord>& records, uint32_t conversation)
{
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].conversation == conversation)
            return static_cast<int>(i);
    return -1;
}
