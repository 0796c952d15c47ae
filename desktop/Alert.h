#ifndef DESKTOP_ALERT_H
#define DESKTOP_ALERT_H

#include <X11/Intrinsic.h>

// Blocking alert dialogs. Each runs the toolkit loop, with the mask set by
// AlertSetBlockMask, until it is answered; a window-manager close counts
// as Cancel. Null labels take the defaults ("Ok", the dialog's Cancel).

// Title of every alert; null arguments keep the old values. Without a
// name the toolkit's application name is used.
void AlertSetAppName(const char* name, const char* version);
void AlertSetBlockMask(XtInputMask mask);
// hold(client, true) before an alert's loop and hold(client, false) after
// it: the program holds back what must not run inside an alert while
// everything else, its pictures among them, goes on. Null for none.
void AlertSetHold(void (*hold)(void* client, bool on), void* client);

void Inform(Widget parent, const char* message, const char* ok_label);
void AlertError(Widget parent, const char* message, const char* ok_label);
// True for OK, false for Cancel.
bool AlertConfirm(Widget parent, const char* message, const char* ok_label,
                  const char* cancel_label);
// Asks whether file may be replaced; the OK label defaults to "Overwrite".
bool OverwriteConfirm(Widget parent, const char* file, const char* ok_label,
                      const char* cancel_label);

// The fully qualified name to write to (free it with free()), or null
// when the user must choose again; the reason has then been shown.
char* OkToWriteFile(Widget parent, const char* name);

#endif
