#ifndef DESKTOP_HELPRECORD_H
#define DESKTOP_HELPRECORD_H

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

// One conversation with the help viewer, as kept in the root window's
// "HHelp" property: 260 32-bit words, the last 256 of them a
// NUL-terminated command text. Shared by the help client and the viewer.
struct HelpRecord {
    static const int kWords = 260;
    static const int kTextBytes = 1024;

    uint32_t conversation = 0;
    uint32_t window = 0;  // the viewer's window; 0 until it answers
    uint32_t spare[2] = {0, 0};
    char text[kTextBytes] = {};

    // Copies text, cut to fit. False when it had to be cut.
    bool set_text(const char* text);
    // The text up to its NUL or the end of the area.
    std::string get_text() const;

    // Every whole record of the property. False when the property is
    // missing, or not of type atom and format 32 (then it holds nothing
    // of ours and is replaced, not appended to).
    static bool read(Display* display, Window root, Atom atom, std::vector<HelpRecord>& out);
    // Replaces the property by records.
    static void write(Display* display, Window root, Atom atom,
                      const std::vector<HelpRecord>& records);
    // Adds one record at the end (atomically in the server), or replaces
    // a property that holds nothing of ours.
    static void append(Display* display, Window root, Atom atom, const HelpRecord& record,
                       bool replace);
    // The index of the first record of conversation, -1 when none.
    static int find(const std::vector<HelpRecord>& records, uint32_t conversation);
};

#endif
