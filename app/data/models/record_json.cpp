/*
 * Reads typed members out of JSON records, converts instants to and from text, and appends JSON
 * pieces straight to a string. A reader looks the member up, checks its kind and range, and
 * returns a value or throws RecordFormatError; null counts as missing for the optional readers and
 * as a wrong kind for the required ones. Instants go through parseInstant, which tries the fixed
 * written form before the general pattern. SharedTexts and LocalOffsetCache are scopes per thread:
 * while one is alive the readers use the innermost, and without one they do the same work
 * uncached.
 */
#include "app/data/models/record_json.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <charconv>
#include <limits>

namespace vorlo::recordjson {

namespace {

// Passing both values to one arg() call fills them in a single pass, so a "%1" inside what, which
// may quote stored text, is not taken for a placeholder.
[[noreturn]] void fail(const char *record, const QString &what)
{
    throw RecordFormatError(QStringLiteral("%1: %2").arg(QLatin1String(record), what).toStdString());
}

QString quoted(const char *key) { return QStringLiteral("\"%1\"").arg(QLatin1String(key)); }

QString kindOf(const Json &v)
{
    // type_name() says "number" for integers and fractions alike, which would make "must be an
    // integer, got number" useless.
    if (v.is_number_float())
        return QStringLiteral("a fraction");
    return QString::fromLatin1(v.type_name());
}

[[noreturn]] void wrongType(const char *record, const char *key, const char *expected, const Json &v)
{
    fail(record, QStringLiteral("%1 must be %2, got %3").arg(quoted(key), QLatin1String(expected), kindOf(v)));
}

// The member, or nullptr when it is missing or null.
const Json *member(const Json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return nullptr;
    return &*it;
}

// Unlike member(), this hands a null on to the caller, whose kind check then reports it as a wrong
// type instead of a missing member.
const Json &required(const Json &json, const char *key, const char *record)
{
    const auto it = json.find(key);
    if (it == json.end())
        fail(record, QStringLiteral("missing %1").arg(quoted(key)));
    return *it;
}

qint64 intValue(const Json &v, const char *key, const char *record)
{
    // 1.0 is stored as a fraction and is refused here, even though its value is whole.
    if (!v.is_number_integer())
        wrongType(record, key, "an integer", v);
    // Parsed non-negative integers are held unsigned. Without this check 9223372036854775808 would
    // turn negative in the conversion below.
    if (v.is_number_unsigned() && v.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
        fail(record, QStringLiteral("%1 is out of range").arg(quoted(key)));
    return v.get<qint64>();
}

Duration secondsValue(qint64 s, const char *key, const char *record)
{
    // Leaves room to multiply the seconds by 1000 within 64 bits; the largest accepted count is
    // 9223372036854775.
    constexpr qint64 kLimit = std::numeric_limits<qint64>::max() / 1000;
    if (s > kLimit || s < -kLimit)
        fail(record, QStringLiteral("%1 is out of range").arg(quoted(key)));
    return std::chrono::seconds(s);
}

QDateTime instantValue(const Json &v, const char *key, const char *record, int *extraMicros)
{
    if (!v.is_string())
        wrongType(record, key, "an ISO-8601 text", v);
    const QString s = QString::fromStdString(v.get<std::string>());
    auto parsed = parseInstant(s, extraMicros);
    // The quoted text is cut to 64 characters so that a long stored value cannot flood the
    // message.
    if (!parsed)
        fail(record, QStringLiteral("%1 is not a readable date-time: \"%2\"").arg(quoted(key), s.left(64)));
    return *parsed;
}

} // namespace

QString formatInstant(const QDateTime &instant, int extraMicros)
{
    const QDateTime local = instant.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    // Qt counts years without a year 0; the text uses astronomical years (0 = 1 BC).
    const int year = d.year() < 0 ? d.year() + 1 : d.year();
    // Years 0 to 9999 take four digits, all others a sign and at least six, because parseInstant
    // demands the sign on longer years. 12025 gives "+012025" and Qt's -44 gives "-000043".
    const QString yearText = (year >= 0 && year <= 9999)
        ? QString::asprintf("%04d", year)
        : QString::asprintf("%c%06d", year < 0 ? '-' : '+', year < 0 ? -year : year);
    QString out = yearText
        + QString::asprintf("-%02d-%02dT%02d:%02d:%02d.%03d", d.month(), d.day(), t.hour(), t.minute(), t.second(),
                            t.msec());
    // Zero or an out-of-range value adds nothing. With 500 ms and 250 extra microseconds the
    // fraction reads ".500250".
    if (extraMicros > 0 && extraMicros < 1000)
        out += QString::asprintf("%03d", extraMicros);
    return out;
}

namespace {

// The form we write, "2025-03-01T09:30:00.000" with three or six fraction digits, read without
// the general pattern (a long stored list holds three instants per task). None: not that form.
std::optional<QDateTime> parseWrittenForm(const QString &text, int *extraMicros)
{
    const qsizetype n = text.size();
    // The length test must come first: the fixed positions below are read without further bounds
    // checks.
    if (n != 23 && n != 26)
        return std::nullopt;
    const QChar *c = text.constData();
    // Accepts ASCII digits only and stops at the first other character, so signs and spaces inside
    // a field fail.
    auto digits = [c](int at, int count, int &value) {
        value = 0;
        for (int i = at; i < at + count; ++i) {
            const char16_t u = c[i].unicode();
            if (u < u'0' || u > u'9')
                return false;
            value = value * 10 + int(u - u'0');
        }
        return true;
    };
    int y, mo, d, h, mi, sec, ms, us = 0;
    if (c[4] != u'-' || c[7] != u'-' || c[10] != u'T' || c[13] != u':' || c[16] != u':' || c[19] != u'.')
        return std::nullopt;
    if (!digits(0, 4, y) || !digits(5, 2, mo) || !digits(8, 2, d) || !digits(11, 2, h) || !digits(14, 2, mi)
        || !digits(17, 2, sec) || !digits(20, 3, ms) || (n == 26 && !digits(23, 3, us)))
        return std::nullopt;
    if (y < 1 || h > 23)
        return std::nullopt; // year 0 and 24:00 take the general way
    const QDate date(y, mo, d);
    const QTime time(h, mi, sec, ms);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // With a cache open on this thread, a long list avoids a zone lookup for each instant.
    LocalOffsetCache *cache = LocalOffsetCache::current();
    QDateTime result = cache ? cache->localDateTime(date, time) : QDateTime(date, time, Qt::LocalTime);
    if (!result.isValid())
        return std::nullopt; // in a skipped hour: the general way reads it
    // Written only on success, so a text that falls through to the general pattern leaves it
    // untouched here.
    if (extraMicros)
        *extraMicros = us;
    return result;
}

} // namespace

namespace {
thread_local SharedTexts *currentTexts = nullptr;
// Fixed number of slots, which bounds how many texts a scope holds on to.
constexpr std::size_t kSharedTextSlots = 4096;
} // namespace

// Remembers the enclosing scope before taking its place; the destructor puts it back. Scopes must
// therefore end in the reverse order of their creation and on the thread that made them.
SharedTexts::SharedTexts() : slots_(kSharedTextSlots), outer_(currentTexts) { currentTexts = this; }

SharedTexts::~SharedTexts() { currentTexts = outer_; }

SharedTexts *SharedTexts::current() { return currentTexts; }

QString SharedTexts::text(const std::string &utf8)
{
    const std::size_t hash = std::hash<std::string>{}(utf8);
    // Each text has exactly one possible slot. A different text landing there replaces the old
    // one, which only costs sharing: copies already handed out keep their own reference to the
    // data.
    Slot &slot = slots_[hash % slots_.size()];
    // The full comparison is needed because two different texts can have the same hash.
    if (slot.used && slot.hash == hash
        && QAnyStringView::equal(slot.text, QUtf8StringView(utf8.data(), qsizetype(utf8.size()))))
        return slot.text;
    slot = Slot{hash, QString::fromStdString(utf8), true};
    return slot.text;
}

namespace {
thread_local LocalOffsetCache *currentCache = nullptr;
const qint64 kEpochJulianDay = QDate(1970, 1, 1).toJulianDay();
} // namespace

// Nests in the same way as SharedTexts, with the same rule on order and thread.
LocalOffsetCache::LocalOffsetCache() : outer_(currentCache) { currentCache = this; }

LocalOffsetCache::~LocalOffsetCache() { currentCache = outer_; }

LocalOffsetCache *LocalOffsetCache::current() { return currentCache; }

QDateTime LocalOffsetCache::localDateTime(const QDate &date, const QTime &time)
{
    const qint64 day = date.toJulianDay();
    auto it = offsetMs_.find(day);
    if (it == offsetMs_.end()) {
        // The offset is reused for the whole day only if the day starts and ends with the same
        // one. On a day with a clock change they differ, and an empty value is stored so that the
        // comparison is not repeated.
        const int start = date.startOfDay(Qt::LocalTime).offsetFromUtc();
        const int end = date.endOfDay(Qt::LocalTime).offsetFromUtc();
        it = offsetMs_.emplace(day, start == end ? std::optional<qint64>(start * 1000LL) : std::nullopt).first;
    }
    // No single offset fits this day, so Qt resolves the time itself.
    if (!it->second)
        return QDateTime(date, time, Qt::LocalTime);
    // Counts the wall clock as if it were UTC, then takes the offset off. At UTC+1, 01:00 on 2
    // January 1970 is 86,400,000 + 3,600,000 = 90,000,000 ms; less 3,600,000 that leaves
    // 86,400,000, which is midnight UTC.
    const qint64 wall = (day - kEpochJulianDay) * 86'400'000LL + time.msecsSinceStartOfDay();
    return QDateTime::fromMSecsSinceEpoch(wall - *it->second, Qt::LocalTime);
}

std::optional<QDateTime> parseInstant(const QString &text, int *extraMicros)
{
    if (auto fast = parseWrittenForm(text, extraMicros))
        return fast;
    // Groups 1 to 3 are the date, 4 to 7 hour, minute, second and fraction, 8 the whole zone, 9 to
    // 11 its sign, hours and minutes. A zone is accepted only after a time. Separators are
    // optional: in "20250301" the year first grabs six digits, then gives back two so that month
    // and day can match. Compiled once, as it is static.
    static const QRegularExpression re(
        QStringLiteral(R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"                        // date
                       R"((?:[Tt ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)" // time
                       R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));            // zone
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QString yearText = m.captured(1);
    // Years of more than four digits need their sign (ISO expanded form).
    const bool signedYear = yearText.startsWith(u'+') || yearText.startsWith(u'-');
    if (!signedYear && yearText.size() > 4)
        return std::nullopt;
    int year = yearText.toInt();
    // Reverses the shift in formatInstant: "0000" becomes Qt's -1 and "-000043" becomes -44.
    if (year <= 0)
        year -= 1; // astronomical year to Qt's count
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;

    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    const QString fraction = m.captured(7);
    // Short fractions are padded on the right: ".5" is 500 ms, and ".1234" is 123 ms and 400
    // microseconds. Digits after the sixth are cut off, not rounded.
    const int msec = fraction.isEmpty() ? 0 : fraction.left(3).leftJustified(3, u'0').toInt();
    const int micros = fraction.size() <= 3 ? 0 : fraction.mid(3, 3).leftJustified(3, u'0').toInt();
    QTime time;
    if (hour == 24) {
        // 24:00 is the end of the day, i.e. the next day's midnight.
        if (minute != 0 || second != 0 || fraction.count(u'0') != fraction.size())
            return std::nullopt;
        date = date.addDays(1);
        time = QTime(0, 0);
    } else {
        time = QTime(hour, minute, second, msec);
    }
    if (!time.isValid())
        return std::nullopt;

    QDateTime result;
    // "Z" fills group 8 but not group 9, so it keeps the offset 0.
    if (!m.captured(8).isEmpty()) {
        int offset = 0;
        if (!m.captured(9).isEmpty()) {
            const int oh = m.captured(10).toInt();
            const int om = m.captured(11).isEmpty() ? 0 : m.captured(11).toInt();
            if (oh > 23 || om > 59)
                return std::nullopt;
            // In seconds east of UTC: "-05:30" gives (5 * 60 + 30) * 60 * -1 = -19800.
            offset = (oh * 60 + om) * 60 * (m.captured(9) == u'-' ? -1 : 1);
        }
        // Converted so that both branches return local time; the calendar date may differ from the
        // one in the text.
        result = QDateTime(date, time, QTimeZone(offset)).toLocalTime();
    } else {
        result = QDateTime(date, time, Qt::LocalTime);
        // Where the clock jumps from 02:00 to 03:00, "02:30" lies 150 minutes after midnight and
        // so becomes 03:30.
        if (!result.isValid()) {
            // A wall-clock time the local zone skips (the spring-forward hour, e.g. after a
            // change of zone) is still a readable text: it becomes the instant that far past
            // the day's start, i.e. the same reading on the clock after the jump.
            result = date.startOfDay(Qt::LocalTime).addMSecs(QTime(0, 0).msecsTo(time));
        }
    }
    if (!result.isValid())
        return std::nullopt;
    if (extraMicros)
        *extraMicros = hour == 24 ? 0 : micros;
    return result;
}

// Cuts towards zero: 1.9 seconds give 1 and -1.9 give -1.
qint64 toWholeSeconds(Duration d) { return std::chrono::duration_cast<std::chrono::seconds>(d).count(); }

const Json &requireObject(const Json &json, const char *record)
{
    // Must run before the member readers. Looking a key up in a value that is not an object finds
    // nothing, so a record whose members are all optional would otherwise read as valid defaults.
    if (!json.is_object())
        fail(record, QStringLiteral("must be a map, got %1").arg(kindOf(json)));
    return json;
}

QString requireString(const Json &json, const char *key, const char *record)
{
    const Json &v = required(json, key, record);
    // An empty text passes; only the kind is checked.
    if (!v.is_string())
        wrongType(record, key, "a text", v);
    return QString::fromStdString(v.get<std::string>());
}

std::optional<QString> optionalString(const Json &json, const char *key, const char *record)
{
    const Json *v = member(json, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        wrongType(record, key, "a text or null", *v);
    return QString::fromStdString(v->get<std::string>());
}

namespace {
QString sharedOrOwn(const std::string &utf8)
{
    // The result is equal either way; an open scope only lets repeated texts share one buffer.
    SharedTexts *shared = SharedTexts::current();
    return shared ? shared->text(utf8) : QString::fromStdString(utf8);
}
} // namespace

QString sharedString(const Json &json, const char *key, const char *record)
{
    const Json &v = required(json, key, record);
    if (!v.is_string())
        wrongType(record, key, "a text", v);
    // Taken by reference, so a text that is already shared needs no temporary copy.
    return sharedOrOwn(v.get_ref<const std::string &>());
}

std::optional<QString> optionalSharedString(const Json &json, const char *key, const char *record)
{
    const Json *v = member(json, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        wrongType(record, key, "a text or null", *v);
    return sharedOrOwn(v->get_ref<const std::string &>());
}

qint64 requireInt(const Json &json, const char *key, const char *record)
{
    return intValue(required(json, key, record), key, record);
}

std::optional<qint64> optionalInt(const Json &json, const char *key, const char *record)
{
    const Json *v = member(json, key);
    if (!v)
        return std::nullopt;
    return intValue(*v, key, record);
}

int intOr(const Json &json, const char *key, const char *record, int fallback)
{
    const auto v = optionalInt(json, key, record);
    if (!v)
        return fallback;
    // Tested while still 64 bits wide: 2147483648 would no longer be recognisable after the cast.
    if (*v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        throw RecordFormatError(std::string(record) + "." + key + " is out of range");
    return int(*v);
}

bool boolOrFalse(const Json &json, const char *key, const char *record)
{
    const Json *v = member(json, key);
    if (!v)
        return false;
    if (!v->is_boolean())
        wrongType(record, key, "a bool or null", *v);
    return v->get<bool>();
}

// The reference points into json, which must stay alive and unchanged while it is used.
const Json &requireArray(const Json &json, const char *key, const char *record)
{
    const Json &v = required(json, key, record);
    if (!v.is_array())
        wrongType(record, key, "a list", v);
    return v;
}

// Returns nullptr for a missing or null list, so callers test the pointer; an empty list gives a
// valid one. It points into json and lives no longer than that.
const Json *optionalArray(const Json &json, const char *key, const char *record)
{
    const Json *v = member(json, key);
    if (v && !v->is_array())
        wrongType(record, key, "a list or null", *v);
    return v;
}

Duration requireSeconds(const Json &json, const char *key, const char *record)
{
    return secondsValue(requireInt(json, key, record), key, record);
}

std::optional<Duration> optionalSeconds(const Json &json, const char *key, const char *record)
{
    const auto s = optionalInt(json, key, record);
    if (!s)
        return std::nullopt;
    return secondsValue(*s, key, record);
}

QDateTime requireInstant(const Json &json, const char *key, const char *record, int *extraMicros)
{
    return instantValue(required(json, key, record), key, record, extraMicros);
}

std::optional<QDateTime> optionalInstant(const Json &json, const char *key, const char *record, int *extraMicros)
{
    const Json *v = member(json, key);
    // An absent member leaves extraMicros as it was, so the caller must set it beforehand.
    if (!v)
        return std::nullopt;
    return instantValue(*v, key, record, extraMicros);
}

void appendText(std::string &out, const QString &s)
{
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = s.toUtf8();
    out.push_back('"');
    for (const char c : utf8) {
        // char may be signed; without the cast the bytes of non-ASCII characters could be negative
        // and fall under the 0x20 test below.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (u < 0x20) {
                out += "\\u00";
                out.push_back(hex[u >> 4]);
                out.push_back(hex[u & 0xF]);
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

void appendTextOrNull(std::string &out, const std::optional<QString> &s)
{
    if (s)
        appendText(out, *s);
    else
        out += "null";
}

void appendKey(std::string &out, const char *key)
{
    // The last character tells whether this is the first member: right after an opening bracket no
    // comma is due. A text value cannot mislead the test, because it ends with its closing quote.
    // The caller writes the brackets itself.
    if (!out.empty() && out.back() != '{' && out.back() != '[')
        out.push_back(',');
    out.push_back('"');
    // The key is copied without escaping, so it must not contain quotes, backslashes or control
    // characters.
    out += key;
    out += "\":";
}

void appendInt(std::string &out, qint64 v)
{
    // The longest value, -9223372036854775808, takes 20 characters. to_chars writes no terminator,
    // hence the append up to r.ptr.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void appendBool(std::string &out, bool v) { out += v ? "true" : "false"; }

// Gives the same text as formatInstant plus the quotes, but fills a local buffer instead of
// formatting strings. A change to the format must be made in both, and in parseWrittenForm.
void appendInstant(std::string &out, const QDateTime &instant, int extraMicros)
{
    const QDateTime local = instant.timeSpec() == Qt::LocalTime ? instant : instant.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    // Only four-digit years fit the fixed positions below.
    if (d.year() < 1 || d.year() > 9999) {
        out.push_back('"');
        out += formatInstant(instant, extraMicros).toStdString();
        out.push_back('"');
        return;
    }
    char buf[32];
    // Fills the field from its last digit backwards, which pads it with zeros: put(21, 7, 3)
    // writes "007".
    auto put = [&buf](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            buf[at + i] = char('0' + value % 10);
    };
    buf[0] = '"';
    put(1, d.year(), 4);
    buf[5] = '-';
    put(6, d.month(), 2);
    buf[8] = '-';
    put(9, d.day(), 2);
    buf[11] = 'T';
    put(12, t.hour(), 2);
    buf[14] = ':';
    put(15, t.minute(), 2);
    buf[17] = ':';
    put(18, t.second(), 2);
    buf[20] = '.';
    put(21, t.msec(), 3);
    // Index of the closing quote: 24 after three fraction digits, 27 after six. At most 28 of the
    // 32 bytes are used.
    int end = 24;
    if (extraMicros > 0 && extraMicros < 1000) {
        put(24, extraMicros, 3);
        end = 27;
    }
    buf[end] = '"';
    out.append(buf, std::size_t(end) + 1);
}

Json text(const QString &s) { return s.toStdString(); }

Json textOrNull(const std::optional<QString> &s)
{
    if (!s)
        return nullptr;
    return s->toStdString();
}

} // namespace vorlo::recordjson
