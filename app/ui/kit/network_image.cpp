/*
 * Fetches pictures from the web, keeps them decoded in memory and paints them cropped or fitted
 * into a rounded or elliptical box. One NetworkImageCache serves the views: request starts a fetch
 * unless the picture is there or on its way, the outcome goes into images_ and status_, and
 * finished(url) tells the views, each of which picks out its own address. A view asks in setUrl,
 * and again in paintEvent when its picture has left memory. Behind the memory stands a disk cache,
 * set up with the first fetch.
 */
#include "app/ui/kit/network_image.h"

#include "app/ui/kit/account_widgets.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/debug_log.h"
#include "platform/kit/bounded_image.h"
#include "platform/kit/outside_network.h"
#include "platform/kit/outside_request.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace vorlo {

namespace {

// At least 1, so that even an empty image weighs something against the memory budget.
qint64 costOf(const QImage &image) { return std::max<qint64>(1, image.sizeInBytes()); }

} // namespace

NetworkImageCache::NetworkImageCache() : QObject(QCoreApplication::instance())
{
    images_.setMaxCost(kMemoryBudgetBytes);
}

// The first call must come after the application object is made, since that becomes the cache's
// parent.
NetworkImageCache &NetworkImageCache::instance()
{
    // Owned by the application object, so it goes before Qt does.
    static auto *cache = new NetworkImageCache();
    return *cache;
}

// Before the first fetch the folder is only remembered and ensureNetwork applies it; later the
// disk cache in use is switched to it as well.
void NetworkImageCache::setCacheDirectory(const QString &folder)
{
    folder_ = folder;
    if (disk_)
        disk_->setCacheDirectory(folder_);
}

QString NetworkImageCache::cacheDirectory() const
{
    if (!folder_.isEmpty())
        return folder_;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("images"));
}

void NetworkImageCache::ensureNetwork()
{
    if (network_)
        return;
    network_ = new platform::OutsideNetwork(this);
    platform::guardNetworkAccess(*network_);
    disk_ = new QNetworkDiskCache(network_);
    disk_->setCacheDirectory(cacheDirectory());
    disk_->setMaximumCacheSize(qint64(100) * 1024 * 1024);
    network_->setCache(disk_);
}

bool NetworkImageCache::isWebAddress(const QString &url)
{
    const QUrl u(url.trimmed());
    return u.isValid() && (u.scheme() == QLatin1String("http") || u.scheme() == QLatin1String("https"))
        && !u.host().isEmpty();
}

NetworkImageCache::Status NetworkImageCache::status(const QString &url) const
{
    // images_ may drop a picture to make room without touching status_, so Ready counts only while
    // the picture is still held; None lets request fetch it again.
    const Status s = status_.value(url, Status::None);
    return s == Status::Ready && !images_.contains(url) ? Status::None : s;
}

QImage NetworkImageCache::image(const QString &url) const
{
    // object() also marks the picture as the last used, so those being painted are the last to be
    // dropped.
    const QImage *image = images_.object(url);
    return image ? *image : QImage();
}

void NetworkImageCache::clearMemory()
{
    images_.clear();
    status_.clear();
}

void NetworkImageCache::insert(const QString &url, const QImage &image)
{
    images_.insert(url, new QImage(image), costOf(image));
    // QCache deletes at once an object that costs more than the whole budget, so the picture may
    // already be gone here.
    status_[url] = images_.contains(url) ? Status::Ready : Status::None;
    emit finished(url);
}

void NetworkImageCache::request(const QString &url)
{
    const Status s = status(url);
    // A Failed address passes this check and is tried again.
    if (s == Status::Ready || s == Status::Loading)
        return;
    if (!isWebAddress(url)) {
        status_[url] = Status::Failed;
        // Left to the event loop so that finished comes after request has returned, as it does for
        // a real fetch.
        QTimer::singleShot(0, this, [this, url] { emit finished(url); });
        return;
    }
    ensureNetwork();
    status_[url] = Status::Loading;
    ++fetches_;
    QNetworkRequest request = platform::outsideRequest(QUrl(url.trimmed()));
    // The disk copy wins over the network: a picture once fetched shows without it.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, true);
    QNetworkReply *reply = network_->get(request);
    platform::limitReply(reply, kMaxBytes, std::chrono::milliseconds(kTimeoutMs));
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        // The reply is emitting its signal and is still read below, so it may go only once control
        // is back in the event loop.
        reply->deleteLater();
        QImage image;
        QString why = reply->errorString();
        if (reply->error() == QNetworkReply::NoError && !platform::replyTooLarge(reply)) {
            QByteArray bytes = platform::replyBody(reply);
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            platform::BoundedRead read = platform::readBounded(reader, QSize(kMaxShownEdge, kMaxShownEdge));
            image = std::move(read.image);
            why = read.error;
        }
        // A null image stands for every failure alike: a network error, a reply that is too large,
        // or bytes that do not decode.
        if (image.isNull()) {
            platform::debugLog(QStringLiteral("Image failed to load: ") + why);
            status_[url] = Status::Failed;
            // A broken copy must not stand in for the picture next time.
            if (disk_)
                disk_->remove(reply->url());
        } else {
            // Taken before the move: a moved-from image would report no bytes and be booked at a
            // cost of 1.
            const qint64 cost = costOf(image);
            images_.insert(url, new QImage(std::move(image)), cost);
            status_[url] = Status::Ready;
        }
        emit finished(url);
    });
}

