/*
 * Compares CompactJsonWriter's direct output byte for byte with what QJsonDocument writes in
 * compact form, for texts, numbers, object keys and whole records. Each single value is wrapped in
 * a one-element array on both sides, so both produce a complete document. Numbers with no JSON
 * form must throw JsonEncodingError naming the field's path. Object keys must come out in the
 * order a QJsonObject keeps them, however they were set.
 */
#include "records/CompactJsonWriter.h"
#include "records/DeliveryRecord.h"
#include "records/Json.h"
#include "records/SnoozeRecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <random>

using namespace quorvane;

namespace {

// What Qt writes for the value: the bytes the direct writer must repeat.
QByteArray qtBytes(const QJsonValue& value)
{
    // QJsonDocument needs an object or array at the top, so a single value goes into a one-element
    // array; writtenInArray does the same through a QList on the writer's side.
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
}

template<class T>
QByteArray writtenInArray(const T& value)
{
    return json::encodeToBytes(QList<T>{value});
}

QString fromUnits(std::initializer_list<char16_t> units)
{
    // Builds a QString from raw UTF-16 units, so rows can hold lone surrogates and control
    // characters that cannot be written as valid literal text.
    return QString(reinterpret_cast<const QChar*>(units.begin()), static_cast<qsizetype>(units.size()));
}

} // namespace

TEST(CompactJsonWriter, TextsAreWrittenAsQtWritesThem)
{
    // The rows cover JSON escapes, each UTF-8 width and broken UTF-16 such as lone or reversed
    // surrogates; for all of them the writer must reproduce Qt's bytes exactly, with no
    // replacement of its own.
    const struct {
        const char* name;
        QString text;
    } rows[] = {
        {.name = "null text", .text = QString()},
        {.name = "empty", .text = QStringLiteral("")},
        {.name = "plain", .text = QStringLiteral("calendar-12 / Weekly sync")},
        {.name = "quote and backslash", .text = QStringLiteral("say \"hi\" \\ bye \\\"")},
        {.name = "named escapes", .text = QStringLiteral("\b\f\n\r\t")},
        {.name = "other control characters", .text = fromUnits({0x00, 0x01, 0x0b, 0x0e, 0x1a, 0x1f, 0x20, 0x7f})},
        {.name = "slash stays", .text = QStringLiteral("a/b</script>")},
        {.name = "two-byte UTF-8", .text = QStringLiteral("Ex\u00e1mple \u00ff \u07ff")},
        {.name = "three-byte UTF-8", .text = QStringLiteral("\u0800 \u2028 \u2029 \u65e5\u672c \ufeff")},
        {.name = "non-characters", .text = fromUnits({0xfdd0, 0xfffe, 0xffff})},
        {.name = "non-BMP pairs", .text = QStringLiteral("\U0001F642 \U00010000 \U0010FFFF \U0001FFFE")},
        {.name = "combining marks", .text = QStringLiteral("e\u0301 \u0041\u030a")},
        {.name = "lone high surrogate at the end", .text = fromUnits({u'a', 0xd83d})},
        {.name = "lone high surrogate before text", .text = fromUnits({0xd83d, u'x', u'"'})},
        {.name = "high surrogate twice then low", .text = fromUnits({0xd83d, 0xd83d, 0xde42})},
        {.name = "lone low surrogate", .text = fromUnits({0xde42, u'b'})},
        {.name = "reversed pair", .text = fromUnits({0xdc00, 0xd800})},
        {.name = "long mixed", .text = QStringLiteral("\u00e9\"\n").repeated(300)},
    };
    // The row name goes into the failure message.
    for (const auto& row : rows)
        EXPECT_EQ(writtenInArray(row.text), qtBytes(row.text)) << row.name;
}

TEST(CompactJsonWriter, NumbersAreWrittenAsQtWritesThem)
{
    const double exactLimit = 9007199254740992.0; // 2^53
    // The rows probe negative zero, subnormals, the switch between plain and exponent notation,
    // and the point where whole numbers stop being exact: 2^53 + 2 and the qint64 and quint64
    // limits held as doubles.
    const double rows[] = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           0.1,
                           0.5,
                           1.0 / 3,
                           -12.5,
                           780000000.0,
                           780000000.5,
                           1e12 + 0.25,
                           1e15,
                           1e16,
                           1e17,
                           1e21,
                           1e-5,
                           1.5e-7,
                           0.0001,
                           0.000123,
                           123456789012345678.0,
                           exactLimit,
                           -exactLimit,
                           exactLimit + 2,
                           -(exactLimit + 2),
                           exactLimit - 1,
                           9.2233720368547758e18,
                           -9.2233720368547758e18,
                           1.8446744073709552e19,
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::lowest(),
                           std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::denorm_min(),
                           1e300,
                           -1e-300};
    for (const double number : rows)
        EXPECT_EQ(writtenInArray(number), qtBytes(number)) << number;

    // Doubles of every shape: random bit patterns, and whole numbers near the limit of exactness.
    std::mt19937_64 random(13);
    for (int i = 0; i < 20'000; ++i) {
        // Draws with i % 4 of 0 or 3 keep the raw bits. With 1, a whole number up to 4095 is
        // scaled by up to 2^59. With 2, a value in thousandths lies between -10,000,000 and
        // 9,999,999.999.
        double number = std::bit_cast<double>(random());
        if (i % 4 == 1)
            number = std::trunc(std::ldexp(static_cast<double>(random() % 4096), static_cast<int>(random() % 60)));
        if (i % 4 == 2)
            number = static_cast<double>(static_cast<qint64>(random() % 20'000'000'000) - 10'000'000'000) / 1000.0;
        // Infinities and NaNs have no JSON form, and the writer refuses them as the next test
        // shows, so they are skipped here.
        if (!std::isfinite(number))
            continue;
        // ASSERT stops at the first mismatch instead of reporting thousands of failures.
        ASSERT_EQ(writtenInArray(number), qtBytes(number)) << number;
    }

    // Integers, including both qint64 extremes, must also match Qt's output.
    const qint64 integers[] = {0, -1, 42, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()};
    for (const qint64 integer : integers)
        EXPECT_EQ(writtenInArray(integer), qtBytes(integer)) << integer;
}

