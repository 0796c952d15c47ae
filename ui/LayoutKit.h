#ifndef UI_LAYOUTKIT_H
#define UI_LAYOUTKIT_H

#include <Xm/Xm.h>

#include <initializer_list>

// Building blocks shared by the generated window classes.
namespace layout {

// Converts the window fonts once per process; later calls do nothing.
void initialise_objects(Widget w);

// A dialog shell with the window fonts, titled title.
Widget dialog_shell(Widget parent, const char* name, const char* title);
// A message box under shell with its three buttons relabelled, so the
// box's own OK, Cancel and Help carry the window's actions; the buttons
// are stored through ok_b, cancel_b and help_b. Without auto_unmanage the
// box stays up on its buttons; the toolkit takes that only at creation.
Widget message_box(Widget shell, const char* name, const char* ok, const char* cancel,
                   const char* help, Widget* ok_b, Widget* cancel_b, Widget* help_b,
                   bool auto_unmanage = true);

Widget label(Widget parent, const char* name, const char* text);
Widget push_button(Widget parent, const char* name, const char* text);
// A horizontal radio box of toggle gadgets.
Widget radio_box(Widget parent, const char* name);
Widget toggle(Widget box, const char* name, const char* text);
// A framed block of text.
Widget note(Widget parent, const char* name, const char* text);
// A frame with a title, holding the child the caller makes in it.
Widget titled_frame(Widget parent, const char* name, const char* title);
// A horizontal row that lays its children out left to right.
Widget row(Widget parent, const char* name);

// A captioned row holding a radio box of toggle gadgets, each stored
// through its field.
struct Choice {
    Widget* field;
    const char* name;
    const char* text;
};
Widget choice_row(Widget form, Widget above, Widget* caption, const char* caption_name,
                  const char* caption_text, const char* box_name,
                  std::initializer_list<Choice> choices);

// Places caption and content as one row of a captioned form: below
// above (the form's top when null), caption in a column of its own.
void caption_row(Widget above, Widget caption, Widget content);
// Places w below above across the form.
void below(Widget above, Widget w);

}  // namespace layout

#endif
