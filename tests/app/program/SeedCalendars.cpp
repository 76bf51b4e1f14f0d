// Gives a new user's desktop calendar service two calendars of its own, "Work" and "Family",
// each with one meeting later today ("Design review" in an hour, "Dentist" in two), as a calendar
// application would have left them. Run in a session of its own before the new-user test, so
// that the test's session finds them on disk.

#include "Seeding.h"
#include "platform/eds/session/EdsTestCalendar.h"

#include <QCoreApplication>
#include <QDateTime>

using namespace quorvane;

namespace {

QString icalTime(qint64 unixSeconds)
{
    return QDateTime::fromSecsSinceEpoch(unixSeconds, Qt::UTC).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

QString meeting(const QString& uid, const QString& title, qint64 start)
{
    return QStringLiteral(
               "BEGIN:VEVENT\r\nUID:%1\r\nDTSTAMP:%2\r\nDTSTART:%3\r\nDTEND:%4\r\nSUMMARY:%5\r\nEND:VEVENT\r\n")
        .arg(uid, icalTime(start - 3600), icalTime(start), icalTime(start + 1800), title);
}

QCoro::Task<void> addCalendars()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    auto registry = co_await testing::connectRegistry();
    auto work = co_await testing::EdsTestCalendar::create(registry, QStringLiteral("Work"), QStringLiteral("#3366ff"));
    co_await work.add(meeting(QStringLiteral("new-user-work"), QStringLiteral("Design review"), now + 3600));
    auto family =
        co_await testing::EdsTestCalendar::create(registry, QStringLiteral("Family"), QStringLiteral("#2e9e5b"));
    co_await family.add(meeting(QStringLiteral("new-user-family"), QStringLiteral("Dentist"), now + 7200));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return testing::runSeeding(addCalendars());
}
