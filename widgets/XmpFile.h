#ifndef WIDGETS_XMPFILE_H
#define WIDGETS_XMPFILE_H

#include <Xm/Xm.h>

// A manager for choosing a file: the current directory, one list of its
// subdirectories and then its files, a status line with the counts, a
// toggle for hidden names, a file-name field and the buttons Ok, Cancel
// and Help. The window manager's close request on the enclosing shell
// acts as Cancel.
//
// String resources read back with XtGetValues point into the widget:
// copy them before the next change. XmString resources come back as
// copies for the caller to free.

extern WidgetClass xmpFileWidgetClass;

typedef struct _XmpFileClassRec* XmpFileWidgetClass;
typedef struct _XmpFileRec* XmpFileWidget;

#define XmpNcurrentDirectory ((char*)"currentDirectory")
#define XmpCCurrentDirectory ((char*)"CurrentDirectory")
#define XmpNcurrentFilter ((char*)"currentFilter")
#define XmpCCurrentFilter ((char*)"CurrentFilter")
#define XmpNcurrentFile ((char*)"currentFile")
#define XmpCCurrentFile ((char*)"CurrentFile")
#define XmpNcurrentFileName ((char*)"currentFileName")
#define XmpCCurrentFileName ((char*)"CurrentFileName")
#define XmpNcurrentFileType ((char*)"currentFileType")
#define XmpCCurrentFileType ((char*)"CurrentFileType")
#define XmpNshowHidden ((char*)"showHidden")
#define XmpCShowHidden ((char*)"ShowHidden")
#define XmpNfileCallback ((char*)"fileCallback")
#define XmpNdirectoryCallback ((char*)"directoryCallback")
#define XmpNbrowseCallback ((char*)"browseCallback")
#define XmpNdirectoryLabelString ((char*)"directoryLabelString")
#define XmpNgoUpLabelString ((char*)"goUpLabelString")
#define XmpNshowHiddenLabelString ((char*)"showHiddenLabelString")
#define XmpNtextLabelString ((char*)"textLabelString")
#define XmpNdirectoryZeroFormat ((char*)"directoryZeroFormat")
#define XmpNdirectoryOneFormat ((char*)"directoryOneFormat")
#define XmpNdirectoryPluralFormat ((char*)"directoryPluralFormat")
#define XmpNfileZeroFormat ((char*)"fileZeroFormat")
#define XmpNfileOneFormat ((char*)"fileOneFormat")
#define XmpNfilePluralFormat ((char*)"filePluralFormat")
#define XmpNhiddenZeroFormat ((char*)"hiddenZeroFormat")
#define XmpNhiddenOneFormat ((char*)"hiddenOneFormat")
#define XmpNhiddenPluralFormat ((char*)"hiddenPluralFormat")
#define XmpCStatusFormat ((char*)"StatusFormat")
// XmNcancelCallback and XmNhelpCallback carry Cancel and Help.

// Callback reasons. The browse callback reports the entry selected:
// XmpCR_FILE or XmpCR_DIRECTORY by its kind. Cancel and Help use
// XmCR_CANCEL and XmCR_HELP.
enum { XmpCR_FILE = 0, XmpCR_DIRECTORY = 1 };
// Values of currentFileType.
enum { XmpFILE_DIRECTORY = 1, XmpFILE_REGULAR = 2 };

// Passed to the widget's callbacks. The strings belong to the widget and
// last only for the call. A help callback reached through the help key
// rather than the Help button gets Motif's XmAnyCallbackStruct: read only
// reason and event there.
typedef struct {
    int reason;
    XEvent* event;
    int currentFileType;
    char* currentFile;
    char* currentFileName;
    char* currentDirectory;
    char* currentFilter;
} XmpFileCallbackStruct;

Widget XmpCreateFile(Widget parent, const char* name, ArgList args, Cardinal count);

#endif
