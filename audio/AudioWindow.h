#ifndef AUDIO_AUDIOWINDOW_H
#define AUDIO_AUDIOWINDOW_H

#include <X11/Intrinsic.h>

#include <cstdio>
#include <string>
#include <vector>

// What the window asks of the program it shows.
class AudioWindowHost {
public:
    virtual ~AudioWindowHost() = default;
    virtual void window_mute(bool muted) = 0;
    virtual void window_volume(int percent) = 0;
    // A device of the sound server by name.
    virtual void window_source(const std::string& device) = 0;
    virtual void window_sink(const std::string& device) = 0;
    virtual void window_closed() = 0;
};

// The audio program's small window (class LumenoAudio): a line for news,
// the sound server's microphones and loudspeakers to choose from, the
// microphone's level, mute, the output volume and a line for each
// participant. It only shows and asks: the program keeps the state.
// Toolkit thread only.
class AudioWindow {
public:
    struct Device {
        std::string name, description;
    };
    struct Person {
        std::string name;
        bool talking;
        double loss;
        int delay_ms;
    };

    AudioWindow(AudioWindowHost* host, Widget shell, int volume, bool muted);
    AudioWindow(const AudioWindow&) = delete;
    AudioWindow& operator=(const AudioWindow&) = delete;

    void show_message(const char* text);
    // The state, changed elsewhere: no callback runs.
    void show_muted(bool muted);
    // current: the name of the device in use ("" when none is).
    void show_sources(const std::vector<Device>& all, const std::string& current);
    void show_sinks(const std::vector<Device>& all, const std::string& current);
    // The microphone's RMS, 0 to 32767.
    void show_level(int rms);
    void show_people(const std::vector<Person>& people);
    // Where each named widget is on the screen and what each line says,
    // for scripts and tests.
    void dump(FILE* out) const;

private:
    struct Menu {
        Widget option = nullptr, pulldown = nullptr;
        std::vector<Device> devices;
        std::string current;
    };

    void fill(Menu& m, const std::vector<Device>& all, const std::string& current);
    static void set_label(Widget w, const std::string& text);
    static void mute_cb(Widget w, XtPointer self, XtPointer call);
    static void volume_cb(Widget w, XtPointer self, XtPointer call);
    static void device_cb(Widget w, XtPointer self, XtPointer call);
    static void close_cb(Widget w, XtPointer self, XtPointer call);

    AudioWindowHost* host_;
    Widget shell_, message_, level_, mute_, volume_, people_;
    Menu sources_, sinks_;
    std::string message_text_;
    std::vector<Widget> lines_;
    std::vector<std::string> line_texts_;
};

#endif
