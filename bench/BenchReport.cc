/*
 * Gives the benchmark programs their measurements: a count of heap allocations, the CPU time of a
 * process, and results kept by name. Replacing operator new makes the count cover the whole
 * program. ReportRuns fills ns_ as results arrive, and ns() reads it back for figures to hand to
 * print_goal.
 */
#include "bench/BenchReport.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {
std::atomic<long> allocations{0};
}

// Counts every allocation of the program; the benchmarks compare the count
// around a loop of packets.
void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would pass for a failure here, so an empty request asks for
    // one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

long allocation_count()
{
    return allocations.load();
}

double cpu_seconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command name, which may hold spaces.
    size_t close = all.rfind(')');
    if (close == std::string::npos)
        return 0;
    // Starts past the parenthesis and the space after it, so the first field read is number 3.
    std::istringstream f(all.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && f >> field; ++i) {
        if (i == 14)
            utime = std::stoul(field);
        if (i == 15)
            stime = std::stoul(field);
    }
    // Both are in clock ticks: 150 and 50 at 100 ticks a second give 2.0 seconds.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

namespace {
double fastest(const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}
}  // namespace

void repeated(benchmark::internal::Benchmark* b)
{
    // Many short turns rather than a few long ones: on a shared machine
    // the fastest of them is more likely to have run undisturbed.
    b->Unit(benchmark::kNanosecond)
        ->MinTime(0.04)
        ->Repetitions(17)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", fastest);
}

void initialize_interleaved(int* argc, char** argv)
{
    static std::vector<char*> args;
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.assign(argv, argv + *argc);
    // Goes between the program name and the caller's arguments. With an argc of 3 the vector ends
    // up with five entries, the last null, and n is 4.
    args.insert(args.begin() + 1, interleave);
    args.push_back(nullptr);
    int n = *argc + 1;
    benchmark::Initialize(&n, args.data());
}

void BenchReport::ReportRuns(const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
        if (r.time_unit == benchmark::kNanosecond)
            ns_[r.run_name.function_name +
                (r.aggregate_name.empty() ? "" : "_" + r.aggregate_name)] = r.GetAdjustedRealTime();
}

double BenchReport::ns(const std::string& name) const
{
    auto it = ns_.find(name);
    return it == ns_.end() ? 0.0 : it->second;
}

void print_goal_header(const char* what, const char* unit, const char* anchor)
{
    std::printf("\n%-46s %11s %11s %8s  %s\n", what, unit, anchor, "ratio", "goal");
}

bool print_goal(const std::string& what, double figure, double anchor, double goal, bool at_least)
{
    if (figure <= 0 || anchor <= 0)
        return false;
    double ratio = figure / anchor;
    // For figure 150, anchor 100 and goal 2, the ratio 1.50 meets a ceiling but misses a floor.
    bool met = at_least ? ratio >= goal : ratio <= goal;
    std::printf("%-46s %11.3f %11.3f %8.2f  %s %.2fx: %s\n", what.c_str(), figure, anchor, ratio,
                at_least ? ">=" : "<=", goal, met ? "met" : "NOT met");
    return met;
}
