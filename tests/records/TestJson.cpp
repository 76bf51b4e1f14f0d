/*
 * Tests the json helpers. Dates survive encode and decode exactly, and non-finite numbers are
 * refused when encoding. UUIDs are written upper-case and hyphenated, read in either case, and
 * refused when braced. ObjectReader's rules cover missing, null and mistyped keys, and its errors
 * carry a dotted coding path.
 */
#include "records/Json.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quorvane;

TEST(Json, DatesRoundTripExactlyThroughJsonNumbers)
{
    // The samples include a sum that has no short decimal form, a tiny value and a large value
    // with a half, each sent through a one-element list.
    const double samples[] = {0.0, 1.5, -1234.25, 787654321.123456789, 0.1 + 0.2, 1e-9, 5e15 + 0.5};
    for (double seconds : samples) {
        const QByteArray bytes = json::encodeToBytes(QList<Date>{Date(seconds)});
        EXPECT_EQ(json::decodeFromBytes<QList<Date>>(bytes).first(), Date(seconds)) << bytes.toStdString();
    }
}

TEST(Json, NonFiniteNumbersAreNeverWritten)
{
    // A NaN Date and a raw infinite double are both refused.
    EXPECT_THROW(json::encode(Date(std::numeric_limits<double>::quiet_NaN())), JsonEncodingError);
    EXPECT_THROW(json::encode(std::numeric_limits<double>::infinity()), JsonEncodingError);
}

TEST(Json, UuidsAreWrittenUpperCaseAndReadInEitherCase)
{
    const QUuid uuid = QUuid::fromString(QStringLiteral("6f1c2a3b-0d4e-4f5a-8b9c-0123456789ab"));
    EXPECT_EQ(json::encode(uuid).toString(), QStringLiteral("6F1C2A3B-0D4E-4F5A-8B9C-0123456789AB"));
    EXPECT_EQ(json::decode<QUuid>(QStringLiteral("6f1c2a3b-0d4e-4f5a-8b9c-0123456789ab")), uuid);
    EXPECT_EQ(json::decode<QUuid>(QStringLiteral("6F1C2A3B-0D4E-4F5A-8B9C-0123456789AB")), uuid);
    EXPECT_THROW(json::decode<QUuid>(QStringLiteral("{6f1c2a3b-0d4e-4f5a-8b9c-0123456789ab}")), JsonDecodingError);
    EXPECT_THROW(json::decode<QUuid>(QStringLiteral("not a uuid")), JsonDecodingError);
}

TEST(Json, ReaderRulesForMissingNullAndWrongTypes)
{
    const QJsonObject object{{QStringLiteral("name"), QStringLiteral("x")},
                             {QStringLiteral("gone"), QJsonValue::Null},
                             {QStringLiteral("count"), 2.5}};
    // "root" becomes the start of each error's coding path, as in root.gone.
    const json::ObjectReader reader(object, QStringLiteral("root"));
    EXPECT_EQ(reader.required<QString>(QLatin1StringView("name")), QStringLiteral("x"));
    // optional treats null and missing alike, while required tells them apart.
    EXPECT_EQ(reader.optional<QString>(QLatin1StringView("gone")), std::nullopt);
    EXPECT_EQ(reader.optional<QString>(QLatin1StringView("missing")), std::nullopt);
    EXPECT_EQ(reader.valueOr<bool>(QLatin1StringView("missing"), true), true);

    struct Case {
        const char* key;
        JsonDecodingError::Kind kind;
    };
    const Case failures[] = {
        {"missing", JsonDecodingError::Kind::keyNotFound},
        {"gone", JsonDecodingError::Kind::valueNotFound},
        {"name", JsonDecodingError::Kind::typeMismatch},
    };
    for (const auto& c : failures) {
        try {
            reader.required<bool>(QLatin1StringView(c.key));
            ADD_FAILURE() << c.key;
        } catch (const JsonDecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.key;
            EXPECT_EQ(error.codingPath(), QStringLiteral("root.") + QLatin1String(c.key));
        }
    }
    // 2.5 is refused as an int rather than truncated.
    EXPECT_THROW(reader.required<int>(QLatin1StringView("count")), JsonDecodingError);
    // The reader needs an object, so an array throws. Truncated text also throws a decoding error.
    EXPECT_THROW(json::ObjectReader(QJsonValue(QJsonArray()), QString()), JsonDecodingError);
    EXPECT_THROW(json::parse("{\"a\": "), JsonDecodingError);
}
