// Attribute lists as they arrive in a datagram: decoded from memory, then
// copied, searched and encoded again the way the receiving side uses them.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "conf/Attribute.h"

namespace {

// Walks the copied list for av_enumerate, whose void* is the caller's running total. A string
// attribute may hold a null pointer, so that is tested before strlen, which reads the text to its
// terminator.
int visit(Attribute* a, void* count, void*)
{
    ++*static_cast<long*>(count);
    if (a->value.type == AT_STRING && a->value.v.s)
        *static_cast<long*>(count) += static_cast<long>(std::strlen(a->value.v.s));
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xdrproc_t proc = reinterpret_cast<xdrproc_t>(xdr_Attribute);
    std::vector<char> buf(data, data + size);
    XDR x;
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_DECODE);
    // Zeroed because XDR decoding allocates where it finds a null pointer and would write through
    // a stray one.
    Attribute head{};
    bool_t ok = xdr_Attribute(&x, &head);
    xdr_destroy(&x);
    if (ok) {
        Attribute* copy = av_cp(&head);
        long count = 0;
        av_enumerate(copy, visit, &count, nullptr);
        av_find(copy, AT_MSGTYPE, nullptr);
        av_find(copy, AT_NAME, nullptr);
        copy = av_delete(copy, AT_TEXT);
        // av_delete may hand back another head, or null when nothing is left, and an empty list is
        // not encoded.
        if (copy) {
            std::vector<char> out(xdr_sizeof(proc, copy) + 4);
            XDR e;
            xdrmem_create(&e, out.data(), static_cast<u_int>(out.size()), XDR_ENCODE);
            xdr_Attribute(&e, copy);
            xdr_destroy(&e);
        }
        av_destroy(copy);
    }
    // Also runs after a failed decode, which may have allocated part of the list. It frees what
    // head points to, not head itself.
    xdr_free(proc, reinterpret_cast<char*>(&head));
    return 0;
}
