#ifndef WIDGETS_XMPFILEP_H
#define WIDGETS_XMPFILEP_H

#include <Xm/ManagerP.h>

#include "widgets/XmpFile.h"

class DirListing;

typedef struct {
    XtTranslations keys;  // added to the list and the text field
    XtPointer extension;
} XmpFileClassPart;

typedef struct _XmpFileClassRec {
    CoreClassPart core_class;
    CompositeClassPart composite_class;
    ConstraintClassPart constraint_class;
    XmManagerClassPart manager_class;
    XmpFileClassPart file_class;
} XmpFileClassRec;

extern XmpFileClassRec xmpFileClassRec;

// Status line formats, in resource order.
enum {
    XmpFMT_DIR_ZERO,
    XmpFMT_DIR_ONE,
    XmpFMT_DIR_PLURAL,
    XmpFMT_FILE_ZERO,
    XmpFMT_FILE_ONE,
    XmpFMT_FILE_PLURAL,
    XmpFMT_HIDDEN_ZERO,
    XmpFMT_HIDDEN_ONE,
    XmpFMT_HIDDEN_PLURAL,
    XmpFMT_COUNT
};

typedef struct {
    // Resources; the strings are the widget's own copies.
    String current_directory;
    String current_filter;
    String current_file;
    String current_file_name;
    int current_file_type;
    Boolean show_hidden;
    XtCallbackList file_callback;
    XtCallbackList directory_callback;
    XtCallbackList browse_callback;
    XtCallbackList cancel_callback;
    XmString directory_label_string;
    XmString go_up_label_string;
    XmString show_hidden_label_string;
    XmString text_label_string;
    String formats[XmpFMT_COUNT];
    Dimension margin_width;
    Dimension margin_height;
    Dimension spacing;

    // Children.
    Widget directory_label, directory, go_up_button, list, status_label, show_hidden_toggle;
    Widget caption, text_label, text_field, separator, ok_button, cancel_button, help_button;

    DirListing* listing;  // what the list shows, entry by entry
    Widget shell;         // whose close request acts as Cancel
    Boolean in_layout;    // children placed now: their requests wait
} XmpFilePart;

typedef struct _XmpFileRec {
    CorePart core;
    CompositePart composite;
    ConstraintPart constraint;
    XmManagerPart manager;
    XmpFilePart file;
} XmpFileRec;

#endif