// ---- view ------------------------------------------------------------------------------

NetworkImage::NetworkImage(QWidget *parent) : QWidget(parent), spinner_(new SmallSpinner(24, 2.5, this))
{
    spinner_->hide();
    connect(&NetworkImageCache::instance(), &NetworkImageCache::finished, this, [this](const QString &url) {
        if (url != url_)
            return;
        syncSpinner();
        update();
        emit statusChanged();
    });
}

void NetworkImage::setUrl(const QString &url)
{
    if (url == url_)
        return;
    url_ = url;
    if (!url_.isEmpty())
        NetworkImageCache::instance().request(url_);
    // A picture already in memory brings no finished signal, so the view brings itself up to date
    // here.
    syncSpinner();
    update();
}

NetworkImageCache::Status NetworkImage::status() const { return NetworkImageCache::instance().status(url_); }

void NetworkImage::syncSpinner()
{
    const bool loading = status() == NetworkImageCache::Status::Loading;
    spinner_->setColor(AppTheme::of(this).mutedText);
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
    spinner_->setVisible(loading);
}

void NetworkImage::resizeEvent(QResizeEvent *) { syncSpinner(); }

void NetworkImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(rect());
    QPainterPath clip;
    if (circular_)
        clip.addEllipse(box);
    else
        clip.addRoundedRect(box, radius_, radius_);
    auto s = status();
    // Only None asks again. A Failed picture is not retried from here, or each repaint would start
    // another fetch.
    if (s == NetworkImageCache::Status::None && !url_.isEmpty()) {
        // It left memory since: back from the disk cache.
        NetworkImageCache::instance().request(url_);
        s = status();
        // Moving or showing the spinner waits until painting is over, as it changes a child
        // widget; the call is dropped if the view is gone by then.
        QTimer::singleShot(0, this, [this] { syncSpinner(); });
    }
    if (s == NetworkImageCache::Status::Ready) {
        const QImage img = NetworkImageCache::instance().image(url_);
        p.setClipPath(clip);
        if (fit_ == Fit::Cover) {
            // Fills the box and lets the clip cut the excess: a 200x200 picture in a 100x50 box
            // becomes 100x100 with its top at -25, losing 25 above and below.
            const QSizeF scaled = QSizeF(img.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
            const QRectF target((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2,
                                scaled.width(), scaled.height());
            p.drawImage(target, img);
        } else {
            // Shows the whole picture: the same 200x200 in 100x50 becomes 50x50 with its left edge
            // at 25.
            const QSizeF scaled = QSizeF(img.size()).scaled(box.size(), Qt::KeepAspectRatio);
            p.drawImage(QRectF((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2, scaled.width(),
                               scaled.height()),
                        img);
        }
        return;
    }
    if (placeholder_) {
        p.setClipPath(clip);
        // The status lets the callback tell loading from failure. It draws inside the clip and
        // takes the place of both the grey ground and the icon.
        placeholder_(p, box, s);
        return;
    }
    const ThemeData &t = AppTheme::of(this);
    QColor grey = t.imagePlaceholder;
    p.fillPath(clip, grey);
    if (s == NetworkImageCache::Status::Failed || url_.isEmpty()) {
        // Half the shorter side, at most 48: a 60x60 box gets an icon of 30, a 200x120 box one of
        // 48.
        const double e = std::min(48.0, std::min(box.width(), box.height()) / 2);
        AppIcons::paint(p, AppIcon::BrokenImage, QRectF(box.center().x() - e / 2, box.center().y() - e / 2, e, e),
                        t.mutedText);
    }
}

} // namespace vorlo
