// A registry lookup of one participant's key in a table that another
// user filled with many entries of many attributes, through the table's
// key index, beside a scan that compares the key with every entry
// attribute by attribute as the reference from this run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "registry/RegTable.h"

namespace {

const int kEntries = 2000, kAttributes = 300;

// Builds three identifying attributes plus "extra" integer ones with ids from 3000 up, so 300
// extras end at id 3299. The caller owns the list.
Attribute* key(const char* login, int chnl, int extra)
{
    Attribute* k = av_create(AT_PROGNAME, AT_STRING, "LumenoVideo", AT_LOGIN, AT_STRING, login,
                             AT_CHANNEL, AT_INTEGER, chnl, 0);
    for (int i = 0; i < extra; ++i)
        k = av_set(k, attr_create(static_cast<unsigned short>(3000 + i), AT_INTEGER, i));
    return k;
}

// Id and type must agree before the value is read, since the type says which member of v is in
// use. A null string equals an empty one, and types other than string and integer match on id and
// type alone.
bool same(const Attribute* a, const Attribute* b)
{
    if (a->id != b->id || a->value.type != b->value.type)
        return false;
    switch (a->value.type) {
    case AT_STRING:
        return strcmp(a->value.v.s ? a->value.v.s : "", b->value.v.s ? b->value.v.s : "") == 0;
    case AT_INTEGER:
        return a->value.v.i == b->value.v.i;
    default:
        return true;
    }
}

// Every query attribute looked for among the stored ones.
bool scan_matches(const Attribute* query, const Attribute* stored)
{
    for (const Attribute* q = query; q; q = q->next) {
        bool found = false;
        // Attributes that only the stored key has are ignored. A query attribute that is absent
        // costs a walk over the whole stored list, as the login "alice" does against each "flood"
        // key.
        for (const Attribute* s = stored; s && !found; s = s->next)
            found = same(q, s);
        if (!found)
            return false;
    }
    return true;
}

// Owns the keys in scan and the query. The scan gets its own copy of the query, so the destructor
// frees each list once.
struct Tables {
    std::unique_ptr<RegTable> table;
    std::vector<Attribute*> scan;
    Attribute* query = nullptr;

    Tables()
    {
        RegTable::Limits lim;
        // Room for the 2000 flood entries and the one of alice.
        lim.entries = lim.user_entries = kEntries + 1;
        lim.bytes = lim.user_bytes = size_t(1) << 34;
        lim.entry_bytes = size_t(1) << 20;
        table = std::make_unique<RegTable>(lim);
        for (int i = 0; i < kEntries; ++i) {
            Attribute* k = key("flood", i, kAttributes);
            table->set(65534, 100, 0, k, nullptr);
            scan.push_back(k);
        }
        query = key("alice", 0, 0);
        table->set(1000, 200, 0, query, nullptr);
        // Placed last, so the scan passes all 2000 flood keys before it matches.
        scan.push_back(av_cp(query));
    }
    ~Tables()
    {
        for (Attribute* a : scan)
            av_destroy(a);
        av_destroy(query);
    }
};

Tables& tables()
{
    // Built on the first call and shared by both benchmarks, which fetch it before their timed
    // loops.
    static Tables t;
    return t;
}

void BM_IndexedLookup(benchmark::State& state)
{
    Tables& t = tables();
    for (auto _ : state)
        benchmark::DoNotOptimize(t.table->get(t.query));
    state.counters["examined"] = static_cast<double>(t.table->examined());
}

void BM_ScanLookup(benchmark::State& state)
{
    Tables& t = tables();
    for (auto _ : state) {
        const Attribute* found = nullptr;
        for (const Attribute* k : t.scan)
            if (scan_matches(t.query, k)) {
                found = k;
                break;
            }
        benchmark::DoNotOptimize(found);
    }
    // The match is the last entry, so every pass looks at all 2001 keys.
    state.counters["examined"] = static_cast<double>(t.scan.size());
}

}  // namespace

BENCHMARK(BM_IndexedLookup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanLookup)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
