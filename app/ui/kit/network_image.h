#pragma once
// Network images with a disk cache, shared by every view that shows a picture from the web
// (the digest's header, achievement badges, avatars).
//
// NetworkImageCache keeps decoded pictures in memory within kMemoryBudgetBytes (the least
// recently used go first) and their bytes in a QNetworkDiskCache (the app's cache folder,
// "images"), and asks the disk cache first: a picture fetched once is shown again without the
// network, also after a restart, with the server gone or after it left memory. Only http and
// https addresses are fetched; any other text fails at once (it is never read as a local
// file). A reply is capped at 20 MB and 30 s; a picture is decoded at most at kMaxShownEdge
// (no view shows one larger), and one that cannot be decoded or would take too much memory to
// decode (bounded_image.h) fails.
//
// NetworkImage is the view: the picture filling its box (cropped) or fitted into it, with a
// grey box and a spinner while it loads and a broken-picture icon when it fails.

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>

class QNetworkAccessManager;
class QNetworkDiskCache;

namespace vorlo {

class SmallSpinner;

class NetworkImageCache : public QObject {
    Q_OBJECT
public:
    enum class Status { None, Loading, Ready, Failed };
    static constexpr qint64 kMaxBytes = qint64(20) * 1024 * 1024;
    static constexpr int kTimeoutMs = 30000;
    static constexpr int kMaxShownEdge = 1024;
    static constexpr qint64 kMemoryBudgetBytes = qint64(32) * 1024 * 1024;

    static NetworkImageCache &instance();

    // The disk cache's folder (tests give their own; the default is the app's cache folder).
    void setCacheDirectory(const QString &folder);
    QString cacheDirectory() const;

    static bool isWebAddress(const QString &url);
    // None again for a picture that left memory: a request brings it back from the disk.
    Status status(const QString &url) const;
    QImage image(const QString &url) const;
    // What the decoded pictures in memory take (tests).
    qint64 memoryBytes() const { return images_.totalCost(); }
    // Starts a fetch unless the picture is in memory or on its way (a failed one is tried
    // again); finished() follows, also for an address that cannot be fetched.
    void request(const QString &url);
    // Forgets the decoded pictures (the disk cache stays): for tests of the disk cache.
    void clearMemory();
    // Puts a picture in memory as if it had been fetched (the gallery's fixture pictures).
    void insert(const QString &url, const QImage &image);
    // Network requests started so far (tests).
    int fetchCount() const { return fetches_; }

signals:
    void finished(const QString &url);

private:
    NetworkImageCache();
    void ensureNetwork();
    QNetworkAccessManager *network_ = nullptr;
    QNetworkDiskCache *disk_ = nullptr;
    QString folder_;
    QCache<QString, QImage> images_;
    QHash<QString, Status> status_;
    int fetches_ = 0;
};

class NetworkImage : public QWidget {
    Q_OBJECT
public:
    enum class Fit { Cover, Contain };
    explicit NetworkImage(QWidget *parent = nullptr);

    void setUrl(const QString &url);
    QString url() const { return url_; }
    void setFit(Fit fit)
    {
        fit_ = fit;
        update();
    }
    void setCornerRadius(double r)
    {
        radius_ = r;
        update();
    }
    // A circle instead of a rounded box.
    void setCircular(bool on)
    {
        circular_ = on;
        update();
    }
    // What stands in while loading and after failing: the default grey box / a broken-picture
    // icon, or a painter of the caller's. The spinner turns over either while the picture loads.
    using Placeholder = std::function<void(QPainter &, const QRectF &, NetworkImageCache::Status)>;
    void setPlaceholder(Placeholder p)
    {
        placeholder_ = std::move(p);
        update();
    }
    NetworkImageCache::Status status() const;

signals:
    void statusChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void syncSpinner();
    QString url_;
    Fit fit_ = Fit::Cover;
    double radius_ = 0;
    bool circular_ = false;
    Placeholder placeholder_;
    SmallSpinner *spinner_;
};

} // namespace vorlo
