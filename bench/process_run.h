#pragma once
// Runs a program to its end and reports what the system counted for it: wall time, peak
// resident memory and context switches (how often it slept and woke); reads what a running
// process (or this one) has spent so far, whole or thread by thread.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace vorlo::bench {

struct ProcessFigures {
    double wallMs = 0;
    double peakMiB = 0;
    long wakeups = 0; // voluntary context switches
    int exitCode = -1;
};

// The voluntary context switches of every thread of a running process so far.
inline long wakeupsOf(pid_t pid)
{
    long total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(t) + QStringLiteral("/status"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                total += line.mid(24).trimmed().toLong();
    }
    return total;
}

// The CPU time (user and system) a /proc stat file counts: a process's, all its threads, or one
// thread's (/proc/PID/task/TID/stat); 0 when it cannot be read.
inline double cpuMsOfStat(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // Past the program name, which may hold spaces: fields 14 and 15 are utime and stime.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

struct ThreadCpu {
    QString name;
    double cpuMs = 0;
};

// Each thread of a running process so far, by its id: its name and CPU time. The time on the
// CPU in ns where the kernel keeps it (schedstat): stat counts in 10 ms ticks, as coarse as a
// thread's whole share of a resting 30 s.
inline std::map<long, ThreadCpu> threadCpuOf(pid_t pid)
{
    std::map<long, ThreadCpu> threads;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(t) + QStringLiteral("/comm"));
        const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed()) : QString();
        QFile sched(tasks.filePath(t) + QStringLiteral("/schedstat"));
        bool ok = false;
        const double ns = sched.open(QIODevice::ReadOnly) ? sched.readAll().split(' ').value(0).toDouble(&ok) : 0;
        threads[t.toLong()] = {name, ok ? ns / 1e6 : cpuMsOfStat(tasks.filePath(t) + QStringLiteral("/stat"))};
    }
    return threads;
}

// The CPU time of every thread of a running process so far: in ns from the threads alive now
// (a start-up is some 40 ms, four of stat's ticks), or stat's whole-process ticks where those
// are more, a thread having ended.
inline double cpuMsOf(pid_t pid)
{
    const double ticks = cpuMsOfStat(QStringLiteral("/proc/%1/stat").arg(pid));
    double alive = 0;
    for (const auto &[tid, thread] : threadCpuOf(pid))
        alive += thread.cpuMs;
    return alive >= ticks - 10 ? alive : ticks;
}

// The peak resident memory of a running process's own program (VmHWM), 0 when it cannot be
// read. Unlike the rusage of a child started from here, it does not count this process's
// memory, which the kernel carries into the child's figure when it execs.
inline double peakResidentMiB(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Runs the program; while it runs, `during` is called with its process id.
inline ProcessFigures runProcess(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                                 const std::function<void(pid_t)> &during = {})
{
    std::vector<std::string> argStore{program.toStdString()};
    for (const QString &a : args)
        argStore.push_back(a.toStdString());
    std::vector<char *> argv;
    argv.reserve(argStore.size() + 1);
    for (auto &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (const QString &e : env.toStringList())
        envStore.push_back(e.toStdString());
    std::vector<char *> envp;
    envp.reserve(envStore.size() + 1);
    for (auto &e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start " + argStore[0]);
    posix_spawn_file_actions_destroy(&actions);
    if (during)
        during(pid);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    ProcessFigures f;
    f.wallMs = double(timer.nsecsElapsed()) / 1e6;
    f.peakMiB = double(usage.ru_maxrss) / 1024.0;
    f.wakeups = usage.ru_nvcsw;
    f.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return f;
}

} // namespace vorlo::bench
