/*
 * Builds, copies, searches, checks and serialises linked lists of typed values. Elements enter a
 * list through av_set, which keeps ids ascending, or through decoding, which keeps the order of
 * the stream. Strings and nested lists belong to their element, so destroying a list releases
 * everything below it, while the find functions hand out borrowed pointers. Encoding and decoding
 * share one walk that uses a fixed stack and a count of elements to bound its work.
 */
#include "conf/Attribute.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The value is read from the caller's arguments by type; an unknown type
// still consumes one pointer-sized argument so the triplets stay in step.
Attribute* attr_vcreate(unsigned short id, unsigned char type, va_list* ap)
{
    // ap is a pointer so that reading a value here also advances the caller's position. The
    // argument is consumed even where null is returned, which lets av_vset skip a null string and
    // carry on with the next triplet.
    Attribute* a = nullptr;
    switch (type) {
    case AT_STRING: {
        const char* s = va_arg(*ap, const char*);
        if (!s)
            return nullptr;
        a = new Attribute();
        a->value.v.s = strdup(s);
        break;
    }
    case AT_INTEGER:
        a = new Attribute();
        a->value.v.i = va_arg(*ap, int);
        break;
    case AT_SHORT:
        a = new Attribute();
        // A short is promoted to int when passed through variadic arguments, so it has to be
        // fetched as int.
        a->value.v.h = static_cast<short>(va_arg(*ap, int));
        break;
    case AT_LIST: {
        Attribute* l = va_arg(*ap, Attribute*);
        if (!l)
            return nullptr;
        a = new Attribute();
        // The list is adopted, not copied; the caller must not free it afterwards.
        a->value.v.l = l;
        break;
    }
    default:
        (void)va_arg(*ap, void*);
        std::fprintf(stderr, "Unsupported type %u\n", type);
        return nullptr;
    }
    a->id = id;
    a->value.type = type;
    return a;
}

// Releases the value but not the element or its successor. The pointer is cleared, so a second
// call finds nothing left to free.
void free_value(Attribute* a)
{
    if (a->value.type == AT_STRING)
        std::free(a->value.v.s);
    else if (a->value.type == AT_LIST)
        av_destroy(a->value.v.l);
    a->value.v.l = nullptr;
}

}  // namespace

Attribute* attr_create(unsigned short id, int type, ...)
{
    va_list ap;
    va_start(ap, type);
    Attribute* a = attr_vcreate(id, static_cast<unsigned char>(type), &ap);
    va_end(ap);
    return a;
}

// The copy's next stays null, so it can be linked elsewhere. Strings are duplicated and nested
// lists copied through av_cp, so the two share no memory.
Attribute* attr_cp(const Attribute* a)
{
    if (!a)
        return nullptr;
    Attribute* c = nullptr;
    switch (a->value.type) {
    case AT_STRING:
        c = attr_create(a->id, AT_STRING, a->value.v.s);
        break;
    case AT_INTEGER:
        c = attr_create(a->id, AT_INTEGER, a->value.v.i);
        break;
    case AT_SHORT:
        c = attr_create(a->id, AT_SHORT, static_cast<int>(a->value.v.h));
        break;
    case AT_LIST: {
        Attribute* l = av_cp(a->value.v.l);
        c = attr_create(a->id, AT_LIST, l);
        break;
    }
    default:
        // Decoded from a peer that knows more types than this side: kept
        // without a value, so that copying a received list never drops it.
        c = new Attribute();
        c->id = a->id;
        c->value.type = a->value.type;
        break;
    }
    return c;
}

int attr_destroy(Attribute* a)
{
    if (!a)
        return 0;
    free_value(a);
    delete a;
    return 0;
}

// The first id comes separately because it is the caller's named parameter. With 564, AT_INTEGER,
// 7, 565, AT_INTEGER, 1, 0 the loop inserts 564 = 7, reads 565 and inserts it, then reads 0 and
// stops. A missing final 0 would make it read past the arguments.
Attribute* av_vset(Attribute* list, int id, va_list ap)
{
    va_list args;
    va_copy(args, ap);
    while (id != 0) {
        int type = va_arg(args, int);
        Attribute* a =
            attr_vcreate(static_cast<unsigned short>(id), static_cast<unsigned char>(type), &args);
        if (a)
            list = av_set(list, a);
        id = va_arg(args, int);
    }
    va_end(args);
    return list;
}

Attribute* av_create(int id, ...)
{
    va_list ap;
    va_start(ap, id);
    Attribute* list = av_vset(nullptr, id, ap);
    va_end(ap);
    return list;
}

Attribute* av_cp(const Attribute* list)
{
    Attribute* head = nullptr;
    // Appending through the last link keeps the source order without a search for each element.
    Attribute** tail = &head;
    for (const Attribute* p = list; p; p = p->next) {
        Attribute* c = attr_cp(p);
        // A partial copy is not handed out: what was built is freed and null returned. An empty
        // source gives null as well.
        if (!c) {
            av_destroy(head);
            return nullptr;
        }
        *tail = c;
        tail = &c->next;
    }
    return head;
}

