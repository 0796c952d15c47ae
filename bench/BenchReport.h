#ifndef BENCH_BENCHREPORT_H
#define BENCH_BENCHREPORT_H

#include <benchmark/benchmark.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

// Prints the usual table and keeps each benchmark's real time per
// iteration in nanoseconds, so that a program can set figures beside the
// references measured in the same run. Benchmarks made with repeated()
// report their fastest repetition as NAME_min: the machine is shared, and
// the fastest run is the one least disturbed.
class BenchReport : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    // Nanoseconds per iteration of the named benchmark; 0 when it did not run.
    double ns(const std::string& name) const;

private:
    std::map<std::string, double> ns_;
};

// Repetitions, the fastest kept, times in nanoseconds.
void repeated(benchmark::internal::Benchmark* b);
// benchmark::Initialize with the repetitions of all benchmarks run in
// random turns, so that a figure and its reference see the same load.
void initialize_interleaved(int* argc, char** argv);

// The yardstick: a figure beside its anchor measured in the same run,
// the ratio, the goal for it and whether the ratio reaches it. The goal
// is a ceiling on the ratio, or with at_least a floor. Returns whether it
// is met; a missing figure prints nothing and is not met.
void print_goal_header(const char* what, const char* unit, const char* anchor);
bool print_goal(const std::string& what, double figure, double anchor, double goal,
                bool at_least = false);

// Operator new calls since the program started.
long allocation_count();

// The CPU time, user and system, that a process has used so far (from
// /proc); 0 when it cannot be read.
double cpu_seconds(pid_t pid);

#endif
