/*
 * Builds the widget tree of the about dialog. create makes a dialog shell, a message box reduced
 * to one button, and inside it a form stacked from top to bottom: heading, grid of team sections,
 * thanks, closing line. Team names are fixed tables, while the people's names and the closing line
 * come from application settings read during create, so those must be in place before it runs. The
 * heading stays blank and the pictures unset, to be filled in through the public widget members.
 * The box is left unmanaged, so nothing appears yet.
 */
#include "desktop/aboutWin_c.h"

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>

#include <string>

#include "desktop/AppResource.h"
#include "desktop/MotifString.h"

namespace {

const char* const kMedium = "-adobe-helvetica-medium-r-normal--12-120-75-75-p-67-iso8859-1";
const char* const kBold = "-adobe-helvetica-bold-r-normal--12-120-75-75-p-70-iso8859-1";
const char* const kLarge = "-adobe-times-medium-r-normal--18-180-75-75-p-94-iso8859-1";

// This table, kTitles and kAuthorSettings share one index, which is also the index into section,
// picture, title and authors: 1 is video in all of them. A new section needs an entry at the same
// place in each, and a larger kSections.
const char* const kSectionNames[aboutWin_c::kSections] = {
    "conferenceLabel", "videoLabel", "audioLabel", "whiteboardLabel",
    "sharedappLabel",  "abLabel",    "docLabel"};
const char* const kTitles[aboutWin_c::kSections] = {
    "Lumeno Conference Team",       "Lumeno Video Team",     "Lumeno Audio Team",
    "Lumeno Whiteboard Team",       "Lumeno SharedApp Team", "Address Book Team",
    "Documentation and Online Help"};
// The authors' names are settings of these names; none are built in.
const char* const kAuthorSettings[aboutWin_c::kSections][2] = {
    {"conferenceAuthors", "ConferenceAuthors"},
    {"videoAuthors", "VideoAuthors"},
    {"audioAuthors", "AudioAuthors"},
    {"whiteboardAuthors", "WhiteboardAuthors"},
    {"sharedappAuthors", "SharedappAuthors"},
    {"abAuthors", "AbAuthors"},
    {"docAuthors", "DocAuthors"}};

// The layout's fonts where the server has them; the default otherwise.
void set_font(Widget w, const char* font)
{
    // Loaded only to learn whether the server has the font, then freed; the font list converter
    // below loads it again by name.
    XFontStruct* fs = XLoadQueryFont(XtDisplay(w), font);
    if (!fs)
        return;
    XFreeFont(XtDisplay(w), fs);
    // A typed argument takes name, type, value and size, and the size of a string counts its
    // terminator.
    XtVaSetValues(w, XtVaTypedArg, XmNfontList, XmRString, font,
                  static_cast<int>(std::string(font).size() + 1), nullptr);
}

Widget label(const char* name, Widget parent, const std::string& text, const char* font)
{
    Widget w = XtVaCreateManagedWidget(name, xmLabelWidgetClass, parent, XmNalignment,
                                       XmALIGNMENT_BEGINNING, nullptr);
    set_font(w, font);
    // A blank takes the place of empty text, so an unset setting still gives a label one line
    // high.
    SetMotifString(w, XmNlabelString, text.empty() ? " " : text.c_str());
    return w;
}

}  // namespace

