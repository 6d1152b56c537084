/*
 * Plays local files through QMediaPlayer behind the FilePlayer interface, unless a factory
 * supplies another player. setFilePath returns a future that stays pending until the media status,
 * an error or a newer load reaches settle, which completes it once. The end of playback is
 * remembered in completed_, which processing() consults before the player's own status.
 */
#include "platform/file_player.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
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
    MediaFilePlayer() : output_(new QAudioOutput(this)), player_(new QMediaPlayer(this))
    {
        player_->setAudioOutput(output_);
        connect(player_, &QMediaPlayer::positionChanged, this, &FilePlayer::positionChanged);
        connect(player_, &QMediaPlayer::playbackStateChanged, this, &FilePlayer::stateChanged);
        connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
            switch (s) {
            case QMediaPlayer::LoadedMedia:
                settle({});
                break;
            case QMediaPlayer::InvalidMedia:
                // The fallback text matters: settle reads an empty string as success.
                settle(player_->errorString().isEmpty() ? QStringLiteral("invalid media") : player_->errorString());
                break;
            case QMediaPlayer::EndOfMedia:
                completed_ = true;
                break;
            default:
                break;
            }
            emit stateChanged();
        });
        connect(player_, &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error, const QString &text) { settle(text); });
    }

    QFuture<std::optional<qint64>> setFilePath(const QString &path) override
    {
        // A load still pending fails with "replaced", so its caller is not left waiting; with none
        // pending this does nothing.
        settle(QStringLiteral("replaced"));
        loading_ = std::make_shared<QPromise<std::optional<qint64>>>();
        loading_->start();
        // Taken before anything can settle, because settle moves the promise out of loading_.
        auto future = loading_->future();
        completed_ = false;
        const QFileInfo info(path);
        if (!info.exists() || !info.isFile()) {
            settle(QStringLiteral("no such file: ") + path);
            return future;
        }
        player_->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
        // Covers media that is already loaded when setSource returns. If the status signal has
        // settled the load by then, this call does nothing.
        if (player_->mediaStatus() == QMediaPlayer::LoadedMedia)
            settle({});
        return future;
    }
    void play() override
    {
        completed_ = false;
        player_->play();
        emit stateChanged();
    }
    void pause() override { player_->pause(); }
    void seek(qint64 ms) override
    {
        // Seeking away from the end leaves the Completed state. The flag is this class's own, so
        // the change is announced here rather than left to the player's signals.
        completed_ = false;
        player_->setPosition(ms);
        emit stateChanged();
    }
    bool playing() const override { return player_->playbackState() == QMediaPlayer::PlayingState; }
    Processing processing() const override
    {
        // Completed wins over the media status until play, seek or a new file clears it.
        if (completed_)
            return Processing::Completed;
        switch (player_->mediaStatus()) {
        case QMediaPlayer::LoadingMedia:
            return Processing::Loading;
        case QMediaPlayer::NoMedia:
        case QMediaPlayer::InvalidMedia:
            return Processing::Idle;
        default:
            return Processing::Ready;
        }
    }
    qint64 position() const override { return player_->position(); }

private:
    void settle(const QString &error)
    {
        if (!loading_)
            return;
        // Moving the promise out empties loading_ first, so a second outcome for the same load,
        // such as an error after InvalidMedia, returns above.
        auto promise = std::move(loading_);
        if (error.isEmpty()) {
            const qint64 d = player_->duration();
            // The result is in milliseconds: 1500 is passed on as 1500, while 0 means an unknown
            // length and gives nullopt.
            promise->addResult(d > 0 ? std::optional<qint64>(d) : std::nullopt);
        } else {
            promise->setException(std::make_exception_ptr(std::runtime_error(error.toStdString())));
        }
        promise->finish();
    }

    QAudioOutput *output_;
    QMediaPlayer *player_;
    std::shared_ptr<QPromise<std::optional<qint64>>> loading_;
    bool completed_ = false;
};

} // namespace

std::unique_ptr<FilePlayer> FilePlayer::create()
{
    // An installed factory replaces the media player entirely; an empty one restores it.
    if (factory())
        return factory()();
    return std::make_unique<MediaFilePlayer>();
}

void FilePlayer::setFactory(std::function<std::unique_ptr<FilePlayer>()> f) { factory() = std::move(f); }

} // namespace vorlo::platform