void av_destroy(Attribute* list)
{
    while (list) {
        // The successor is read first because attr_destroy frees the element that holds it.
        Attribute* after = list->next;
        attr_destroy(list);
        list = after;
    }
}

Attribute* av_set(Attribute* list, Attribute* a)
{
    if (!a)
        return list;
    // pp points at the link to change, so inserting at the head needs no special case. With ids
    // 513, 514, 530, a new 514 passes the old one and lands before 530. The head may change, so
    // callers must keep the returned pointer.
    Attribute** pp = &list;
    while (*pp && (*pp)->id <= a->id)
        pp = &(*pp)->next;
    a->next = *pp;
    *pp = a;
    return list;
}

// Removes only the first element with the id; when there is none, the list comes back unchanged.
Attribute* av_delete(Attribute* list, unsigned short id)
{
    attr_destroy(av_remove(&list, id));
    return list;
}

Attribute* av_remove(Attribute** list, unsigned short id)
{
    for (Attribute** pp = list; *pp; pp = &(*pp)->next) {
        if ((*pp)->id == id) {
            Attribute* a = *pp;
            *pp = a->next;
            // Detached from its old successors, the element now belongs to the caller, who
            // destroys it or inserts it again.
            a->next = nullptr;
            return a;
        }
    }
    return nullptr;
}

// dflt is returned only when the id is absent. A stored integer 0 comes back as a null pointer,
// and so does an element of unknown type.
void* av_find(const Attribute* list, unsigned short id, void* dflt)
{
    for (const Attribute* p = list; p; p = p->next) {
        if (p->id != id)
            continue;
        switch (p->value.type) {
        case AT_STRING:
            return p->value.v.s;
        case AT_INTEGER:
            return reinterpret_cast<void*>(static_cast<intptr_t>(p->value.v.i));
        case AT_SHORT:
            return reinterpret_cast<void*>(static_cast<intptr_t>(p->value.v.h));
        case AT_LIST:
            return p->value.v.l;
        default:
            return nullptr;
        }
    }
    return dflt;
}

namespace {

// Does not stop at a larger id, since a decoded list keeps the sender's order and need not be
// sorted.
const Attribute* first_with(const Attribute* list, unsigned short id)
{
    for (const Attribute* p = list; p; p = p->next)
        if (p->id == id)
            return p;
    return nullptr;
}

}  // namespace

const char* av_find_string(const Attribute* list, unsigned short id, const char* dflt)
{
    const Attribute* a = first_with(list, id);
    return a && a->value.type == AT_STRING && a->value.v.s ? a->value.v.s : dflt;
}

int av_find_int(const Attribute* list, unsigned short id, int dflt)
{
    const Attribute* a = first_with(list, id);
    if (!a)
        return dflt;
    // A value of any other type yields dflt, just as a missing id does.
    if (a->value.type == AT_INTEGER)
        return a->value.v.i;
    if (a->value.type == AT_SHORT)
        return a->value.v.h;
    return dflt;
}

Attribute* av_find_list(const Attribute* list, unsigned short id)
{
    const Attribute* a = first_with(list, id);
    return a && a->value.type == AT_LIST ? a->value.v.l : nullptr;
}

int av_catalogue_type(unsigned short id)
{
    switch (id) {
    case AT_FROMAPP:
    case AT_ADDR:
    case AT_LOGIN:
    case AT_NAME:
    case AT_HOST:
    case AT_USERID:
    case AT_DEFHOST:
    case AT_SESSNAME:
    case AT_PROGNAME:
    case AT_PROGVERSION:
    case AT_TEXT:
    case AT_APPNAME:
    case AT_TOUSER:
    case AT_VMEDIAKEY:
    case AT_AMEDIAKEY:
        return AT_STRING;
    case AT_MSGTYPE:
    case AT_CHANNEL:
    case AT_PROTO:
    case AT_LEVEL:
    case AT_HOSTADDR:
    case AT_UTYPE:
    case AT_UFLAGS:
    case AT_USTATUS:
    case AT_DEFHOSTADDR:
    case AT_SESSID1:
    case AT_SESSID2:
    case AT_PROTVER:
    case AT_PID:
    case AT_INUSE:
    case AT_TTL:
    case AT_MODE:
    case AT_PRESENTER:
    case AT_ACKREQ:
    case AT_VCAPS:
    case AT_VCTLMSG:
    case AT_ACAPS:
    case AT_ACTLMSG:
        return AT_INTEGER;
    case AT_USER:
    case AT_PROG:
    case AT_CAPS:
        return AT_LIST;
    default:
        return 0;
    }
}

namespace {

unsigned short check_types(const Attribute* list, int* type, int depth)
{
    for (const Attribute* p = list; p; p = p->next) {
        int want = av_catalogue_type(p->id);
        int got = p->value.type;
        // AT_PID sent as AT_SHORT passes, because av_find_int reads both integer types; AT_NAME
        // sent as AT_INTEGER fails and 530 is returned. An id the catalogue does not fix may have
        // any type.
        bool ok = !want || got == want || (want == AT_INTEGER && got == AT_SHORT);
        // A list element without a list is an offence even where the id is not fixed.
        if (ok && got == AT_LIST && !p->value.v.l)
            ok = false;
        if (!ok) {
            if (type)
                *type = got;
            return p->id;
        }
        // Decoding bounds the depth already; the guard keeps hand-built
        // lists from recursing without end.
        if (got == AT_LIST && depth < AV_MAX_DEPTH) {
            unsigned short bad = check_types(p->value.v.l, type, depth + 1);
            if (bad)
                return bad;
        }
    }
    return 0;
}

}  // namespace

