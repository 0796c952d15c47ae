#ifndef AUDIO_ECHOCHOICE_H
#define AUDIO_ECHOCHOICE_H

#include <string>

// Whether what the source captures is cleaned of echo and noise: the
// option's word ("on" or "off") when there is one, else the user's
// setting LumenoAudio.EchoCancel ("True" or anything else; "" when the
// file does not say), else on for a microphone and off for the tones and
// files of tests and scripts, which no loudspeaker reaches and whose
// steady tones the noise suppressor would take for noise.
bool echo_cancel_wanted(const std::string& option, const std::string& setting,
                        const std::string& source_name);

#endif
