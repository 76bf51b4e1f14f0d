/*
 * Tests NotifierSettings: construction, clamping of the alert lead time, calendar selection and
 * the JSON form, including the legacy enabledCalendarIdentifiers key. The lead time is held
 * between 0 and 7200, the 120 minutes of leadTimeMessage counted in seconds. Constructors, the
 * factory and the setter clamp it, but decoding refuses an out-of-range value with a dataCorrupted
 * error at alertLeadTime. selectedCalendars is optional: absent means no stored selection, and an
 * empty list means no calendar. The legacy identifier list is read only when the current key is
 * missing, and it is never written. decodingFailure and expectRefused check that a faulty document
 * is refused with the expected kind and coding path.
 */
#include "records/NotifierSettings.h"

#include "support/DecodingFailure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorvane;
using namespace quorvane::testing;
using namespace Qt::StringLiterals;

namespace {

// The same text is expected both as the failure's description and as its message.
const QString leadTimeMessage = u"Alert lead time must be between 0 and 120 minutes."_s;

QJsonObject parseObject(const char* text)
{
    return json::parse(QByteArray(text)).toObject();
}

CalendarSelectionRecord bare(const QString& identifier)
{
    return CalendarSelectionRecord(identifier, std::nullopt);
}

// Yields a record with the same identifier as bare() but with a fingerprint, so the two compare
// unequal.
CalendarSelectionRecord fingerprinted(const QString& identifier, const QString& title)
{
    return CalendarSelectionRecord(identifier,
                                   CalendarFingerprint(CalendarSourceKind::google, u"me@example.com"_s, title));
}

} // namespace

TEST(NotifierSettings, DefaultsAreAllOffWithNoStoredSelection)
{
    const NotifierSettings settings = NotifierSettings::defaults();
    // Defaults are a zero lead time, no stored selection, all timed events, and both flags off.
    EXPECT_EQ(settings.alertLeadTime(), 0.0);
    EXPECT_FALSE(settings.selectedCalendars.has_value());
    EXPECT_EQ(settings.eligibilityMode, EligibilityMode::allTimedEvents);
    EXPECT_FALSE(settings.launchAtLogin);
    EXPECT_FALSE(settings.showsOnAllDisplays);
    EXPECT_EQ(settings, NotifierSettings(0, std::nullopt, EligibilityMode::allTimedEvents, false, false));
    EXPECT_EQ(allCases<EligibilityMode>(), (std::array{EligibilityMode::allTimedEvents, EligibilityMode::meetingLike}));
}

TEST(NotifierSettings, LeadTimeIsClampedEverywhereItIsSet)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double given;
        double kept;
    };
    // NaN and -infinity become 0, while +infinity and anything above 7200 become 7200. Values
    // inside the range, fractions included, are kept as given. Even -1e-300 is pulled up to 0.
    const Case cases[] = {{-5, 0},      {10000, 7200},  {nan, 0},       {7200, 7200},     {300, 300},  {0, 0},
                          {0.25, 0.25}, {7200.5, 7200}, {-infinity, 0}, {infinity, 7200}, {-1e-300, 0}};
    for (const auto& c : cases) {
        const NotifierSettings constructed(c.given, std::nullopt, EligibilityMode::meetingLike, false, false);
        EXPECT_EQ(constructed.alertLeadTime(), c.kept) << c.given;

        const auto fromIdentifiers = NotifierSettings::withEnabledCalendarIdentifiers(
            c.given, QSet<QString>{u"a"_s}, EligibilityMode::allTimedEvents, false, false);
        EXPECT_EQ(fromIdentifiers.alertLeadTime(), c.kept) << c.given;

        NotifierSettings changed;
        changed.setAlertLeadTime(c.given);
        EXPECT_EQ(changed.alertLeadTime(), c.kept) << c.given;

        // Whatever was asked for, the value the program holds can be saved and read back.
        EXPECT_EQ(json::decodeFromBytes<NotifierSettings>(json::encodeToBytes(changed)), changed) << c.given;
    }
}

