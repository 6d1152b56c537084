#include "platform/base/outside_json.h"

#include <vector>

namespace vorlo::platform {

constexpr qsizetype kMiB = qsizetype(1024) * 1024;

const JsonSource JsonSource::storedValue{"stored value", 32 * kMiB};
const JsonSource JsonSource::chatReply{"chat reply", 4 * kMiB};
const JsonSource JsonSource::serverReply{"server reply", 4 * kMiB};
const JsonSource JsonSource::webSocketFrame{"WebSocket frame", 1 * kMiB};
const JsonSource JsonSource::channelPayload{"channel payload", 8 * kMiB};
const JsonSource JsonSource::socketMessage{"socket message", qsizetype(64) * 1024};
const JsonSource JsonSource::widgetFile{"widget file", 8 * kMiB};

namespace {

struct TooDeep {};

} // namespace

JsonRead readOutsideJson(std::string_view utf8, const JsonSource &source)
{
    JsonRead read;
    if (qsizetype(utf8.size()) > source.maxBytes) {
        read.error = QStringLiteral("%1 too large (%2 bytes, limit %3)")
                         .arg(QLatin1String(source.name))
                         .arg(qsizetype(utf8.size()))
                         .arg(source.maxBytes);
        return read;
    }
    // A raw NUL never belongs in JSON text, and the library would take it for the end.
    if (utf8.find('\0') != std::string_view::npos) {
        read.error = QStringLiteral("%1 is not well-formed JSON (byte %2)")
                         .arg(QLatin1String(source.name))
                         .arg(qsizetype(utf8.find('\0')));
        return read;
    }
    // The callback sees every container as it opens, with the number of enclosing containers:
    // the parse stops there, before anything deeper is built.
    const Json::parser_callback_t limitDepth = [](int depth, Json::parse_event_t event, Json &) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)
            && depth >= kMaxJsonDepth)
            throw TooDeep{};
        return true;
    };
    try {
        read.value = Json::parse(utf8.begin(), utf8.end(), limitDepth);
    } catch (const TooDeep &) {
        read.value = nullptr;
        read.error =
            QStringLiteral("%1 nested deeper than %2 levels").arg(QLatin1String(source.name)).arg(kMaxJsonDepth);
    } catch (const Json::parse_error &e) {
        // The library's own text quotes the input; only the position goes to the caller.
        read.value = nullptr;
        read.error = QStringLiteral("%1 is not well-formed JSON (byte %2)").arg(QLatin1String(source.name)).arg(e.byte);
    } catch (const Json::exception &) {
        read.value = nullptr;
        read.error = QStringLiteral("%1 is not well-formed JSON").arg(QLatin1String(source.name));
    }
    return read;
}

JsonRead readOutsideJson(const QByteArray &utf8, const JsonSource &source)
{
    return readOutsideJson(std::string_view(utf8.constData(), std::size_t(utf8.size())), source);
}

JsonRead readOutsideJson(const QString &text, const JsonSource &source)
{
    // Every character takes at least one byte of UTF-8: refuse before converting a huge text.
    if (text.size() > source.maxBytes) {
        JsonRead read;
        read.error = QStringLiteral("%1 too large (%2 characters, limit %3 bytes)")
                         .arg(QLatin1String(source.name))
                         .arg(text.size())
                         .arg(source.maxBytes);
        return read;
    }
    return readOutsideJson(text.toUtf8(), source);
}

bool jsonDepthWithin(const Json &value, int maxDepth)
{
    std::vector<std::pair<const Json *, int>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [v, depth] = pending.back();
        pending.pop_back();
        if (!v->is_structured())
            continue;
        if (depth > maxDepth)
            return false;
        for (const Json &child : *v)
            pending.emplace_back(&child, depth + 1);
    }
    return true;
}

namespace {

bool tokenChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-'
        || u == u'.' || u == u'+' || u == u'/' || u == u'=' || u == u'~';
}

// Keys and tokens are long runs of letters and digits together; words and numbers are not.
bool looksSecret(QStringView run)
{
    if (run.size() >= 40)
        return true;
    if (run.size() < 12)
        return false;
    bool letter = false;
    bool digit = false;
    for (QChar c : run) {
        letter = letter || c.isLetter();
        digit = digit || c.isDigit();
    }
    return letter && digit;
}

} // namespace

QString logExcerpt(QStringView text, qsizetype maxChars)
{
    // Mask a little past the cut, so that a run crossing it is judged whole.
    const QStringView window = text.left(maxChars + 64);
    QString masked;
    masked.reserve(window.size());
    qsizetype i = 0;
    while (i < window.size()) {
        if (!tokenChar(window[i])) {
            const QChar c = window[i++];
            masked += (c.unicode() < 0x20 || c == QChar(0x7f)) ? QChar(u' ') : c;
            continue;
        }
        qsizetype end = i;
        while (end < window.size() && tokenChar(window[end]))
            ++end;
        const QStringView run = window.sliced(i, end - i);
        masked += looksSecret(run) ? QStringLiteral("***") : run.toString();
        i = end;
    }
    if (text.size() <= maxChars && masked.size() <= maxChars)
        return masked;
    return masked.left(maxChars) + QStringLiteral("… (%1 chars)").arg(text.size());
}

QString logExcerpt(const Json &value, qsizetype maxChars)
{
    if (!jsonDepthWithin(value))
        return QStringLiteral("(JSON nested too deep to show)");
    return logExcerpt(QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace)), maxChars);
}

QString logUrl(const QUrl &url, qsizetype maxChars)
{
    if (!url.isValid())
        return QStringLiteral("(an address that cannot be read)");
    // Host and port as they are; each path segment judged on its own, so a token in the path is
    // masked and an ordinary path stays readable.
    QString shown = url.scheme() + QStringLiteral("://") + url.host(QUrl::FullyEncoded);
    if (url.port() >= 0)
        shown += u':' + QString::number(url.port());
    const QStringList segments = url.path(QUrl::FullyEncoded).split(u'/');
    QStringList masked;
    for (const QString &segment : segments)
        masked << logExcerpt(segment, 60);
    shown += masked.join(u'/');
    if (shown.size() <= maxChars)
        return shown;
    return shown.left(maxChars) + QStringLiteral("… (%1 chars)").arg(shown.size());
}

QString logUrl(const QString &url, qsizetype maxChars) { return logUrl(QUrl(url), maxChars); }

} // namespace vorlo::platform