TEST(CompactJsonWriter, NumbersWithoutJsonFormAreRefusedWithTheirPath)
{
    // The trigger date is infinite, so encoding must throw with codingPath triggerDate, the field
    // that held it.
    const DeliveryRecord record(MeetingIdentity("s", "c", "e", Date(1)), Date(std::numeric_limits<double>::infinity()),
                                DeliveryStatus::pending, Date(2));
    try {
        json::encodeToBytes(record);
        FAIL() << "an infinite date was written";
    } catch (const JsonEncodingError& error) {
        EXPECT_EQ(error.codingPath(), QStringLiteral("triggerDate"));
    }
}

TEST(CompactJsonWriter, ObjectKeysComeInQtsOrderWhateverTheOrderSet)
{
    const struct {
        const char* name;
        QList<std::pair<const char*, int>> members;
    } rows[] = {
        {.name = "none", .members = {}},
        {.name = "in order", .members = {{"a", 1}, {"b", 2}}},
        {.name = "reversed", .members = {{"zeta", 1}, {"alpha", 2}, {"Beta", 3}}},
        {.name = "prefix", .members = {{"calendarFingerprintIsUnique", 1}, {"calendarFingerprint", 2}}},
        {.name = "repeated key", .members = {{"b", 1}, {"a", 2}, {"b", 3}}},
        {.name = "repeated in order", .members = {{"a", 1}, {"a", 2}}},
        {.name = "escaped and Latin-1 keys", .members = {{"t\"ab\t", 1}, {"\xe9t\xe9", 2}, {"", 3}}},
    };
    // For each row, QJsonObject sorts and replaces keys on insert, and the writer's Object scope
    // must give the same bytes by end(). For example, {b:1, a:2, b:3} must come out as
    // {"a":2,"b":3}, and "calendarFingerprint" must come before "calendarFingerprintIsUnique".
    for (const auto& row : rows) {
        QJsonObject expected;
        QByteArray written;
        CompactJsonWriter writer(written);
        CompactJsonWriter::Object object(writer);
        for (const auto& [key, value] : row.members) {
            expected.insert(QLatin1StringView(key), value);
            object.key(QLatin1StringView(key));
            writer.integer(value);
        }
        object.end();
        EXPECT_EQ(written, QJsonDocument(expected).toJson(QJsonDocument::Compact)) << row.name;
    }
}

TEST(CompactJsonWriter, RecordsAreWrittenAsTheirJsonObjects)
{
    // plain uses the short constructor; unusual fills every field with escapes, non-BMP text,
    // negative and fractional dates and a unique fingerprint.
    const MeetingIdentity plain("source", "calendar", "event-1", Date(780000000));
    const MeetingIdentity unusual(
        QStringLiteral("src \"q\" \\"), QStringLiteral("cal\n\u0001\u00e9"), QStringLiteral("series \U0001F642 \u65e5"),
        Date(-12.5), Date(1e12 + 0.25),
        CalendarFingerprint(CalendarSourceKind::local, QStringLiteral("Work \u2713"), QStringLiteral("Ex\u00e1mple")),
        true);
    // Each direct encoding must equal the bytes of the record's own QJsonObject, both alone and
    // inside a list.
    for (const MeetingIdentity& identity : {plain, unusual}) {
        const DeliveryRecord delivery(identity, Date(0.1), DeliveryStatus::pending, Date(1.0 / 3));
        const SnoozeRecord snooze(identity, Date(123456789.125), Date(-0.0));
        EXPECT_EQ(json::encodeToBytes(delivery), json::toBytes(delivery.toJson()));
        EXPECT_EQ(json::encodeToBytes(snooze), json::toBytes(snooze.toJson()));
        EXPECT_EQ(json::encodeToBytes(QList<DeliveryRecord>{delivery, delivery}),
                  json::toBytes(json::encode(QList<DeliveryRecord>{delivery, delivery})));
    }
}
