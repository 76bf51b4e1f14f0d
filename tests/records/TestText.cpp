/*
 * Checks the text helpers: equivalence and hashing under Unicode canonical equivalence with no
 * trimming or case folding, a plain order by scalar value, a localized order that reads digit runs
 * as numbers, and trimming that strips Unicode white space and returns nothing when only white
 * space is left.
 */
#include "records/Text.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quorvane;

TEST(Text, CanonicalEquivalenceWithoutTrimOrCaseFolding)
{
    const QString composed = QStringLiteral("Caf\u00e9");
    const QString decomposed = QStringLiteral("Cafe\u0301");
    EXPECT_TRUE(text::equivalent(composed, decomposed));
    // The hash agrees with equivalence, so either spelling finds the same hash-table entry.
    EXPECT_EQ(text::hash(composed), text::hash(decomposed));
    EXPECT_FALSE(text::equivalent(QStringLiteral("cafe"), QStringLiteral("Cafe")));
    EXPECT_FALSE(text::equivalent(QStringLiteral("Cafe "), QStringLiteral("Cafe")));
}

TEST(Text, PlainOrderIsScalarOrderNotUtf16Order)
{
    // U+FF5E sorts below U+1F600 by scalar value, though its UTF-16 unit is above the surrogate.
    const QString bmp = QString(QChar(0xFF5E));
    const QString astral = QString::fromUcs4(U"\U0001F600");
    EXPECT_LT(text::plainCompare(bmp, astral), 0);
    // Qt's own compare orders by UTF-16 unit and gives the opposite sign for the same pair.
    EXPECT_GT(QString::compare(bmp, astral), 0);
    EXPECT_EQ(text::plainCompare(QStringLiteral("a"), QStringLiteral("a")), 0);
    EXPECT_LT(text::plainCompare(QStringLiteral("a"), QStringLiteral("ab")), 0);
}

TEST(Text, LocalizedStandardOrderComparesDigitRunsAndIgnoresCase)
{
    QStringList titles = {QStringLiteral("Work 10"), QStringLiteral("work 2"), QStringLiteral("Work")};
    std::sort(titles.begin(), titles.end(),
              [](const QString& a, const QString& b) { return text::localizedStandardCompare(a, b) < 0; });
    // "Work" sorts before its longer forms, 2 comes before 10 as a number, and case is set aside
    // in the ordering.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Work"), QStringLiteral("work 2"), QStringLiteral("Work 10")}));
    EXPECT_EQ(text::localizedCollatorCompare(QStringLiteral("work"), QStringLiteral("Work")), 0);
    // The collator treats a case-only difference as equal, while the standard compare still tells
    // the two apart with a nonzero result.
    EXPECT_NE(text::localizedStandardCompare(QStringLiteral("work"), QStringLiteral("Work")), 0);
}

TEST(Text, TrimmedNonEmpty)
{
    struct Case {
        QString input;
        std::optional<QString> expected;
    };
    // No-break space, line and paragraph separators, next-line and ideographic space all count as
    // white space at either end. A run of spaces inside the text is kept, and blank or null input
    // gives nullopt.
    const Case cases[] = {
        {QStringLiteral("  Team sync \n"), QStringLiteral("Team sync")},
        {QStringLiteral(" \t\r\n "), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("Team  sync"), QStringLiteral("Team  sync")},
        {QStringLiteral("\u00a0\u2028x\u2029\u0085\u3000"), QStringLiteral("x")},
        {QStringLiteral("\u200bx"), QStringLiteral("\u200bx")}, // zero-width space is not white space
        // White space at one end only, and a character beyond U+FFFF at the end.
        {QStringLiteral("\nTeam sync"), QStringLiteral("Team sync")},
        {QStringLiteral("Team sync\u3000"), QStringLiteral("Team sync")},
        {QStringLiteral("Team \U0001F600"), QStringLiteral("Team \U0001F600")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::trimmedNonEmpty(c.input), c.expected) << c.input.toStdString();
}
