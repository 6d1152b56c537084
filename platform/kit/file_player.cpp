/*
 * Plays a local file through the media module and turns its events into a load result and signals.
 * setFilePath opens a pending promise, and whichever comes first, a status event, an error or a
 * direct check, settles it; later outcomes find nothing pending. The end of playback is remembered
 * in a flag of its own until a new file, play or seek clears it. Without a module the object still
 * works, but each load fails and the controls do nothing.
 */
#include "platform/kit/file_player.h"

#include "platform/kit/media_module.h"

#include <QFileInfo>
#include <QPromise>
#include <QUrl>

namespace vorlo::platform {

namespace {

std::function<std::unique_ptr<FilePlayer>()> &factory()
{
    static std::function<std::unique_ptr<FilePlayer>()> f;
    return f;
}

class MediaFilePlayer : public FilePlayer {
public:
    MediaFilePlayer()
    {
        if (MediaModule *media = mediaModule())
            player_ = media->createPlayback(true, false);
        if (!player_)
            return;
        player_->setEvents({
            .statusChanged =
                [this](MediaPlayback::Status s) {
                    switch (s) {
                    case MediaPlayback::Status::Loaded:
                        settle({});
                        break;
                    case MediaPlayback::Status::Invalid:
                        // settle() takes an empty string as success, so an invalid source without
                        // a message needs this fallback text.
                        settle(player_->errorString().isEmpty() ? QStringLiteral("invalid media")
                                                                : player_->errorString());
                        break;
                    case MediaPlayback::Status::EndOfMedia:
                        completed_ = true;
                        break;
                    default:
                        break;
                    }
                    emit stateChanged();
                },
            .stateChanged = [this](MediaPlayback::State) { emit stateChanged(); },
            .positionChanged = [this](qint64 ms) { emit positionChanged(ms); },
            .error = [this](const QString &text) { settle(text); },
        });
    }

    QFuture<std::optional<qint64>> setFilePath(const QString &path) override
    {
        // A load still pending fails with "replaced" before its promise is overwritten, so its
        // caller is not left waiting.
        settle(QStringLiteral("replaced"));
        loading_ = std::make_shared<QPromise<std::optional<qint64>>>();
        loading_->start();
        // The future is taken before anything can settle, because settle() moves the promise out
        // of loading_.
        auto future = loading_->future();
        completed_ = false;
        if (!player_) {
            settle(QStringLiteral("cannot play: ") + mediaModuleError());
            return future;
        }
        const QFileInfo info(path);
        if (!info.exists() || !info.isFile()) {
            settle(QStringLiteral("no such file: ") + path);
            return future;
        }
        player_->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
        // Covers a player already Loaded when setSource returns; if an event has settled the load
        // by then, this does nothing.
        if (player_->status() == MediaPlayback::Status::Loaded)
            settle({});
        return future;
    }
    void play() override
    {
        if (!player_)
            return;
        completed_ = false;
        player_->play();
        emit stateChanged();
    }
    void pause() override
    {
        if (player_)
            player_->pause();
    }
    void seek(qint64 ms) override
    {
        if (!player_)
            return;
        completed_ = false;
        player_->setPosition(ms);
        emit stateChanged();
    }
    bool playing() const override { return player_ && player_->state() == MediaPlayback::State::Playing; }
    Processing processing() const override
    {
        // Checked first because EndOfMedia would otherwise fall into the default case and read as
        // Ready.
        if (completed_)
            return Processing::Completed;
        if (!player_)
            return Processing::Idle;
        switch (player_->status()) {
        case MediaPlayback::Status::Loading:
            return Processing::Loading;
        case MediaPlayback::Status::NoMedia:
        case MediaPlayback::Status::Invalid:
            return Processing::Idle;
        default:
            return Processing::Ready;
        }
    }
    qint64 position() const override { return player_ ? player_->position() : 0; }

private:
    void settle(const QString &error)
    {
        if (!loading_)
            return;
        // Emptying loading_ before finishing makes settling happen once per load, and lets code
        // run by the finished future start another load.
        auto promise = std::move(loading_);
        if (error.isEmpty()) {
            const qint64 d = player_->duration();
            // An unknown length is not an error: a duration of 1500 gives 1500, while 0 or less
            // gives an empty optional.
            promise->addResult(d > 0 ? std::optional<qint64>(d) : std::nullopt);
        } else {
            promise->setException(std::make_exception_ptr(std::runtime_error(error.toStdString())));
        }
        promise->finish();
    }

    std::unique_ptr<MediaPlayback> player_; // none without the media module
    std::shared_ptr<QPromise<std::optional<qint64>>> loading_;
    bool completed_ = false;
};

} // namespace

std::unique_ptr<FilePlayer> FilePlayer::create()
{
    // The factory is consulted at each call, so setting one affects only players created later,
    // and an empty function brings back the media player.
    if (factory())
        return factory()();
    return std::make_unique<MediaFilePlayer>();
}

void FilePlayer::setFactory(std::function<std::unique_ptr<FilePlayer>()> f) { factory() = std::move(f); }

} // namespace vorlo::platform
