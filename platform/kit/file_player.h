#pragma once
// FilePlayer: plays one audio file from the device, for a player that shows its progress.
// It loads a path (reporting the length, or none when the file reports none), plays, pauses
// and seeks, and tells whether it plays, whether the end was reached, and where it is.
//
// create() gives the media module's player unless a test installed its own factory
// (setFactory); a path that is not an existing file fails the load at once.

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vorlo::platform {

class FilePlayer : public QObject {
    Q_OBJECT
public:
    enum class Processing { Idle, Loading, Ready, Completed };

    using QObject::QObject;
    ~FilePlayer() override = default;

    // The length in ms, none when the file reports no length; fails when it cannot be played.
    virtual QFuture<std::optional<qint64>> setFilePath(const QString &path) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(qint64 ms) = 0;
    virtual bool playing() const = 0;
    virtual Processing processing() const = 0;
    virtual qint64 position() const = 0;

    static std::unique_ptr<FilePlayer> create();
    // Null restores the media module's player.
    static void setFactory(std::function<std::unique_ptr<FilePlayer>()> factory);

signals:
    void stateChanged();
    void positionChanged(qint64 ms);
};

} // namespace vorlo::platform
