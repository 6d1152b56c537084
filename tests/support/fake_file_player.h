#pragma once
// FakeFilePlayer: a file player for tests that reads a real PCM WAV file (its header gives the
// length) and plays nothing: the test moves the position and reaches the end. FakeFilePlayers
// installs it as the factory for one test and puts the real player back afterwards; every
// player made is kept in `made` (weakly) for the test to drive.

#include "platform/kit/file_player.h"

#include <QFile>
#include <QPointer>
#include <QPromise>
#include <QtEndian>

#include <vector>

namespace vorlo::testing {

class FakeFilePlayer : public platform::FilePlayer {
public:
    QFuture<std::optional<qint64>> setFilePath(const QString &path) override
    {
        path_ = path;
        calls << QStringLiteral("load");
        QPromise<std::optional<qint64>> p;
        p.start();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            p.setException(std::make_exception_ptr(std::runtime_error("cannot open " + path.toStdString())));
            p.finish();
            return p.future();
        }
        const QByteArray head = f.read(44);
        if (head.size() < 44 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE") {
            p.setException(std::make_exception_ptr(std::runtime_error("not a WAV file")));
            p.finish();
            return p.future();
        }
        const auto byteRate = qFromLittleEndian<quint32>(head.constData() + 28);
        const auto dataLength = qFromLittleEndian<quint32>(head.constData() + 40);
        const qint64 ms = byteRate ? qint64(dataLength) * 1000 / byteRate : 0;
        duration_ = ms;
        processing_ = Processing::Ready;
        p.addResult(ms > 0 ? std::optional<qint64>(ms) : std::nullopt);
        p.finish();
        return p.future();
    }
    void play() override
    {
        calls << QStringLiteral("play");
        if (processing_ == Processing::Completed)
            return; // a finished item stays at its end until it is sought back
        playing_ = true;
        emit stateChanged();
    }
    void pause() override
    {
        calls << QStringLiteral("pause");
        playing_ = false;
        emit stateChanged();
    }
    void seek(qint64 ms) override
    {
        calls << QStringLiteral("seek %1").arg(ms);
        position_ = ms;
        if (processing_ == Processing::Completed)
            processing_ = Processing::Ready;
        emit positionChanged(ms);
        emit stateChanged();
    }
    bool playing() const override { return playing_; }
    Processing processing() const override { return processing_; }
    qint64 position() const override { return position_; }

    // The test's side.
    void advanceTo(qint64 ms)
    {
        position_ = ms;
        emit positionChanged(ms);
    }
    // Played out: the position stands at the end, the item is completed (and still "playing",
    // as the platform's players report it).
    void reachEnd()
    {
        position_ = duration_;
        processing_ = Processing::Completed;
        emit positionChanged(position_);
        emit stateChanged();
    }

    QStringList calls;
    QString path_;
    qint64 duration_ = 0;

private:
    bool playing_ = false;
    Processing processing_ = Processing::Idle;
    qint64 position_ = 0;
};

struct FakeFilePlayers {
    FakeFilePlayers()
    {
        platform::FilePlayer::setFactory([this] {
            auto p = std::make_unique<FakeFilePlayer>();
            made.push_back(p.get());
            return p;
        });
    }
    ~FakeFilePlayers() { platform::FilePlayer::setFactory({}); }
    FakeFilePlayer *last() const
    {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (*it)
                return it->data();
        return nullptr;
    }
    std::vector<QPointer<FakeFilePlayer>> made;
};

} // namespace vorlo::testing
