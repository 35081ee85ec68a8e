/*
** side_by_side.h: two ways of doing one thing timed in the same run, so that a busy machine
** slows both alike. Each iteration runs both (alternating which goes first) and times each
** on its own. The counters give each one's mean time per unit in microseconds (a unit is a
** call, or an item of a listing) and their ratio, measured over base; the goals are stated
** on that ratio.
*/
#ifndef BENCH_SIDE_BY_SIDE_H
#define BENCH_SIDE_BY_SIDE_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>

namespace bench {

/* One side: its name in the counters, the work of one iteration, and how many units it does. */
struct Side {
    std::string           name;
    std::function<void()> work;
    double                units = 1;
};

inline double SecondsOf(const std::function<void()> &work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/* Runs base and measured in every iteration; counters <name>_us per unit and ratio. */
inline void SideBySide(benchmark::State &state, const Side &base, const Side &measured) {
    double baseSeconds = 0, measuredSeconds = 0;
    bool measuredFirst = false;
    for (auto _ : state) {
        if (measuredFirst) measuredSeconds += SecondsOf(measured.work);
        baseSeconds += SecondsOf(base.work);
        if (!measuredFirst) measuredSeconds += SecondsOf(measured.work);
        measuredFirst = !measuredFirst;
    }
    double iterations = static_cast<double>(state.iterations());
    double basePerUnit = baseSeconds / (iterations * base.units);
    double measuredPerUnit = measuredSeconds / (iterations * measured.units);
    state.counters[base.name + "_us"] = basePerUnit * 1e6;
    state.counters[measured.name + "_us"] = measuredPerUnit * 1e6;
    state.counters["ratio"] = measuredPerUnit / basePerUnit;
}

}  // namespace bench

#endif