unsigned short av_check_types(const Attribute* list, int* type)
{
    return check_types(list, type, 0);
}

int av_enumerate(Attribute* list, int (*fn)(Attribute*, void*, void*), void* a, void* b)
{
    while (list) {
        // Read before the call, so fn may free the element it is given, though not the one after
        // it. A non-zero result ends the walk and is passed on.
        Attribute* after = list->next;
        int r = fn(list, a, b);
        if (r)
            return r;
        list = after;
    }
    return 0;
}

namespace {

bool_t xdr_value(XDR* xdrs, Attribute* a)
{
    switch (a->value.type) {
    case AT_STRING: {
        char empty[] = "";
        // xdr_string cannot encode a null pointer, so a missing text goes out as an empty one.
        if (xdrs->x_op == XDR_ENCODE && !a->value.v.s) {
            char* p = empty;
            return xdr_string(xdrs, &p, AV_MAX_STRING);
        }
        return xdr_string(xdrs, &a->value.v.s, AV_MAX_STRING);
    }
    case AT_INTEGER:
        return xdr_int(xdrs, &a->value.v.i);
    case AT_SHORT:
        return xdr_short(xdrs, &a->value.v.h);
    default:
        // Unknown types carry no value on the wire and are kept as they are.
        return TRUE;
    }
}

// Reads or writes an optional-data flag; when decoding a set flag,
// allocates the zeroed element it announces into *slot.
bool_t xdr_link(XDR* xdrs, Attribute** slot, bool* present)
{
    bool_t flag = *slot != nullptr;
    if (!xdr_bool(xdrs, &flag))
        return FALSE;
    *present = flag;
    // The new element is linked at once, so a decode that fails later still leaves it reachable
    // for freeing. Its zeroed string pointer makes xdr_string allocate the text.
    if (xdrs->x_op == XDR_DECODE && flag)
        *slot = new Attribute();
    return TRUE;
}

}  // namespace

namespace {

// head_read: the first element's id and type are in a already.
bool_t xdr_walk(XDR* xdrs, Attribute* a, bool head_read)
{
    // The stream is a pre-order walk: an element, then its nested list,
    // then its successor. Elements whose successor is still to come while
    // their nested list is walked wait on this stack, so neither depth nor
    // length of a list costs native stack.
    Attribute* pending[AV_MAX_DEPTH];
    int depth = 0;
    int count = 0;
    Attribute* cur = a;
    // For A holding B, followed by C: A is read and pushed, then B with its value. B has no
    // successor, so A is popped and its link read, which leads to C. C has none either and the
    // stack is empty, so the walk ends.
    for (;;) {
        // Counts nested elements too and applies to encoding as well: 4096 elements pass, the next
        // one fails.
        if (++count > AV_MAX_ELEMENTS)
            return FALSE;
        if (head_read)
            head_read = false;
        else if (!xdr_u_short(xdrs, &cur->id) || !xdr_u_char(xdrs, &cur->value.type))
            return FALSE;
        if (cur->value.type == AT_LIST) {
            bool nested = false;
            if (!xdr_link(xdrs, &cur->value.v.l, &nested))
                return FALSE;
            if (nested) {
                // Tested before the push so that pending cannot overflow; 32 levels below the top
                // list fit.
                if (depth == AV_MAX_DEPTH)
                    return FALSE;
                pending[depth++] = cur;
                cur = cur->value.v.l;
                continue;
            }
        } else if (!xdr_value(xdrs, cur)) {
            return FALSE;
        }
        for (;;) {
            bool more = false;
            if (!xdr_link(xdrs, &cur->next, &more))
                return FALSE;
            if (more) {
                cur = cur->next;
                break;
            }
            // No successor at the top level means the whole list is done; otherwise the element
            // that holds the finished list continues with its own link.
            if (depth == 0)
                return TRUE;
            cur = pending[--depth];
        }
    }
}

}  // namespace

bool_t xdr_Attribute(XDR* xdrs, Attribute* a)
{
    // Frees what hangs on the first element but not the element itself, which is the caller's
    // storage.
    if (xdrs->x_op == XDR_FREE) {
        free_value(a);
        av_destroy(a->next);
        a->next = nullptr;
        return TRUE;
    }
    return xdr_walk(xdrs, a, false);
}

bool_t xdr_Attribute_rest(XDR* xdrs, Attribute* a)
{
    // Only decoding has a part already read; encoding and freeing treat the first element like the
    // rest.
    return xdrs->x_op == XDR_DECODE ? xdr_walk(xdrs, a, true) : xdr_Attribute(xdrs, a);
}
