#ifndef TESTS_HARNESS_LABELTEXT_H
#define TESTS_HARNESS_LABELTEXT_H

#include <X11/Intrinsic.h>

#include <string>

namespace harness {

// The text a Motif label or button shows, "" when it has none.
std::string label_text(Widget w);

}  // namespace harness

#endif
