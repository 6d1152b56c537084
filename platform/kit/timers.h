#pragma once
// Timers: single-shot delays that go through one replaceable source, so that a screen whose
// behaviour is a chain of waits (a 250 ms pause, 100 ms polls, a 4 s close) runs on virtual
// time in its tests. By default a delay is a QTimer single shot on the UI loop.
//
//   platform::Timers::singleShot(200, context, [this] { restart(); });
//
// A delay never runs once its context is gone. ManualTimers (tests) installs itself as the
// source for its lifetime; advance(ms) runs what falls due in that span, in order of due time
// (then of scheduling), delivering posted events before each step so that stream events and
// queued refreshes interleave as they would on the real loop.

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

namespace vorlo::platform {

class Timers {
public:
    using Source = std::function<void(int ms, QObject *context, std::function<void()> fn)>;
    static void singleShot(int ms, QObject *context, std::function<void()> fn);
    // An empty source restores the QTimer one.
    static void setSource(Source source);
};

// A repeating tick through Timers: start() schedules fn every intervalMs until stop(), the
// context's end or the ticker's destruction.
class Ticker {
public:
    Ticker() = default;
    ~Ticker() { stop(); }
    Ticker(const Ticker &) = delete;
    Ticker &operator=(const Ticker &) = delete;

    void start(int intervalMs, QObject *context, std::function<void()> fn);
    void stop()
    {
        ++generation_;
        active_ = false;
    }
    bool isActive() const { return active_; }

private:
    void schedule();
    int intervalMs_ = 0;
    QPointer<QObject> context_;
    std::function<void()> fn_;
    quint64 generation_ = 0;
    bool active_ = false;
};

class ManualTimers {
public:
    ManualTimers();
    ~ManualTimers();
    ManualTimers(const ManualTimers &) = delete;
    ManualTimers &operator=(const ManualTimers &) = delete;

    // Moves virtual time on by ms, running every delay that falls due on the way.
    void advance(int ms);
    qint64 elapsedMs() const { return now_; }
    // Delays waiting whose context still lives.
    int pending() const;

private:
    struct Entry {
        qint64 due;
        quint64 seq;
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    std::vector<Entry> queue_;
    qint64 now_ = 0;
    quint64 seq_ = 0;
};

} // namespace vorlo::platform
