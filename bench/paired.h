#pragma once
// Paired timing for the benchmarks: Vorlo's code and its bare baseline run in turn, round by
// round, so that a machine whose speed drifts moves both alike; each prints the medians and
// the median of the round-by-round ratios.

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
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
