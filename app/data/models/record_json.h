#pragma once
// Shared pieces of the stored record format: the duration type, the instant text form and
// strict readers for the members of a JSON map.
//
// Reading is strict on purpose: a required member that is missing, or any member (required or
// optional) holding a value of another type, fails with RecordFormatError, so a record that a
// newer or broken writer produced is never half-read. Integers are integers: 30.0 is not 30.

#include "platform/base/method_channel.h" // Json

#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorlo {

using Json = platform::Json;

// Durations are held with millisecond precision and stored as whole seconds.
using Duration = std::chrono::milliseconds;

class RecordFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace recordjson {

// QDateTime holds milliseconds; a record keeps the microseconds past them (0 .. 999) beside
// each instant, so that a stored "...00.123456" is written back as it was read.

// Local ISO-8601 text without a zone designator, with three fraction digits and, when
// extraMicros is not zero, three more: 2025-03-01T09:30:00.000, 2025-03-01T09:30:00.123456.
// The instant is converted to local time first.
QString formatInstant(const QDateTime &instant, int extraMicros = 0);

// Any ISO-8601 date or date-time text (basic or extended form, 'T' or a space, optional
// fraction of any length, optional Z or +hh[:mm] designator). The result is local time; a text
// with a zone designator is converted. None when the text is not a valid date-time.
// extraMicros, when given, receives the fraction's fourth to sixth digits (later ones are cut).
std::optional<QDateTime> parseInstant(const QString &text, int *extraMicros = nullptr);

// While one lives on a thread, instants read there take the local zone's offset from a table
// of the days seen so far instead of converting each one (a long list holds thousands); a
// day on which the offset changes is converted exactly. Scoped to one read of a list, so a
// change of the zone between reads is seen.
class LocalOffsetCache {
public:
    LocalOffsetCache();
    ~LocalOffsetCache();
    LocalOffsetCache(const LocalOffsetCache &) = delete;
    LocalOffsetCache &operator=(const LocalOffsetCache &) = delete;
    // The local date and time as an instant; invalid when the zone skips that time.
    QDateTime localDateTime(const QDate &date, const QTime &time);
    static LocalOffsetCache *current();

private:
    std::unordered_map<qint64, std::optional<qint64>> offsetMs_; // by Julian day; none: it changes that day
    LocalOffsetCache *outer_;
};

// While one lives on a thread, a text read there through sharedString() or
// optionalSharedString() that equals one read a little before is that same QString, one copy
// for both, as a copied QString is: a routine done a thousand times brings its title and steps
// a thousand times. It keeps the last few thousand texts by their hash, so a list whose texts
// are all unlike costs a hash each. Scoped to one read of a list, like the zone cache.
class SharedTexts {
public:
    SharedTexts();
    ~SharedTexts();
    SharedTexts(const SharedTexts &) = delete;
    SharedTexts &operator=(const SharedTexts &) = delete;
    QString text(const std::string &utf8);
    static SharedTexts *current();

private:
    struct Slot {
        std::size_t hash = 0;
        QString text;
        bool used = false;
    };
    std::vector<Slot> slots_;
    SharedTexts *outer_;
};

// Whole seconds of a duration, the fraction cut off (towards zero).
qint64 toWholeSeconds(Duration d);

// Member readers. `record` names the record in error messages ("Task", "SubTask", ...).
// Messages never contain the member's value (a settings record holds a key).
const Json &requireObject(const Json &json, const char *record);
QString requireString(const Json &json, const char *key, const char *record);
std::optional<QString> optionalString(const Json &json, const char *key, const char *record);
// As the two above, for texts that repeat across records (titles, notes): shared while a
// SharedTexts lives on this thread.
QString sharedString(const Json &json, const char *key, const char *record);
std::optional<QString> optionalSharedString(const Json &json, const char *key, const char *record);
qint64 requireInt(const Json &json, const char *key, const char *record);
std::optional<qint64> optionalInt(const Json &json, const char *key, const char *record);
// The member as an int, or fallback when it is missing or null; one beyond an int is refused.
int intOr(const Json &json, const char *key, const char *record, int fallback);
bool boolOrFalse(const Json &json, const char *key, const char *record);
const Json &requireArray(const Json &json, const char *key, const char *record);
// An array, or none when the member is missing or null.
const Json *optionalArray(const Json &json, const char *key, const char *record);
Duration requireSeconds(const Json &json, const char *key, const char *record);
std::optional<Duration> optionalSeconds(const Json &json, const char *key, const char *record);
QDateTime requireInstant(const Json &json, const char *key, const char *record, int *extraMicros = nullptr);
std::optional<QDateTime> optionalInstant(const Json &json, const char *key, const char *record,
                                         int *extraMicros = nullptr);

// Direct text writers, for long record lists: they append to `out` exactly what a Json value
// built by toJson() would dump as (compact, UTF-8 unescaped), without building that value.
void appendText(std::string &out, const QString &s);
void appendTextOrNull(std::string &out, const std::optional<QString> &s);
void appendKey(std::string &out, const char *key); // "key": (with a leading comma unless first)
void appendInt(std::string &out, qint64 v);
void appendBool(std::string &out, bool v);
void appendInstant(std::string &out, const QDateTime &instant, int extraMicros = 0);

// Json text of a QString / of an optional one (null when none).
Json text(const QString &s);
Json textOrNull(const std::optional<QString> &s);

} // namespace recordjson
} // namespace vorlo
