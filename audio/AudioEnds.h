#ifndef AUDIO_AUDIOENDS_H
#define AUDIO_AUDIOENDS_H

#include <memory>
#include <string>

#include "audio/AudioSource.h"

// Sources and sinks named in a word (the options -source and -sink, or
// LUMENOAUD_SOURCE and LUMENOAUD_SINK); the sound server's default
// device when there is no word:
//   pulse        the sound server's default device (source or sink)
//   pulse:NAME   the sound server's device of that name
//   tone:HZ      a sine of HZ hertz (source)
//   wav:PATH     a WAV file, read once or written (source or sink)
//   loop:PATH    a WAV file read over and over (source)
//   none         nothing: silence that is never sent, or sound dropped
// (tone, wav, loop and none are for tests and scripts).
// Null and why when the word names nothing usable.
std::unique_ptr<AudioSource> open_source(const char* name, std::string* why);
std::unique_ptr<AudioSink> open_sink(const char* name, std::string* why);

#endif
