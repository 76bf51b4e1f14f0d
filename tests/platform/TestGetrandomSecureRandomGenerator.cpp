/*
 * Checks two platform pieces. The random generator must return 0 and fill 1000-byte buffers with
 * output that differs between calls and is not all zero, and it must also accept an empty buffer.
 * The URL opener must accept only the web addresses in its table and refuse others before the
 * desktop is asked.
 */
#include "platform/DesktopURLOpener.h"
#include "platform/GetrandomSecureRandomGenerator.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

TEST(GetrandomSecureRandomGenerator, FillsEveryByteAndDiffersBetweenCalls)
{
    GetrandomSecureRandomGenerator random;
    QByteArray first(1000, '\0');
    QByteArray second(1000, '\0');
    EXPECT_EQ(random.fill(first), 0);
    EXPECT_EQ(random.fill(second), 0);
    // Two separate 1000-byte fills matching by chance is practically impossible, so equality would
    // mean repeated output.
    EXPECT_NE(first, second);
    EXPECT_NE(first, QByteArray(1000, '\0'));
    QByteArray empty;
    EXPECT_EQ(random.fill(empty), 0);
}

TEST(DesktopURLOpener, OnlyWebAddressesAreHandedOver)
{
    struct Case {
        const char* url;
        bool handedOver;
    };
    // The table expects scheme case to be ignored ("HTTPS" passes), and an https address with no
    // host to be refused.
    const Case cases[] = {
        {"https://accounts.google.com/o/oauth2/v2/auth?x=1", true},
        {"http://127.0.0.1:8080/", true},
        {"HTTPS://example.com", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ms-teams://x", false},
        {"https://", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopURLOpener::isWebAddress(QUrl(QString::fromLatin1(c.url))), c.handedOver) << c.url;
    // Refused before the desktop is asked, so nothing opens here.
    DesktopURLOpener opener;
    EXPECT_FALSE(quorvane::testing::runTask(opener.openURL(QUrl(QStringLiteral("file:///etc/passwd")))));
}

} // namespace
