// Registry traffic as the RPC layer hands it to the XDR procedures, from
// the datagram in memory. The first byte picks what the bytes are:
//   0  a reply of entries (match, dump), used as the client uses it
//   1  a reply of one list (get), copied as the client copies it
//   2  a request carrying a key, answered from a table of entries
//   3  a request carrying an entry (set, unsetx), applied to the table
// A table operation never prunes: that asks the system about processes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "conf/Registry.h"
#include "registry/RegTable.h"

namespace {

int visit(Registry* r, void* count, void*)
{
    ++*static_cast<long*>(count);
    Attribute* key = av_cp(r->r_entry.e_key);
    Attribute* value = av_cp(r->r_entry.e_value);
    av_find(key, AT_NAME, nullptr);
    av_destroy(key);
    av_destroy(value);
    return 0;
}

// The table a service might hold: two entries of the kind the
// applications publish.
void fill(RegTable* table)
{
    char name[] = "video";
    char host[] = "desk.example";
    Attribute* k1 = av_create(AT_NAME, AT_STRING, name, AT_HOST, AT_STRING, host, 0);
    Attribute* v1 = av_create(AT_CHANNEL, AT_SHORT, 3, 0);
    Attribute* k2 = av_create(AT_NAME, AT_STRING, name, AT_USERID, AT_INTEGER, 7, 0);
    table->set(0, 0, 0, k1, v1);
    table->set(0, 0, 0, k2, nullptr);
    av_destroy(k1);
    av_destroy(v1);
    av_destroy(k2);
}

void query(RegTable* table, const Attribute* key)
{
    table->exist(key);
    table->get(key);
    table->count(key);
    registry_freelist(table->match(key));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    int what = data[0] % 4;
    std::vector<char> buf(data + 1, data + size);
    XDR x;
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_DECODE);
    switch (what) {
    case 0: {
        Registry* list = nullptr;
        if (xdr_RegList(&x, &list)) {
            long count = 0;
            registry_enumerate(list, visit, &count, nullptr);
        }
        xdr_free(regxdr::kRegList, reinterpret_cast<char*>(&list));
        break;
    }
    case 1: {
        Attribute* list = nullptr;
        if (xdr_AttrList(&x, &list))
            av_destroy(av_cp(list));
        xdr_free(regxdr::kList, reinterpret_cast<char*>(&list));
        break;
    }
    case 2: {
        Attribute* key = nullptr;
        if (xdr_RegKey(&x, &key)) {
            RegTable table;
            fill(&table);
            query(&table, key);
            table.unset(0, key);
        }
        xdr_free(regxdr::kKey, reinterpret_cast<char*>(&key));
        break;
    }
    default: {
        MapEntry e{};
        if (xdr_MapEntry(&x, &e)) {
            RegTable table;
            fill(&table);
            table.set(0, e.e_pid, 0, e.e_key, e.e_value);
            query(&table, e.e_key);
            table.unsetx(0, e.e_key, e.e_value);
            table.unsetp(0, e.e_pid);
        }
        xdr_free(regxdr::kEntry, reinterpret_cast<char*>(&e));
        break;
    }
    }
    xdr_destroy(&x);
    return 0;
}
