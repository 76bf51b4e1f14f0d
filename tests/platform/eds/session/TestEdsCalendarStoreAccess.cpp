/*
 * Checks how the calendar store reports access when pointed at a dbus-daemon of the test's own,
 * where the calendar service cannot be started. PrivateBus writes a bus config into a temporary
 * folder, starts the daemon on it and reads the address it prints; the store is built on that
 * address. With the bus answering its name questions, the store and CalendarRepository report
 * restricted and full access is refused. With NameHasOwner and ListActivatableNames denied, both
 * report denied, and listing calendar groups throws accessNotGranted carrying denied.
 */
#include "calendar/CalendarRepository.h"
#include "calendar/CalendarRepositoryError.h"
#include "platform/eds/EdsCalendarStore.h"

#include "support/RunTask.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using testing::runTask;

// A message bus of its own on which the calendar service cannot be started, optionally refusing
// the questions by which the store looks for it, as a sandbox without the permission does.
class PrivateBus {
public:
    // The config must be written before the daemon starts; if it cannot be opened the constructor
    // returns early, m_address stays empty and each test's ASSERT on address() stops it.
    explicit PrivateBus(bool refuseQuestions)
    {
        // The base policy allows sending anywhere, eavesdropping and owning any name, so only the
        // deny rules added below narrow what a client may do.
        QString policy = QStringLiteral("<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                        "<allow own=\"*\"/>");
        if (refuseQuestions) {
            // The deny rules come after the allows in the same policy, so for these two bus
            // methods they take precedence.
            for (const char* member : {"NameHasOwner", "ListActivatableNames"}) {
                policy += QStringLiteral("<deny send_destination=\"org.freedesktop.DBus\" "
                                         "send_interface=\"org.freedesktop.DBus\" send_member=\"%1\"/>")
                              .arg(QLatin1String(member));
            }
        }
        QFile config(m_folder.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return;
        // unix:dir lets the daemon create its socket inside the temporary folder, and
        // <type>session</type> makes it a session bus.
        config.write(
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                           "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                           "<policy context=\"default\">%2</policy></busconfig>")
                .arg(m_folder.path(), policy)
                .toUtf8());
        config.close();
        // --nofork keeps the daemon itself as the child process, so the destructor's terminate
        // reaches it; --print-address=1 writes the address to stdout.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        // Polls in 100 ms steps for up to 10 seconds, stopping early if the daemon exits; with no
        // line read, readLine gives an empty address.
        QDeadlineTimer deadline(10'000);
        while (!m_daemon.canReadLine() && !deadline.hasExpired() && m_daemon.state() != QProcess::NotRunning)
            m_daemon.waitForReadyRead(100);
        m_address = m_daemon.readLine().trimmed();
    }

    ~PrivateBus()
    {
        // The daemon is stopped before m_folder is destroyed, as the body runs before members are,
        // so the socket folder outlives it.
        m_daemon.terminate();
        m_daemon.waitForFinished(5'000);
    }

    QByteArray address() const { return m_address; }

private:
    // Declared first, so it is destroyed last, after m_daemon.
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QByteArray m_address;
};

TEST(EdsCalendarStoreAccess, ServiceThatCannotBeStartedIsRestricted)
{
    PrivateBus bus(false);
    ASSERT_FALSE(bus.address().isEmpty());
    auto store = std::make_shared<EdsCalendarStore>(bus.address());
    EXPECT_EQ(runTask(store->authorizationStatus()), CalendarStoreAuthorizationStatus::restricted);
    EXPECT_FALSE(runTask(store->requestFullAccess()));

    CalendarRepository repository(store);
    EXPECT_EQ(runTask(repository.requestAccess()), CalendarAuthorizationState::restricted);
}

TEST(EdsCalendarStoreAccess, BusThatRefusesTheQuestionsIsDenied)
{
    PrivateBus bus(true);
    ASSERT_FALSE(bus.address().isEmpty());
    auto store = std::make_shared<EdsCalendarStore>(bus.address());
    EXPECT_EQ(runTask(store->authorizationStatus()), CalendarStoreAuthorizationStatus::denied);

    CalendarRepository repository(store);
    EXPECT_EQ(runTask(repository.requestAccess()), CalendarAuthorizationState::denied);
    try {
        runTask(repository.calendarGroups());
        FAIL() << "expected accessNotGranted";
    } catch (const CalendarRepositoryError& error) {
        EXPECT_EQ(error, CalendarRepositoryError::accessNotGranted(CalendarAuthorizationState::denied));
    }
}

} // namespace
} // namespace quorvane
