/*
 * Tests a login item that writes a desktop entry into an autostart folder to start a given program
 * and removes that entry when unregistered. The item reads its status from the entry's [Desktop
 * Entry] group and builds the quoted Exec value from the program path.
 */
#include "platform/XdgAutostartLoginItem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvane;
using Status = LoginItemRegistering::Status;

namespace {

void writeEntry(const QString& path, const QByteArray& content)
{
    // The folder is created first, so the open below can succeed.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // An ASSERT in this helper only ends the helper; the calling test carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray readEntry(const QString& path)
{
    QFile file(path);
    // A missing entry reads as empty bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(XdgAutostartLoginItem, RegisteringWritesAnEntryThatStartsTheProgramAndUnregisteringRemovesIt)
{
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("config/autostart"));
    XdgAutostartLoginItem item(folder, QStringLiteral("/usr/local/bin/quorvane"));
    EXPECT_EQ(item.status(), Status::notRegistered);

    item.registerItem();
    EXPECT_EQ(item.status(), Status::enabled);
    const QByteArray entry = readEntry(item.entryPath());
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(entry.contains("\nExec=/usr/local/bin/quorvane\n"));
    EXPECT_TRUE(entry.contains("\nType=Application\n"));
    // Only the final file remains, so the temporary file used while writing was renamed or
    // removed.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("com.zentrel.Quorvane.desktop")})
        << "no temporary file is left behind";

    item.registerItem(); // again: replaced whole
    EXPECT_EQ(item.status(), Status::enabled);
    item.unregisterItem();
    EXPECT_EQ(item.status(), Status::notRegistered);
    EXPECT_FALSE(QFile::exists(item.entryPath()));
    EXPECT_NO_THROW(item.unregisterItem()) << "nothing to remove is no failure";
}

TEST(XdgAutostartLoginItem, AnEntrySwitchedOffByTheDesktopCountsAsDisabled)
{
    struct Case {
        const char* name;
        QByteArray content;
        Status expected;
    };
    // Only keys in the [Desktop Entry] group count, so Hidden=true under another group leaves the
    // entry enabled.
    const Case cases[] = {
        {"plain", "[Desktop Entry]\nType=Application\nExec=quorvane\n", Status::enabled},
        {"hidden", "[Desktop Entry]\nExec=quorvane\nHidden=true\n", Status::notRegistered},
        {"gnome switch off", "[Desktop Entry]\nExec=quorvane\nX-GNOME-Autostart-enabled=false\n",
         Status::notRegistered},
        {"gnome switch on", "[Desktop Entry]\nExec=quorvane\nX-GNOME-Autostart-enabled=true\n", Status::enabled},
        {"hidden in another group", "[Desktop Entry]\nExec=quorvane\n[Desktop Action x]\nHidden=true\n",
         Status::enabled},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QTemporaryDir home;
        XdgAutostartLoginItem item(home.path(), QStringLiteral("/usr/bin/quorvane"));
        writeEntry(item.entryPath(), row.content);
        EXPECT_EQ(item.status(), row.expected);
    }
}

TEST(XdgAutostartLoginItem, AFailedWriteThrowsTheSystemsMessageAndLeavesNothing)
{
    QTemporaryDir home;
    const QString blocked = home.filePath(QStringLiteral("config"));
    // A plain file named config stops the autostart folder from being created, and the error
    // carries the system's text for that failure.
    QFile(blocked).open(QIODevice::WriteOnly); // a file where the configuration folder should be
    XdgAutostartLoginItem item(blocked + QStringLiteral("/autostart"), QStringLiteral("/usr/bin/quorvane"));
    try {
        item.registerItem();
        ADD_FAILURE() << "no error";
    } catch (const LoginItemError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Not a directory"));
    }
    EXPECT_EQ(item.status(), Status::notRegistered);

    // An entry folder that is really a folder where the entry should be: the rename fails.
    XdgAutostartLoginItem occupied(home.filePath(QStringLiteral("autostart")), QStringLiteral("/usr/bin/quorvane"));
    // A folder at the entry's path makes the final rename fail; the listing below finds no
    // temporary file left behind.
    QDir().mkpath(occupied.entryPath() + QStringLiteral("/inside"));
    EXPECT_THROW(occupied.registerItem(), LoginItemError);
    EXPECT_EQ(QDir(home.filePath(QStringLiteral("autostart"))).entryList(QDir::Files), QStringList{});
}

TEST(XdgAutostartLoginItem, ExecQuotesPathsAsDesktopEntriesRequire)
{
    struct Case {
        QString path;
        std::optional<QString> exec;
    };
    // In these C++ literals every backslash is doubled. For example, $ becomes \$ for the command
    // line, and that backslash is escaped again as a string value, giving \\$ in the file. A plain
    // backslash ends up as four. % is doubled because it starts a field code, a space forces
    // quotes, and a line break gives no Exec value at all.
    const Case cases[] = {
        {QStringLiteral("/opt/quorvane/bin/quorvane"), QStringLiteral("/opt/quorvane/bin/quorvane")},
        {QStringLiteral("/home/a b/quorvane"), QStringLiteral("\"/home/a b/quorvane\"")},
        {QStringLiteral("/home/$x/q\"uo`te"), QStringLiteral("\"/home/\\\\$x/q\\\\\"uo\\\\`te\"")},
        {QStringLiteral("/home/back\\slash"), QStringLiteral("\"/home/back\\\\\\\\slash\"")},
        {QStringLiteral("/home/100%/quorvane"), QStringLiteral("/home/100%%/quorvane")},
        {QStringLiteral("/home/line\nbreak"), std::nullopt},
    };
    for (const Case& row : cases)
        EXPECT_EQ(XdgAutostartLoginItem::execValue(row.path), row.exec) << row.path.toStdString();
}
