#ifndef MANAGER_MGRPROTO_H
#define MANAGER_MGRPROTO_H

// Messages between conference managers and from the command line to a
// manager (see PROTOCOL.md). They use the ids of the control messages'
// attribute lists, in ranges the applications never send.

enum {
    MM_HELLO = 300,
    MM_JOIN = 301,
    MM_READY = 302,
    MM_ADDUSER = 303,
    MM_ROUTE = 304,
    MM_DELIVER = 305,
    MM_DELUSER = 306,
    MM_END = 307,
    MM_LEAVE = 308,
    MM_ACCEPT = 309,
    MM_ADD = 310,
    MM_ANSWER = 311,
    MM_ROSTER = 312,
    MM_REJOIN = 313,
    MM_CAPS = 314,
    MA_COMMAND = 400,
    MA_REPLY = 401,
};

enum {
    AT_MM_INNER = 1800,    // L: an application's message, routed
    AT_MM_ARG = 1801,      // S: one command-line word, repeated in order
    AT_MM_STATUS = 1802,   // I: a command's exit status
    AT_MM_MGRADDR = 1803,  // S: a manager's TCP address, "host/port"
    AT_MM_REASON = 1804,   // I: why a participant left, or the call ended for it
    AT_MM_TICKET = 1805,   // I: a member's command the hub answers
    AT_MM_PART = 1806,     // L: one participant of a roster, repeated
    AT_MM_STATE = 1807,    // I: a participant's state in a roster
    AT_MM_MEDIA = 1808,    // I: a participant's media in a roster, MD_ bits
};

// AT_MM_REASON.
enum {
    MR_LEFT = 0,      // it left of its own accord
    MR_DECLINED = 1,  // it declined the call
    MR_BUSY = 2,      // it is in another call
    MR_NOANSWER = 3,  // nobody answered the ringing
    MR_REMOVED = 4,   // the hub removed it; AT_USERID names who
    MR_OVER = 5,      // nobody else is left
    MR_TWIN = 6,      // refused: another of its login on its host takes part
};

// AT_MM_STATE.
enum {
    MS_RINGING = 0,
    MS_JOINING = 1,
    MS_READY = 2,
};

// AT_MM_MEDIA.
enum {
    MD_VIDEO = 1,        // it sends video
    MD_AUDIO_MUTED = 2,  // its outgoing audio is muted
    MD_VIDEO_MUTED = 4,  // its outgoing video is muted
};

// Exit statuses of the commands.
enum {
    ST_OK = 0,
    ST_FAILED = 1,
    ST_USAGE = 2,
    ST_DECLINED = 3,
    ST_BUSY = 4,
    ST_NOANSWER = 5,
    ST_UNREACHABLE = 6,
};

#endif
