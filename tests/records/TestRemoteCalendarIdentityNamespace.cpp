/*
 * Pins down the textual identifiers built for remote calendars and their decoding back into parts.
 * A calendar identifier has five colon-separated fields: a versioned namespace prefix, the
 * provider's raw value, the account UUID in lower-case hyphenated form, a kind word, and the
 * provider's calendar value in unpadded URL-safe base64. Series identifiers also carry an extra
 * "external:" prefix. The tests check exact output, round trips over awkward values, the lenient
 * spellings decode() accepts, the malformed forms it rejects, and that isRemoteIdentifier looks
 * only at the prefix and its colon.
 */
#include "records/RemoteCalendarIdentityNamespace.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace Qt::StringLiterals;
using Namespace = RemoteCalendarIdentityNamespace;

namespace {

// Parsed from upper-case text, while accountText is the lower-case spelling. The encoder writes
// the lower-case form however the UUID was first given.
const QUuid accountID = QUuid::fromString(u"5D0F3A1E-8B2C-4E7F-9A6D-1C2B3A4D5E6F"_s);
const QString accountText = u"5d0f3a1e-8b2c-4e7f-9a6d-1c2b3a4d5e6f"_s;

RemoteCalendarAccountMetadata googleAccount()
{
    return RemoteCalendarAccountMetadata(accountID, RemoteCalendarProviderKind::google, u"user-1"_s, std::nullopt,
                                         std::nullopt, u"ann@example.com"_s, std::nullopt, Date(0));
}

// Builds a Google calendar identifier for the test account with the fifth field inserted raw. This
// lets tests feed decode() value fields that the encoder would never write.
QString calendarIdentifierWithValueField(const QString& field)
{
    return u"quorvane.remote.v1:google:"_s + accountText + u":calendar:"_s + field;
}

} // namespace

TEST(RemoteCalendarIdentityNamespace, WorkedExampleComesOutToTheCharacter)
{
    const auto account = googleAccount();
    EXPECT_EQ(Namespace::calendarIdentifier(account, u"primary"_s).toStdString(),
              "quorvane.remote.v1:google:5d0f3a1e-8b2c-4e7f-9a6d-1c2b3a4d5e6f:calendar:cHJpbWFyeQ");
    // "ab>?" exercises the URL-safe alphabet. Its base64 holds a character that standard base64
    // writes as '+', which comes out here as '-', and the two padding characters are dropped.
    EXPECT_EQ(Namespace::calendarIdentifier(account, u"ab>?"_s).toStdString(),
              "quorvane.remote.v1:google:5d0f3a1e-8b2c-4e7f-9a6d-1c2b3a4d5e6f:calendar:YWI-Pw");
    // Series identifiers reuse the same fields with "series" as the kind, but gain an "external:"
    // prefix, which makes six fields.
    EXPECT_EQ(Namespace::seriesIdentifier(account, u"primary"_s).toStdString(),
              "external:quorvane.remote.v1:google:5d0f3a1e-8b2c-4e7f-9a6d-1c2b3a4d5e6f:series:cHJpbWFyeQ");
    EXPECT_EQ(Namespace::sourceIdentifier(account, u"primary"_s).toStdString(),
              "quorvane.remote.v1:google:5d0f3a1e-8b2c-4e7f-9a6d-1c2b3a4d5e6f:source:cHJpbWFyeQ");

    const auto decoded = Namespace::decode(calendarIdentifierWithValueField(u"YWI-Pw"_s));
    ASSERT_TRUE(decoded);
    // decode() gives back the provider, the account UUID and the original calendar value, not the
    // base64 field.
    EXPECT_EQ(*decoded, DecodedRemoteCalendarIdentifier(RemoteCalendarProviderKind::google, accountID, u"ab>?"_s));
}

TEST(RemoteCalendarIdentityNamespace, CalendarValuesRoundTrip)
{
    // A second account that differs in both provider and UUID. The round trip is therefore checked
    // for both provider raw values and for a fresh random UUID.
    auto microsoft = googleAccount();
    microsoft.provider = RemoteCalendarProviderKind::microsoft;
    microsoft.id = QUuid::createUuid();
    // The values cover an empty string, embedded and trailing colons, accented letters and a
    // character beyond U+FFFF, a leading byte-order mark, characters that matter in base64 or
    // URLs, and surrounding white space with a newline.
    const QString values[] = {
        u""_s,
        u"primary"_s,
        u"ann@example.com"_s,
        u"AAMkAGI2TG93AAA=:with:colons::"_s,
        u"Kalender für Jürgen ✓ 🗓"_s,
        u"\uFEFFstarts with a byte-order mark"_s,
        u"a/b+c?d"_s,
        u" spaced \n"_s,
    };
    for (const auto& account : {googleAccount(), microsoft}) {
        for (const auto& value : values) {
            const QString identifier = Namespace::calendarIdentifier(account, value);
            // Exactly four colons show that the value's own colons never reach the identifier,
            // since the base64 field contains no colon.
            EXPECT_EQ(identifier.count(u':'), 4) << identifier.toStdString();
            EXPECT_TRUE(Namespace::isRemoteIdentifier(identifier));
            const auto decoded = Namespace::decode(identifier);
            ASSERT_TRUE(decoded) << identifier.toStdString();
            EXPECT_EQ(*decoded, DecodedRemoteCalendarIdentifier(account.provider, account.id, value))
                << identifier.toStdString();
        }
    }
}

TEST(RemoteCalendarIdentityNamespace, EmptyValueLeavesAnEmptyFifthField)
{
    // An empty value encodes to nothing, so the identifier stops right after "calendar:" yet still
    // has five fields. Decoding returns an empty value rather than failing.
    const QString identifier = Namespace::calendarIdentifier(googleAccount(), QString());
    EXPECT_TRUE(identifier.endsWith(u":calendar:"_s));
    const auto decoded = Namespace::decode(identifier);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->providerCalendarIdentifier.isEmpty());
}

