#ifndef HYPERHELP_HELPCOMMAND_H
#define HYPERHELP_HELPCOMMAND_H

#include <string>

// One command of the help client: "-c TOPIC FILE" (show a topic),
// "-i FILE" (show the contents), "-q ID" (quit). Toolkit-free.
struct HelpCommand {
    enum Kind { INVALID, TOPIC, CONTENTS, QUIT };
    Kind kind = INVALID;
    int topic = 0;
    long id = 0;
    std::string file;

    // The file part runs to the end of the line, so paths may hold blanks.
    static HelpCommand parse(const std::string& text);
};

#endif