TEST(NotifierSettings, SelectionFromBareIdentifiersIsSortedByScalarValue)
{
    // The identifiers are sorted by Unicode scalar value, not by UTF-16 units. "B" (U+0042) sorts
    // before "a", and U+FF5E sorts before U+1F600, although the emoji's first UTF-16 unit, 0xD83D,
    // is smaller than 0xFF5E.
    const auto settings = NotifierSettings::withEnabledCalendarIdentifiers(
        60, QSet<QString>{u"b"_s, u"a"_s, u"B"_s, QString::fromUcs4(U"\U0001F600"), QString(QChar(0xFF5E))},
        EligibilityMode::allTimedEvents, true, false);
    ASSERT_TRUE(settings.selectedCalendars);
    EXPECT_EQ(*settings.selectedCalendars,
              (QList{bare(u"B"_s), bare(u"a"_s), bare(u"b"_s), bare(QString(QChar(0xFF5E))),
                     bare(QString::fromUcs4(U"\U0001F600"))}));

    // No set gives no selection, while an empty set gives an empty list, meaning no calendar is
    // enabled.
    const auto none = NotifierSettings::withEnabledCalendarIdentifiers(60, std::nullopt,
                                                                       EligibilityMode::allTimedEvents, false, false);
    EXPECT_FALSE(none.selectedCalendars.has_value());
    const auto empty = NotifierSettings::withEnabledCalendarIdentifiers(60, QSet<QString>{},
                                                                        EligibilityMode::allTimedEvents, false, false);
    EXPECT_EQ(empty.selectedCalendars, QList<CalendarSelectionRecord>{});
}

// Identifiers are gathered into a set, so duplicates collapse and fingerprints are ignored.
TEST(NotifierSettings, EnabledCalendarIdentifiersFollowTheSelection)
{
    NotifierSettings settings;
    EXPECT_EQ(settings.enabledCalendarIdentifiers(), std::nullopt);
    settings.selectedCalendars = QList<CalendarSelectionRecord>{};
    EXPECT_EQ(settings.enabledCalendarIdentifiers(), QSet<QString>{});
    settings.selectedCalendars = QList{fingerprinted(u"x"_s, u"Work"_s), bare(u"y"_s), bare(u"x"_s)};
    EXPECT_EQ(settings.enabledCalendarIdentifiers(), (QSet<QString>{u"x"_s, u"y"_s}));
}

TEST(NotifierSettings, RoundTripsThroughJson)
{
    // The 0.1 + 0.2 case checks that a double with no short decimal form survives the byte round
    // trip exactly.
    const NotifierSettings cases[] = {
        NotifierSettings(),
        NotifierSettings(7200, QList{fingerprinted(u"cal-2"_s, u"Work"_s), bare(u"cal-1"_s)},
                         EligibilityMode::meetingLike, true, true),
        NotifierSettings(90.5, QList<CalendarSelectionRecord>{}, EligibilityMode::allTimedEvents, false, true),
        NotifierSettings(0.1 + 0.2, std::nullopt, EligibilityMode::meetingLike, true, false),
    };
    for (const auto& settings : cases) {
        const QByteArray bytes = json::encodeToBytes(settings);
        EXPECT_EQ(json::decodeFromBytes<NotifierSettings>(bytes), settings) << bytes.toStdString();
        const QJsonObject written = settings.toJson();
        EXPECT_EQ(written.contains("selectedCalendars"_L1), settings.selectedCalendars.has_value());
        EXPECT_FALSE(written.contains("enabledCalendarIdentifiers"_L1));
        // There are four fixed keys, plus selectedCalendars only when a selection is present.
        EXPECT_EQ(written.keys().size(), settings.selectedCalendars ? 5 : 4);
    }
    // Stored order of the selection is kept, not sorted.
    const auto written = cases[1].toJson().value("selectedCalendars"_L1).toArray();
    EXPECT_EQ(written.at(0).toObject().value("calendarIdentifier"_L1), QJsonValue(u"cal-2"_s));
}