void aboutWin_c::create(Widget parent)
{
    // With XmDO_NOTHING a close from the window manager neither hides nor destroys the shell by
    // itself. Allowing resize lets the dialog grow when the heading and pictures are set later.
    _xd_rootwidget =
        XtVaCreatePopupShell("aboutWin", xmDialogShellWidgetClass, parent, XmNdeleteResponse,
                             XmDO_NOTHING, XmNallowShellResize, True, nullptr);
    // Created unmanaged on purpose: managing the child of a dialog shell is what pops it up.
    aboutBox = XtVaCreateWidget("aboutBox", xmMessageBoxWidgetClass, _xd_rootwidget, XmNdialogType,
                                XmDIALOG_MESSAGE, nullptr);
    // A message box creates OK, Cancel and Help by itself; only OK is kept, relabelled "Close".
    XtUnmanageChild(XmMessageBoxGetChild(aboutBox, XmDIALOG_CANCEL_BUTTON));
    XtUnmanageChild(XmMessageBoxGetChild(aboutBox, XmDIALOG_HELP_BUTTON));
    SetMotifString(aboutBox, XmNokLabelString, "Close");

    // An extra child of a message box becomes its work area, placed above the buttons.
    aboutForm = XtVaCreateManagedWidget("aboutForm", xmFormWidgetClass, aboutBox,
                                        XmNverticalSpacing, 6, nullptr);
    aboutLabel = label("aboutLabel", aboutForm, " ", kLarge);
    XtVaSetValues(aboutLabel, XmNalignment, XmALIGNMENT_CENTER, XmNtopAttachment, XmATTACH_FORM,
                  XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);

    // In a horizontal RowColumn with column packing, XmNnumColumns counts rows. Seven sections in
    // 4 rows give two to a row and one alone in the last.
    Widget grid = XtVaCreateManagedWidget(
        "aboutGrid", xmRowColumnWidgetClass, aboutForm, XmNorientation, XmHORIZONTAL, XmNpacking,
        XmPACK_COLUMN, XmNnumColumns, 4, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
        aboutLabel, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    for (int i = 0; i < kSections; ++i) {
        section[i] = XtVaCreateManagedWidget(kSectionNames[i], xmFrameWidgetClass, grid, nullptr);
        Widget f = XtVaCreateManagedWidget("sectionForm", xmFormWidgetClass, section[i],
                                           XmNhorizontalSpacing, 4, XmNverticalSpacing, 4, nullptr);
        // No pixmap is set here; until one is, a label without a string shows its widget name.
        picture[i] = XtVaCreateManagedWidget("picture", xmLabelWidgetClass, f, XmNwidth, 50,
                                             XmNheight, 50, XmNtopAttachment, XmATTACH_FORM,
                                             XmNleftAttachment, XmATTACH_FORM, nullptr);
        title[i] = label("title", f, kTitles[i], kBold);
        XtVaSetValues(title[i], XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_WIDGET,
                      XmNleftWidget, picture[i], nullptr);
        // For i = 1 this reads videoAuthors, class VideoAuthors; with neither set, the empty
        // default becomes a blank in label.
        authors[i] =
            label("authors", f,
                  app_resource(parent, kAuthorSettings[i][0], kAuthorSettings[i][1], ""), kMedium);
        XtVaSetValues(authors[i], XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, title[i],
                      XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, picture[i], nullptr);
    }

    thanksLabel =
        XtVaCreateManagedWidget("thanksLabel", xmFrameWidgetClass, aboutForm, XmNtopAttachment,
                                XmATTACH_WIDGET, XmNtopWidget, grid, XmNleftAttachment,
                                XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    Widget thanks =
        XtVaCreateManagedWidget("thanksForm", xmFormWidgetClass, thanksLabel, XmNhorizontalSpacing,
                                4, XmNverticalSpacing, 4, nullptr);
    Widget thanksTitle = label("thanksTitle", thanks, "Many Thanks To", kBold);
    XtVaSetValues(thanksTitle, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                  nullptr);
    thanksNames = label("thanksNames", thanks,
                        app_resource(parent, "thanksNames", "ThanksNames", ""), kMedium);
    XtVaSetValues(thanksNames, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, thanksTitle,
                  XmNleftAttachment, XmATTACH_FORM, nullptr);
    makersLabel = label("makersLabel", aboutForm,
                        app_resource(parent, "makersLine", "MakersLine", ""), kMedium);
    // The bottom attachment closes the chain heading, grid, thanks, closing line, so the form's
    // height covers all four.
    XtVaSetValues(makersLabel, XmNalignment, XmALIGNMENT_CENTER, XmNtopAttachment, XmATTACH_WIDGET,
                  XmNtopWidget, thanksLabel, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                  XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
}
