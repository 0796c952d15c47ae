#ifndef CONF_PROGLIST_H
#define CONF_PROGLIST_H

#include "util/DList.h"

class Msg;
class Prog;

class ProgList : public DList {
public:
    Prog* find(const char* name) const;
    // Takes every AT_PROG out of the message, in message order.
    void buildlist(Msg* msg);
};

#endif
