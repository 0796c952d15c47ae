#ifndef DESKTOP_HELPTOPICS_H
#define DESKTOP_HELPTOPICS_H

// Topic numbers of the help file, one per window's Help button. The help
// file "lumeno20.hlp" has a text for each.
enum HelpTopic {
    HELP_PREVIEW = 4000,
    HELP_PREVIEW_QUICK = 4050,
    HELP_REMOTE = 4150,
    HELP_CONTROLS = 4200,
    HELP_PREFERENCES = 4300,
    HELP_HQ_SNAPSHOT = 4400,
    HELP_SAVE = 4500,
    HELP_PRINT = 4600,
    HELP_COMMENTS = 2700,
};

constexpr HelpTopic kHelpTopics[] = {HELP_PREVIEW,  HELP_PREVIEW_QUICK, HELP_REMOTE,
                                     HELP_CONTROLS, HELP_PREFERENCES,   HELP_HQ_SNAPSHOT,
                                     HELP_SAVE,     HELP_PRINT,         HELP_COMMENTS};

// Shown in a window's status line while the viewer comes up.
constexpr const char* kOpeningHelp = "Opening help...";

#endif
