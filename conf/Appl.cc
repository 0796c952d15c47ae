/*
 * Ties a program description to one process: started records the pid, stop signals the process and
 * resets the state, and reap waits for its end. An instance can also be built from a message and
 * written back to one. The program is borrowed unless it came from a message, and a_ownprog
 * records which.
 */
#include "conf/Appl.h"

#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "conf/Msg.h"
#include "conf/Prog.h"
#include "net/Dump.h"

Appl::Appl(Prog* prog, const char* option)
    : a_prog(prog), a_option(option ? strdup(option) : nullptr)
{
}

Appl::Appl(Msg* msg)
{
    // A program without a name is discarded, leaving a_prog null.
    Prog* p = new Prog(msg, 1);
    if (p->p_name) {
        a_prog = p;
        a_ownprog = true;
    } else {
        delete p;
    }
    a_pid = msg->find_int(AT_PID, -1);
    a_inuse = msg->find_int(AT_INUSE, 0);
}

Appl::~Appl()
{
    std::free(a_option);
    if (a_ownprog)
        delete a_prog;
}

// The program may refuse the start; then 0 is returned and a_pid stays unchanged.
int Appl::started(long pid)
{
    if (!a_prog || !a_prog->started())
        return 0;
    a_pid = pid;
    return 1;
}

void Appl::stop()
{
    if (a_pid > 0 && a_child) {
        // Only a child of ours that has not been reaped: its pid cannot
        // have been handed to another process yet.
        int status;
        if (waitpid(static_cast<pid_t>(a_pid), &status, WNOHANG) == 0)
            kill(static_cast<pid_t>(a_pid), SIGTERM);
    }
    a_pid = -1;
    a_child = false;
    a_inuse = 0;
    if (a_prog)
        a_prog->p_ntimes += 1;
}

int Appl::reap()
{
    if (a_pid <= 0)
        return -1;
    int status;
    // Blocks until the child ends, and retries when a signal interrupts the wait.
    while (waitpid(static_cast<pid_t>(a_pid), &status, 0) < 0) {
        if (errno != EINTR)
            break;
    }
    return 0;
}

int Appl::set_prog(Prog* prog)
{
    if (prog == a_prog)
        return 0;
    // Only a program made from a message is freed here; the new one is borrowed.
    if (a_ownprog)
        delete a_prog;
    a_ownprog = false;
    a_prog = prog;
    return prog && prog->started() ? 0 : -1;
}

void Appl::makemsg(Msg* msg)
{
    if (a_prog)
        a_prog->makemsg(msg);
    msg->add(AT_PID, AT_INTEGER, static_cast<int>(a_pid), AT_INUSE, AT_INTEGER, a_inuse, 0);
}

void Appl::debug(int indent)
{
    net_dump(indent, "Appl=%lx", net_id(this));
    net_dump(indent, "Appl::a_prog=%lx", net_id(a_prog));
    if (a_prog)
        a_prog->debug(indent + 1);
    net_dump(indent, "Appl::a_option=%s", a_option ? a_option : "<nil>");
    net_dump(indent, "Appl::a_pid=%ld", a_pid);
    net_dump(indent, "Appl::a_inuse=%d", a_inuse);
}
