/*
 * Checks that InformationDictionary::read returns a JSON object's members as a map, with strings
 * and numbers keeping their types. A JSON array, non-JSON text, an oversized file or a missing
 * file each read as an empty map.
 */
#include "platform/InformationDictionary.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvane;

TEST(InformationDictionary, ReadsAJsonObjectAndTreatsAnythingElseAsEmpty)
{
    struct Case {
        const char* name;
        QByteArray content;
        QVariantMap expected;
    };
    const Case cases[] = {
        {"object",
         R"({"QuorvaneDistributionChannel": "app-store", "Number": 3})",
         {{QStringLiteral("QuorvaneDistributionChannel"), QStringLiteral("app-store")}, {QStringLiteral("Number"), 3}}},
        {"list", "[1, 2]", {}},
        {"not json", "channel=direct", {}},
        {"too large", "{\"a\": \"" + QByteArray(300 * 1024, 'x') + "\"}", {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh folder, removed when the iteration ends, so rows never see each
        // other's files.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("quorvane-info.json"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(row.content);
        file.close();
        EXPECT_EQ(InformationDictionary::read(path), row.expected);
    }
    EXPECT_TRUE(InformationDictionary::read(QStringLiteral("/nonexistent/quorvane-info.json")).isEmpty());
}
