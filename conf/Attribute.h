#ifndef CONF_ATTRIBUTE_H
#define CONF_ATTRIBUTE_H

#include <rpc/rpc.h>

#include <cstdarg>

// Attribute-value lists: the form of every control message and of every
// description that travels to the conference manager or the registry.
// A list is a pointer to its first element, null when empty, kept in
// ascending id order; equal ids keep the order they were inserted in.

enum {
    AT_STRING = 1,
    AT_INTEGER = 2,
    AT_SHORT = 3,
    AT_LIST = 4,
};

enum {
    AT_FROMAPP = 17,
    AT_MSGTYPE = 257,
    AT_ADDR = 513,
    AT_CHANNEL = 514,
    AT_PROTO = 515,
    AT_LEVEL = 516,
    AT_USER = 528,
    AT_LOGIN = 529,
    AT_NAME = 530,
    AT_HOST = 531,
    AT_HOSTADDR = 532,
    AT_USERID = 533,
    AT_UTYPE = 534,
    AT_UFLAGS = 535,
    AT_USTATUS = 536,
    AT_DEFHOSTADDR = 537,
    AT_DEFHOST = 538,
    AT_SESSNAME = 545,
    AT_SESSID1 = 546,
    AT_SESSID2 = 547,
    AT_PROG = 560,
    AT_PROGNAME = 561,
    AT_PROGVERSION = 562,
    AT_PROTVER = 563,
    AT_PID = 564,
    AT_INUSE = 565,
    AT_TTL = 576,
    AT_TEXT = 577,
    AT_MODE = 578,
    AT_CAPS = 579,
    AT_APPNAME = 580,
    AT_TOUSER = 581,
    AT_PRESENTER = 586,
    AT_ACKREQ = 587,
    AT_VCAPS = 1025,
    AT_VCTLMSG = 1026,
    // A video sender's key for its protected packets, as text; a secret,
    // never shown or logged.
    AT_VMEDIAKEY = 1027,
    // The audio application's capability, announced as AT_VCAPS is.
    AT_ACAPS = 1281,
    AT_ACTLMSG = 1282,
    // An audio sender's key for its protected packets, as AT_VMEDIAKEY is
    // for video; a secret, never shown or logged.
    AT_AMEDIAKEY = 1283,
};

enum { CONF_MULTIWAY = 0, CONF_ONEWAY = 1 };

struct Attribute;

struct AtValue {
    unsigned char type;
    union {
        char* s;       // AT_STRING, owned
        int i;         // AT_INTEGER
        short h;       // AT_SHORT
        Attribute* l;  // AT_LIST, owned
    } v;
};

struct Attribute {
    unsigned short id;
    AtValue value;
    Attribute* next;
};

// Limits on what a decoder accepts from outside: longer texts, deeper
// nesting or more elements make the decoding fail.
enum {
    AV_MAX_STRING = 65536,
    AV_MAX_DEPTH = 32,
    AV_MAX_ELEMENTS = 4096,
};

// value: char* for AT_STRING (copied), int for AT_INTEGER and AT_SHORT,
// Attribute* for AT_LIST (adopted). type is a type code (unsigned char);
// it is passed as int because a variadic call's last named parameter must
// not be of a promoted type.
Attribute* attr_create(unsigned short id, int type, ...);
// A deep copy of one element without its successor; an element of a type
// this side does not know is copied without a value.
Attribute* attr_cp(const Attribute* a);
int attr_destroy(Attribute* a);

// Triplets of id, type and value, ended by an id of 0.
Attribute* av_create(int id, ...);
// Inserts the triplets that start with id and go on in ap into list;
// returns the new head.
Attribute* av_vset(Attribute* list, int id, va_list ap);
Attribute* av_cp(const Attribute* list);
void av_destroy(Attribute* list);
Attribute* av_set(Attribute* list, Attribute* a);
Attribute* av_delete(Attribute* list, unsigned short id);
Attribute* av_remove(Attribute** list, unsigned short id);
// Borrowed text or list, or the integer cast to a pointer; read integers
// back through intptr_t.
void* av_find(const Attribute* list, unsigned short id, void* dflt);
int av_enumerate(Attribute* list, int (*fn)(Attribute*, void*, void*), void* a, void* b);

// Typed reads. The first element with the id counts; an element of
// another type than the one asked for reads as absent, so outside data
// of the wrong type can never be taken for a pointer. Integers accept
// AT_INTEGER and AT_SHORT (sign-extended).
const char* av_find_string(const Attribute* list, unsigned short id, const char* dflt = nullptr);
int av_find_int(const Attribute* list, unsigned short id, int dflt);
Attribute* av_find_list(const Attribute* list, unsigned short id);

// The type the family's vocabulary gives an id (AT_STRING, AT_INTEGER or
// AT_LIST), or 0 for an id it does not fix.
int av_catalogue_type(unsigned short id);
// Checks every element of the list, nested lists included, whose id the
// vocabulary fixes: 0 when all have their type, else the first offending
// id (and its type in *type when type is not null).
unsigned short av_check_types(const Attribute* list, int* type = nullptr);

// Encodes, decodes or frees the list that starts at a. Decoding fills a
// zeroed element in place; the elements behind it are allocated. After a
// failed decode what was decoded so far is still reachable from a and is
// released by xdr_free.
bool_t xdr_Attribute(XDR* xdrs, Attribute* a);
// Decodes as xdr_Attribute, the first element's id and type having been
// read into a already (for readers that must look before they decode).
bool_t xdr_Attribute_rest(XDR* xdrs, Attribute* a);

#endif