TEST(NotifierSettings, LegacyIdentifiersAreReadOnlyWithoutTheCurrentKey)
{
    struct Case {
        const char* name;
        const char* selectionKeys;
        std::optional<QList<CalendarSelectionRecord>> expected;
    };
    // A present selectedCalendars key, even null, hides the legacy list. The legacy list is read
    // as a set sorted by identifier, in which canonically equal spellings count once. An empty
    // legacy list means no calendar, while a null list or no key at all means no selection.
    const Case cases[] = {
        {"current key null hides the legacy list", R"("selectedCalendars":null,"enabledCalendarIdentifiers":["x","y"])",
         std::nullopt},
        {"current key wins over the legacy list",
         R"("selectedCalendars":[{"calendarIdentifier":"z"}],"enabledCalendarIdentifiers":["x"])", QList{bare(u"z"_s)}},
        {"legacy list as a sorted set", R"("enabledCalendarIdentifiers":["b","a","b"])",
         QList{bare(u"a"_s), bare(u"b"_s)}},
        {"canonically equal identifiers count once", "\"enabledCalendarIdentifiers\":[\"e\xcc\x81\",\"\xc3\xa9\"]",
         QList{bare(u"e\u0301"_s)}},
        {"empty legacy list selects no calendar", R"("enabledCalendarIdentifiers":[])",
         QList<CalendarSelectionRecord>{}},
        {"legacy null is no selection", R"("enabledCalendarIdentifiers":null)", std::nullopt},
        {"neither key is no selection", "", std::nullopt},
    };
    for (const auto& c : cases) {
        // The comma is added only when the case has selection keys, so the "neither key" case
        // still produces valid JSON.
        const QByteArray text = QByteArray(R"({"alertLeadTime":120,"eligibilityMode":"meetingLike",)"
                                           R"("launchAtLogin":true,"showsOnAllDisplays":false)")
                                + (*c.selectionKeys ? QByteArray(",") + c.selectionKeys : QByteArray()) + "}";
        const auto settings = json::decodeFromBytes<NotifierSettings>(text);
        EXPECT_EQ(settings, NotifierSettings(120, c.expected, EligibilityMode::meetingLike, true, false)) << c.name;

        // The first write replaces the legacy key with the current one.
        const QJsonObject written = settings.toJson();
        EXPECT_FALSE(written.contains("enabledCalendarIdentifiers"_L1)) << c.name;
        EXPECT_EQ(written.contains("selectedCalendars"_L1), c.expected.has_value()) << c.name;
        EXPECT_EQ(NotifierSettings::fromJson(written), settings) << c.name;
    }
}

TEST(NotifierSettings, LeadTimeAtTheLimitsIsRead)
{
    // The exact limits 7200 and 0 are accepted, and so is negative zero.
    for (const char* text :
         {R"({"alertLeadTime":7200,"eligibilityMode":"allTimedEvents","launchAtLogin":false,"showsOnAllDisplays":false})",
          R"({"alertLeadTime":0,"eligibilityMode":"allTimedEvents","launchAtLogin":false,"showsOnAllDisplays":false})",
          R"({"alertLeadTime":-0,"eligibilityMode":"allTimedEvents","launchAtLogin":false,"showsOnAllDisplays":false})"}) {
        EXPECT_FALSE(decodingFailure<NotifierSettings>(text)) << text;
    }
    // An unknown extra key is ignored rather than refused.
    EXPECT_EQ(NotifierSettings::fromJson(parseObject(R"({"alertLeadTime":7200,"eligibilityMode":"allTimedEvents",)"
                                                     R"("launchAtLogin":false,"showsOnAllDisplays":false,"extra":1})"))
                  .alertLeadTime(),
              7200.0);
}

TEST(NotifierSettings, OutOfRangeLeadTimeIsRefusedWithItsMessage)
{
    // Decoding refuses these values, including ones just past either limit, instead of clamping
    // them as the constructor does.
    for (const char* leadTime : {"7200.5", "-1", "1e9", "-0.001"}) {
        const QByteArray text =
            QByteArray(R"({"alertLeadTime":)") + leadTime
            + R"(,"eligibilityMode":"allTimedEvents","launchAtLogin":false,"showsOnAllDisplays":false})";
        const auto failure = decodingFailure<NotifierSettings>(text.constData());
        ASSERT_TRUE(failure) << leadTime;
        EXPECT_EQ(kindName(failure->kind()), "dataCorrupted") << leadTime;
        EXPECT_EQ(failure->codingPath(), u"alertLeadTime"_s);
        EXPECT_EQ(failure->description(), leadTimeMessage);
        EXPECT_EQ(failure->message(), leadTimeMessage);
    }
}

