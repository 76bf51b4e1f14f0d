#pragma once

// What the tests of the preference file under faults share: the seeded file, the checks run as
// another user or in a child process, and the checks of preferences that cannot be read.

#include "platform/SqlitePreferenceStore.h"

#include "platform/PreferenceFileTesting.h"
#include "platform/SqliteFileFaults.h"
#include "support/UnderSanitizers.h"
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <random>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvane::testing {

using Values = QList<std::pair<QString, PreferenceValue>>;
using Problems = QStringList;

inline const QString asideName = QStringLiteral("preferences.sqlite3.damaged-20260304T050607Z");

inline QByteArray noise(qsizetype size, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

// What the seeded file holds: small values, a flag, a text, and delivery data large enough to
// take many pages.
inline Values seededValues()
{
    return {
        {QStringLiteral("Vigilet.settings"),
         PreferenceValue::data(R"({"schemaVersion":2,"payload":{"alertLeadTime":300}})")},
        {QStringLiteral("Vigilet.delivery"), PreferenceValue::data(noise(200'000, 7))},
        {QStringLiteral("Vigilet.hasCompletedCalendarOnboarding.v2"), PreferenceValue::flag(true)},
        {QStringLiteral("Vigilet.oauthClientID.google"), PreferenceValue::text(QStringLiteral("client \u00e9"))},
    };
}

inline void put(PreferenceStoring& store, const QString& key, const PreferenceValue& value)
{
    if (const auto data = value.data())
        store.setData(key, *data);
    else if (const auto text = value.text())
        store.setString(key, *text);
    else if (const auto flag = value.flag())
        store.setBool(key, *flag);
    else
        store.remove(key);
}

inline Problems differences(const PreferenceStoring& store, const Values& expected, const QString& when)
{
    Problems problems;
    for (const auto& [key, value] : expected) {
        const PreferenceValue read = store.value(key);
        if (!(read == value))
            problems << QStringLiteral("%1: %2 reads %3, expected %4")
                            .arg(when, key, read.debugDescription(), value.debugDescription());
    }
    return problems;
}

// Runs a check in a child process, which may change what only it should live with (its user, its
// limits), and gives the problems it found.
inline Problems inChildProcess(const std::function<Problems()>& check)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return {QStringLiteral("no pipe")};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        QByteArray report;
        try {
            report = check().join(QLatin1Char('\n')).toUtf8();
        } catch (const Error& error) {
            report = "the check threw " + error.debugDescription().toUtf8();
        }
        for (qsizetype sent = 0; sent < report.size();) {
            const ssize_t count =
                ::write(pipeEnds[1], report.constData() + sent, static_cast<size_t>(report.size() - sent));
            if (count <= 0)
                ::_exit(3);
            sent += count;
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    QByteArray report;
    char buffer[4096];
    for (ssize_t count; (count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, count);
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    Problems problems;
    if (!report.isEmpty())
        problems = QString::fromUtf8(report).split(QLatin1Char('\n'));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        problems << QStringLiteral("the check in a child process ended with status %1").arg(status);
    return problems;
}

// Runs a check in a child process as the user nobody, where file modes apply as they do to a
// user (the tests run as root, whom modes do not stop).
inline Problems asNobody(const std::function<Problems()>& check)
{
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        return {QStringLiteral("there is no user nobody")};
    return inChildProcess([&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            return Problems{QStringLiteral("could not become nobody")};
        return check();
    });
}

inline void chownTo(const QString& path, const char* user)
{
    const passwd* owner = ::getpwnam(user);
    ASSERT_TRUE(owner);
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), owner->pw_uid, owner->pw_gid), 0) << path.toStdString();
}

inline void chmodTo(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// A writer killed in the middle of a transaction whose changes no longer fitted its cache: part
// of the change is already in the file, and the journal beside it holds what it replaced.
inline void leaveHotJournal(const QString& path)
{
    const pid_t child = ::fork();
    if (child == 0) {
        sqlite3* database = nullptr;
        if (sqlite3_open(QFile::encodeName(path).constData(), &database) != SQLITE_OK)
            ::_exit(2);
        const int code =
            sqlite3_exec(database,
                         "PRAGMA cache_size = 2; BEGIN IMMEDIATE;"
                         "UPDATE preferences SET value = randomblob(300000) WHERE key = 'Vigilet.delivery';"
                         "UPDATE preferences SET value = 'changed' WHERE key = 'Vigilet.oauthClientID.google';",
                         nullptr, nullptr, nullptr);
        ::_exit(code == SQLITE_OK ? 0 : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFile::exists(path + QStringLiteral("-journal")));
}

// A preferences file holding the seeded values, in a folder of its own.
struct SeededPreferences {
    QTemporaryDir root;
    QString folder() const { return root.filePath(QStringLiteral("com.zentrel.Quorvane")); }
    QString path() const { return folder() + QStringLiteral("/preferences.sqlite3"); }

    SeededPreferences()
    {
        // Others may pass through, as they may through a home folder.
        chmodTo(root.path(), 0755);
        auto store = openPreferences(path());
        for (const auto& [key, value] : seededValues())
            put(*store, key, value);
    }
};

class PreferenceFaultsTest : public ::testing::Test, protected SeededPreferences {};

// A write of each kind, each of which must throw (the given error, when one is given).
inline Problems everyWriteRefused(PreferenceStoring& store, const QString& when,
                                  const std::optional<PreferenceWriteError>& expected)
{
    Problems problems;
    const std::function<void()> writes[] = {
        [&] { store.setData(QStringLiteral("Vigilet.settings"), "{}"); },
        [&] { store.setBool(QStringLiteral("Vigilet.hasCompletedCalendarOnboarding.v2"), false); },
        [&] { store.remove(QStringLiteral("Vigilet.delivery")); },
    };
    for (const auto& write : writes) {
        try {
            write();
            problems << when + QStringLiteral(": a write went through");
        } catch (const PreferenceWriteError& error) {
            if (expected && !(error == *expected))
                problems << when + QStringLiteral(": ") + error.debugDescription();
        }
    }
    return problems;
}

// Every way of looking at and changing preferences that cannot be read: all of it must say so,
// and nothing may touch the file.
inline Problems unreadableEverywhere(const QString& path)
{
    Problems problems;
    const QString folder = QFileInfo(path).absolutePath();
    const QStringList entries = folderEntries(folder);
    const QByteArray bytes = readFile(path);
    for (int start = 0; start < 2; ++start) {
        const auto store = openPreferences(path);
        const QString when = start == 0 ? QStringLiteral("at start") : QStringLiteral("after a restart");
        if (!store->isUnreadable())
            problems << when + QStringLiteral(": the store reads");
        for (const auto& key : {QStringLiteral("Vigilet.settings"), QStringLiteral("Vigilet.never")}) {
            if (!store->value(key).isUnreadable())
                problems << when + QStringLiteral(": %1 reads %2").arg(key, store->value(key).debugDescription());
        }
        try {
            store->boolean(QStringLiteral("Vigilet.hasCompletedCalendarOnboarding.v2"));
            problems << when + QStringLiteral(": the flag read without a failure");
        } catch (const PreferenceReadError&) {
        }
        problems << everyWriteRefused(*store, when, std::nullopt);
    }
    if (readFile(path) != bytes)
        problems << QStringLiteral("the unreadable file changed");
    if (folderEntries(folder) != entries)
        problems << QStringLiteral("the folder changed: %1").arg(folderEntries(folder).join(QLatin1Char(' ')));
    return problems;
}

// A reset moves the unreadable file aside and starts afresh; the caller compares what was set
// aside with what was there.
inline Problems resetStartsAfresh(const QString& path)
{
    Problems problems;
    auto store = openPreferences(path);
    try {
        store->resetUnreadableStorage();
    } catch (const PreferenceWriteError& error) {
        return {QStringLiteral("the reset failed: ") + error.debugDescription()};
    }
    if (!store->value(QStringLiteral("Vigilet.settings")).isAbsent())
        problems << QStringLiteral("after the reset a key reads ")
                        + store->value(QStringLiteral("Vigilet.settings")).debugDescription();
    try {
        store->setData(QStringLiteral("Vigilet.exclusions"), "fresh");
    } catch (const PreferenceWriteError&) {
        problems << QStringLiteral("a fresh file could not be written");
    }
    const auto restarted = openPreferences(path);
    problems << differences(*restarted,
                            {{QStringLiteral("Vigilet.exclusions"), PreferenceValue::data("fresh")},
                             {QStringLiteral("Vigilet.settings"), PreferenceValue::absent()}},
                            QStringLiteral("after the reset and a restart"));
    // A second reset has nothing to do.
    restarted->resetUnreadableStorage();
    return problems;
}

// A plain copy for the copies before a rollback, failing as the program's own does.
inline int plainCopy(const QString& from, const QString& to)
{
    if (!QFile::exists(from))
        return ENOENT;
    return QFile::copy(from, to) ? 0 : EIO;
}

} // namespace quorvane::testing
