#ifndef CONF_APPL_H
#define CONF_APPL_H

#include <sys/types.h>

#include "util/DListNode.h"

class Msg;
class Prog;

// One running instance of a family program.
class Appl : public DListNode {
public:
    Appl(Prog* prog, const char* option);
    explicit Appl(Msg* msg);
    ~Appl() override;

    int started(long pid);
    // Signals the instance only when this process started it and it has
    // not been reaped; gives the start back to the program.
    void stop();
    int reap();
    int set_prog(Prog* prog);
    void makemsg(Msg* msg);
    virtual void debug(int indent);

    // Not destroyed with the instance, except one made from a message.
    Prog* a_prog = nullptr;
    char* a_option = nullptr;
    long a_pid = -1;
    int a_inuse = 0;
    // a_pid is a child that Prog::start made.
    bool a_child = false;

private:
    bool a_ownprog = false;
};

#endif