TEST(NotifierSettings, DocumentsWithAFaultAreRefusedAsAWhole)
{
    using K = JsonDecodingError::Kind;
    // Error kinds follow the fault: a missing key gives keyNotFound, null gives valueNotFound, a
    // wrong JSON type gives typeMismatch, and a right type with a bad value gives dataCorrupted.
    // The coding path joins nested keys with dots and list indices with [n], and is empty for the
    // top level.
    const RefusedDocument cases[] = {
        {"missing lead time", R"({"eligibilityMode":"meetingLike","launchAtLogin":true,"showsOnAllDisplays":true})",
         K::keyNotFound, "alertLeadTime"},
        {"null lead time",
         R"({"alertLeadTime":null,"eligibilityMode":"meetingLike","launchAtLogin":true,"showsOnAllDisplays":true})",
         K::valueNotFound, "alertLeadTime"},
        {"lead time as text",
         R"({"alertLeadTime":"300","eligibilityMode":"meetingLike","launchAtLogin":true,"showsOnAllDisplays":true})",
         K::typeMismatch, "alertLeadTime"},
        {"missing mode", R"({"alertLeadTime":300,"launchAtLogin":true,"showsOnAllDisplays":true})", K::keyNotFound,
         "eligibilityMode"},
        {"null mode", R"({"alertLeadTime":300,"eligibilityMode":null,"launchAtLogin":true,"showsOnAllDisplays":true})",
         K::valueNotFound, "eligibilityMode"},
        {"unknown mode",
         R"({"alertLeadTime":300,"eligibilityMode":"sometimes","launchAtLogin":true,"showsOnAllDisplays":true})",
         K::dataCorrupted, "eligibilityMode"},
        {"mode by ordinal",
         R"({"alertLeadTime":300,"eligibilityMode":1,"launchAtLogin":true,"showsOnAllDisplays":true})", K::typeMismatch,
         "eligibilityMode"},
        {"missing launch at login",
         R"({"alertLeadTime":300,"eligibilityMode":"meetingLike","showsOnAllDisplays":true})", K::keyNotFound,
         "launchAtLogin"},
        {"launch at login as text",
         R"({"alertLeadTime":300,"eligibilityMode":"meetingLike","launchAtLogin":"yes","showsOnAllDisplays":true})",
         K::typeMismatch, "launchAtLogin"},
        {"missing all displays", R"({"alertLeadTime":300,"eligibilityMode":"meetingLike","launchAtLogin":true})",
         K::keyNotFound, "showsOnAllDisplays"},
        {"null all displays",
         R"({"alertLeadTime":300,"eligibilityMode":"meetingLike","launchAtLogin":true,"showsOnAllDisplays":null})",
         K::valueNotFound, "showsOnAllDisplays"},
        {"selection not a list",
         R"({"alertLeadTime":300,"selectedCalendars":"cal","eligibilityMode":"meetingLike","launchAtLogin":true,"showsOnAllDisplays":true})",
         K::typeMismatch, "selectedCalendars"},
        {"selection without identifier",
         R"({"alertLeadTime":300,"selectedCalendars":[{"calendarIdentifier":"a"},{"fingerprint":null}],"eligibilityMode":"meetingLike","launchAtLogin":true,"showsOnAllDisplays":true})",
         K::keyNotFound, "selectedCalendars[1].calendarIdentifier"},
        {"selection with an unknown source kind",
         R"({"alertLeadTime":300,"selectedCalendars":[{"calendarIdentifier":"a","fingerprint":{"sourceKind":"iCloud","sourceTitle":"s","calendarTitle":"c"}}],"eligibilityMode":"meetingLike","launchAtLogin":true,"showsOnAllDisplays":true})",
         K::dataCorrupted, "selectedCalendars[0].fingerprint.sourceKind"},
        {"legacy identifier not text",
         R"({"alertLeadTime":300,"enabledCalendarIdentifiers":["a",7],"eligibilityMode":"meetingLike","launchAtLogin":true,"showsOnAllDisplays":true})",
         K::typeMismatch, "enabledCalendarIdentifiers[1]"},
        {"not an object", R"([300])", K::typeMismatch, ""},
    };
    for (const auto& c : cases)
        expectRefused<NotifierSettings>(c);
}

TEST(NotifierSettings, EqualityCoversEveryField)
{
    // Each field alone must break equality. A fingerprinted selection differs from a bare one with
    // the same identifier, and an absent selection differs from a list.
    const NotifierSettings base(300, QList{bare(u"a"_s)}, EligibilityMode::meetingLike, true, false);
    NotifierSettings other = base;
    EXPECT_EQ(other, base);
    other.setAlertLeadTime(301);
    EXPECT_NE(other, base);
    other = base;
    other.selectedCalendars = QList{fingerprinted(u"a"_s, u"Work"_s)};
    EXPECT_NE(other, base);
    other = base;
    other.selectedCalendars.reset();
    EXPECT_NE(other, base);
    other = base;
    other.eligibilityMode = EligibilityMode::allTimedEvents;
    EXPECT_NE(other, base);
    other = base;
    other.launchAtLogin = false;
    EXPECT_NE(other, base);
    other = base;
    other.showsOnAllDisplays = true;
    EXPECT_NE(other, base);
}
