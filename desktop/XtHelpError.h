#ifndef DESKTOP_XTHELPERROR_H
#define DESKTOP_XTHELPERROR_H

// The text of the last failure of the help client (and of the programs
// it starts), for the caller's status line.
class XtHelpError {
public:
    XtHelpError() = default;
    ~XtHelpError();
    XtHelpError(const XtHelpError&) = delete;
    XtHelpError& operator=(const XtHelpError&) = delete;

    // Stores a copy; null stores nothing.
    void setMessage(const char* text);
    // printf-style setMessage.
    void format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    const char* getMessage() const { return message ? message : ""; }

private:
    char* message = nullptr;
};

#endif
