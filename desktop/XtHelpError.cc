/*
 * Keeps one heap copy of the latest message, made before the old one is freed, so a failed copy
 * leaves the earlier text.
 */
#include "desktop/XtHelpError.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

XtHelpError::~XtHelpError()
{
    std::free(message);
}

void XtHelpError::setMessage(const char* text)
{
    if (!text)
        return;
    char* copy = strdup(text);
    if (!copy)
        return;
    std::free(message);
    message = copy;
}

void XtHelpError::format(const char* fmt, ...)
{
    // Longer text is cut to 1279 characters.
    char buf[1280];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    setMessage(buf);
}