TEST(RemoteCalendarIdentityNamespace, AcceptsOtherSpellingsOfTheSameCalendar)
{
    const DecodedRemoteCalendarIdentifier primary(RemoteCalendarProviderKind::google, accountID, u"primary"_s);
    // Three spellings decode to the same calendar: an upper-case UUID, full "==" padding, and a
    // single trailing '='.
    const QString spellings[] = {
        u"quorvane.remote.v1:google:5D0F3A1E-8B2C-4E7F-9A6D-1C2B3A4D5E6F:calendar:cHJpbWFyeQ"_s,
        calendarIdentifierWithValueField(u"cHJpbWFyeQ=="_s),
        calendarIdentifierWithValueField(u"cHJpbWFyeQ="_s),
    };
    for (const auto& spelling : spellings)
        EXPECT_EQ(Namespace::decode(spelling), primary) << spelling.toStdString();
    // The standard '+' alphabet is read as well as the URL-safe '-' that the encoder writes.
    EXPECT_EQ(Namespace::decode(calendarIdentifierWithValueField(u"YWI+Pw"_s))->providerCalendarIdentifier, u"ab>?"_s);
}

TEST(RemoteCalendarIdentityNamespace, MalformedIdentifiersDecodeToNothing)
{
    const QString valid = calendarIdentifierWithValueField(u"cHJpbWFyeQ"_s);
    // Each entry breaks one rule: a field count other than five, the exact lower-case prefix and
    // version, a known provider in lower case, a hyphenated hex UUID without braces, the exact
    // kind word "calendar", and a value field that is strict base64 of valid UTF-8. Series and
    // source kinds are refused here even though the encoder writes them.
    const QString rejected[] = {
        u"quorvane.remote.v1:google:"_s + accountText + u":calendar"_s,                      // four fields
        valid + u":extra"_s,                                                                 // six fields
        u"external:"_s + valid,                                                              // six fields
        u"Quorvane.Remote.V1:google:"_s + accountText + u":calendar:cHJpbWFyeQ"_s,           // prefix case
        u"quorvane.remote.v2:google:"_s + accountText + u":calendar:cHJpbWFyeQ"_s,           // version
        u"quorvane.remote.v1:Google:"_s + accountText + u":calendar:cHJpbWFyeQ"_s,           // provider case
        u"quorvane.remote.v1:yahoo:"_s + accountText + u":calendar:cHJpbWFyeQ"_s,            // provider
        u"quorvane.remote.v1:google:5d0f3a1e8b2c4e7f9a6d1c2b3a4d5e6f:calendar:cHJpbWFyeQ"_s, // no hyphens
        u"quorvane.remote.v1:google:{5d0f3a1e-8b2c-4e7f-9a6d-1c2b3a4d5e6f}:calendar:cHJpbWFyeQ"_s,
        u"quorvane.remote.v1:google:5d0f3a1e-8b2c-4e7f-9a6d-1c2b3a4d5e6g:calendar:cHJpbWFyeQ"_s,
        u"quorvane.remote.v1:google::calendar:cHJpbWFyeQ"_s,
        u"quorvane.remote.v1:google:"_s + accountText + u":source:cHJpbWFyeQ"_s,
        u"quorvane.remote.v1:google:"_s + accountText + u":series:cHJpbWFyeQ"_s,
        u"quorvane.remote.v1:google:"_s + accountText + u":Calendar:cHJpbWFyeQ"_s,
        calendarIdentifierWithValueField(u"cHJp bWFy"_s),  // white space
        calendarIdentifierWithValueField(u"cHJpbWFy\n"_s), // line break
        calendarIdentifierWithValueField(u"cHJp*bWFy"_s),  // outside the alphabet
        calendarIdentifierWithValueField(u"cHJpbWFyé"_s),  // non-ASCII
        calendarIdentifierWithValueField(u"cHJpb"_s),      // one character too many for a quad
        calendarIdentifierWithValueField(u"Zg==Zg"_s),     // padding inside
        calendarIdentifierWithValueField(u"_w"_s),         // the byte 0xFF is not UTF-8
        calendarIdentifierWithValueField(u"7aCA"_s),       // an encoded surrogate is not UTF-8
        calendarIdentifierWithValueField(u"wK8"_s),        // an overlong encoding is not UTF-8
        u""_s,
        u"quorvane.remote.v1"_s,
    };
    for (const auto& identifier : rejected)
        EXPECT_EQ(Namespace::decode(identifier), std::nullopt) << identifier.toStdString();
}

TEST(RemoteCalendarIdentityNamespace, RecognisesTheNamespaceByPrefixAndColonOnly)
{
    struct Case {
        QString text;
        bool expected;
    };
    // Only the exact prefix followed by a colon counts, and nothing after the colon is checked.
    // Matching is case-sensitive and anchored at the start, and "v10" fails because the character
    // after "v1" must be the colon.
    const Case cases[] = {
        {u"quorvane.remote.v1"_s, false},
        {u"quorvane.remote.v1:"_s, true},
        {u"quorvane.remote.v1:anything at all"_s, true},
        {u"quorvane.remote.v1:google:"_s + accountText + u":series:x"_s, true},
        {u"external:quorvane.remote.v1:google"_s, false},
        {u"QUORVANE.remote.v1:"_s, false},
        {u"quorvane.remote.v10:"_s, false},
        {u"0E8D8B1C-1D1D-4A4A-8B8B-123456789ABC"_s, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Namespace::isRemoteIdentifier(c.text), c.expected) << c.text.toStdString();
}
