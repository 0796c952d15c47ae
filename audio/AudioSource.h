#ifndef AUDIO_AUDIOSOURCE_H
#define AUDIO_AUDIOSOURCE_H

#include <cstdint>
#include <string>

// What an end has to tell the program, one piece a poll: nothing more, a
// line for the user, or that the microphone went away (which mutes it).
enum EndNews { END_NONE, END_NOTE, END_GONE };

// Where outgoing sound comes from: a microphone, a tone, a file.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    // The next AUDIO_FRAME samples; false when there are none (a device
    // gone, a file at its end): the frame is then silence.
    virtual bool read(int16_t* frame) = 0;
    // Once a tick on the toolkit thread, until it says END_NONE.
    virtual EndNews poll(std::string*) { return END_NONE; }
    // A descriptor readable when a frame is there to read, for a source
    // with its own clock; -1: read one frame a tick.
    virtual int ready_fd() const { return -1; }
};

// Where the mixed sound goes: a loudspeaker, a file, nowhere.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    // One frame of AUDIO_FRAME samples; false when it could not be taken.
    virtual bool write(const int16_t* frame) = 0;
    virtual EndNews poll(std::string*) { return END_NONE; }
};

#endif
