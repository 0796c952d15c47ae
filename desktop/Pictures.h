#ifndef DESKTOP_PICTURES_H
#define DESKTOP_PICTURES_H

// The program's built-in XPM pictures (drawn by pictures/draw.py). The
// symbolic colour "mask" marks transparent pixels.

extern const char* VzoomUp_xpm[];
extern const char* VzoomDown_xpm[];
extern const char* VlqSnap_xpm[];
extern const char* VhqSnap_xpm[];
extern const char* VmuteVideo_xpm[];
extern const char* AmuteAudio_xpm[];
extern const char* VmirrorOn_xpm[];
extern const char* VmirrorOff_xpm[];
extern const char* Vdim_xpm[];
extern const char* Vbright_xpm[];
extern const char* VshowOn_xpm[];
extern const char* VshowOff_xpm[];
extern const char* VpipOn_xpm[];
extern const char* VpipOff_xpm[];
// The main window's icon.
extern const char* Video_xpm[];
// The comments window's picture.
extern const char* Comment_xpm[];

// The about box: one picture per member of the family, and the set the
// key sequence switches to.
extern const char* AboutConference_xpm[];
extern const char* AboutVideo_xpm[];
extern const char* AboutAudio_xpm[];
extern const char* AboutWhiteboard_xpm[];
extern const char* AboutSharedApp_xpm[];
extern const char* AboutAddressBook_xpm[];
extern const char* AboutDocumentation_xpm[];
extern const char* AboutConferenceAlt_xpm[];
extern const char* AboutVideoAlt_xpm[];
extern const char* AboutAudioAlt_xpm[];
extern const char* AboutWhiteboardAlt_xpm[];
extern const char* AboutSharedAppAlt_xpm[];
extern const char* AboutAddressBookAlt_xpm[];
extern const char* AboutDocumentationAlt_xpm[];

#endif
