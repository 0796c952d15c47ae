#ifndef CONF_PROG_H
#define CONF_PROG_H

#include "util/DListNode.h"

class Appl;
class Msg;

// One member program of the conferencing family.
class Prog : public DListNode {
public:
    Prog(const char* name, const char* version, int protver, const char* cmd, int ntimes);
    explicit Prog(Prog* other);
    // From the message's first AT_PROG; keep 0 deletes it from the message.
    Prog(Msg* msg, char keep);
    ~Prog() override;

    // Consumes one start when one is left.
    bool started();
    // Starts an instance: p_cmd split at white space into an argument
    // vector, option appended as one more argument, no shell involved.
    // Null when no start is left or the program cannot be started.
    Appl* start(Appl* a, const char* option);
    void makemsg(Msg* msg);
    virtual void debug(int indent);

    char* p_name = nullptr;
    char* p_version = nullptr;
    int p_protver = 0;
    char* p_cmd = nullptr;
    int p_ntimes = 0;

    // Longest command text start accepts.
    enum { MAX_CMD = 4096 };
};

// The family's program table.
extern const char* const kManagerName;    // "Lumeno"
extern const char* const kVideoName;      // "Lumeno Video"
extern const char* const kAudioName;      // "Lumeno Audio"
extern const char* const kFamilyVersion;  // "2.0.1"

#endif
