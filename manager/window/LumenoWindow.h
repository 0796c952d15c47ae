#ifndef MANAGER_WINDOW_LUMENOWINDOW_H
#define MANAGER_WINDOW_LUMENOWINDOW_H

// The manager's window: a Motif main window (class "Lumeno") that drives
// the participant's manager with the same commands as the command line,
// over its local socket. Calls ring in it while it is open. 0 when it
// ran and was closed, 1 when it could not start.
int lumeno_window(int argc, char** argv);

#endif
