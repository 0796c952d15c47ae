#ifndef APP_CONTROLCODES_H
#define APP_CONTROLCODES_H

// Codes the video applications of a conference send each other (and the
// own audio application) about their outgoing media.
enum APP_CTLMSG {
    CTL_AUDIO_OFF = 1,
    CTL_AUDIO_ON = 2,
    CTL_AUDIO_MUTED = 3,
    CTL_AUDIO_RESUMED = 4,
    CTL_VIDEO_MUTED = 5,
    CTL_VIDEO_RESUMED = 6,
    CTL_QUALITY_LOW = 7,
    CTL_QUALITY_MEDIUM = 8,
    CTL_QUALITY_HIGH = 9,
    CTL_SNAPPED_YOU = 10,
    CTL_HQ_SNAP_START = 11,
    CTL_HQ_SNAP_DONE = 12,
    CTL_HQ_SEND_START = 13,
    CTL_HQ_SEND_DONE = 14,
};

// The capability bits announced when a conference starts. VCAPS_PROTECTS:
// this program seals its video for peers that announce it too, and opens
// theirs, with keys given through the manager (AT_VMEDIAKEY).
enum { VCAPS_SENDS = 1 << 0, VCAPS_RECEIVES = 1 << 2, VCAPS_PROTECTS = 1 << 3 };

#endif
