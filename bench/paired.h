#pragma once
// Paired timing for the benchmarks: Vorlo's code and its bare baseline run in turn, round by
// round, so that a machine whose speed drifts moves both alike; each prints the medians and
// the median of the round-by-round ratios.

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <sys/resource.h>
#include <vector>

namespace vorlo::bench {

struct Paired {
    double vorloMs;
    double baselineMs;
    double ratio;
};

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

inline double timeMs(const std::function<void()> &fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return double(t.nsecsElapsed()) / 1e6;
}

// The CPU time this thread spent in fn: for work that runs on one thread, on a shared machine
// where a wall clock also counts the turns other programs took.
inline double threadCpuMs(const std::function<void()> &fn)
{
    timespec a{}, b{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    fn();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    return double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6;
}

// The CPU time every thread of this process has spent so far: for work that spreads over
// threads (a picture scaled in Qt's pool), where one thread's clock would miss some.
inline double processCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec)) * 1e3
        + (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec)) / 1e3;
}

// rounds: pairs measured; each side may prepare untimed state in its own set-up.
inline Paired paired(int rounds, const std::function<double()> &vorlo, const std::function<double()> &baseline)
{
    std::vector<double> a, b, r;
    vorlo();
    baseline(); // warm-up
    for (int i = 0; i < rounds; ++i) {
        const double x = vorlo();
        const double y = baseline();
        a.push_back(x);
        b.push_back(y);
        r.push_back(y > 0 ? x / y : 0.0);
    }
    return {median(a), median(b), median(r)};
}

inline void print(const char *what, const Paired &p, const char *unit = "ms")
{
    std::printf("%-58s vorlo %10.3f %s   baseline %10.3f %s   ratio %6.2f\n", what, p.vorloMs, unit, p.baselineMs, unit,
                p.ratio);
    std::fflush(stdout);
}

} // namespace vorlo::bench
