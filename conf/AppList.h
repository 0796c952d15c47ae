/*
 * Declares the instance list; its nodes are read as Appl.
 */
#ifndef CONF_APPLIST_H
#define CONF_APPLIST_H

#include "util/DList.h"

class Appl;

class AppList : public DList {
public:
    Appl* find(long pid) const;
    Appl* find(const char* name) const;
    Appl* findnotuse(const char* name) const;
};

#endif
