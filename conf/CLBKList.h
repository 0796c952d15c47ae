#ifndef CONF_CLBKLIST_H
#define CONF_CLBKLIST_H

#include <X11/Intrinsic.h>

#include "util/DList.h"

class Network;

enum FuncType { FT_CTL_DAT = 1, FT_USR_SVC = 2, FT_USR_DAT = 3 };

// One descriptor watched on the toolkit loop. The network is not owned.
class CLBKNode : public DListNode {
public:
    CLBKNode(int f, FuncType t, XtInputId id, Network* n) : fd(f), functype(t), inputid(id), net(n)
    {
    }

    int fd;
    FuncType functype;
    XtInputId inputid;
    Network* net;
};

class CLBKList : public DList {
public:
    CLBKNode* callback_from_fd(int fd) const;
};

#endif
