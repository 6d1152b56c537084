// Every task change stores the whole list as one JSON text; these keep an eye on what that
// costs for a large personal list.

#include "app/data/models/task.h"

#include <benchmark/benchmark.h>

using namespace vorlo;
using namespace std::chrono_literals;

namespace {

QList<Task> makeTasks(int n)
{
    QList<Task> tasks;
    const QDateTime start(QDate(2026, 3, 2), QTime(9, 0));
    for (int i = 0; i < n; ++i) {
        QList<SubTask> steps;
        for (int s = 0; s < 5; ++s)
            steps.append(SubTask(QStringLiteral("s%1-%2").arg(i).arg(s), QStringLiteral("Step %1").arg(s), 300s));
        tasks.append(Task(QStringLiteral("t%1").arg(i), QStringLiteral("Task %1").arg(i), 25min, start.addSecs(i * 60), steps,
                          Task::Options{.createdAt = start}));
    }
    return tasks;
}

void encodeList(benchmark::State &state)
{
    const QList<Task> tasks = makeTasks(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Json list = Json::array();
        for (const auto &t : tasks)
            list.push_back(t.toJson());
        benchmark::DoNotOptimize(list.dump());
    }
}

void decodeList(benchmark::State &state)
{
    Json list = Json::array();
    for (const auto &t : makeTasks(static_cast<int>(state.range(0))))
        list.push_back(t.toJson());
    const std::string text = list.dump();
    for (auto _ : state) {
        QList<Task> tasks;
        for (const auto &j : Json::parse(text))
            tasks.append(Task::fromJson(j));
        benchmark::DoNotOptimize(tasks);
    }
}

} // namespace

BENCHMARK(encodeList)->Arg(50)->Arg(500);
BENCHMARK(decodeList)->Arg(50)->Arg(500);
BENCHMARK_MAIN();
