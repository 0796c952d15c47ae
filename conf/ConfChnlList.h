/*
 * Declares the owned channel list and its look-ups by number and network list.
 */
#ifndef CONF_CONFCHNLLIST_H
#define CONF_CONFCHNLLIST_H

#include "util/DList.h"

class ConfChnl;
class NetList;

// The application's channels, owned.
class ConfChnlList : public DList {
public:
    ConfChnl* find(int id) const;
    ConfChnl* find(NetList* list) const;
};

#endif
