// Prepares a user for the whole-program tests inside their private session: onboarding finished,
// an alert lead time of one minute, and one meeting of half an hour in a new desktop calendar that
// starts at a whole second, two minutes from now unless another number of seconds is given, in
// "Room 4" unless another place (a meeting's address) is given. Prints the meeting's start as Unix
// seconds.
//   quorvane_seed_meeting [seconds until the meeting starts [location]]

#include "Seeding.h"
#include "platform/SqlitePreferenceStore.h"
#include "platform/eds/session/EdsTestCalendar.h"
#include "records/NotifierSettings.h"
#include "records/SettingsStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>

#include <qcoro/qcorotask.h>

#include <optional>

using namespace quorvane;

namespace {

QString icalTime(qint64 unixSeconds)
{
    return QDateTime::fromSecsSinceEpoch(unixSeconds, Qt::UTC).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

QCoro::Task<void> addMeeting(qint64 start, QString location)
{
    auto registry = co_await testing::connectRegistry();
    auto calendar =
        co_await testing::EdsTestCalendar::create(registry, QStringLiteral("Work"), QStringLiteral("#3366ff"));
    co_await calendar.add(QStringLiteral("BEGIN:VEVENT\r\nUID:whole-program-%1\r\nDTSTAMP:%2\r\nDTSTART:%3\r\n"
                                         "DTEND:%4\r\nSUMMARY:Quarterly planning\r\nLOCATION:%5\r\nEND:VEVENT\r\n")
                              .arg(start)
                              .arg(icalTime(start - 3600), icalTime(start), icalTime(start + 1800), location));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    SqlitePreferenceStore preferences(SqlitePreferenceStore::defaultFilePath(), [] { return Date::now(); });
    preferences.setBool(QStringLiteral("Vigilet.hasCompletedCalendarOnboarding.v2"), true);
    SettingsStore settings(preferences, QStringLiteral("Vigilet.settings"));
    settings.save(NotifierSettings(60, std::nullopt, EligibilityMode::allTimedEvents, false, false));

    const qint64 startsIn = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 120;
    const qint64 start = QDateTime::currentSecsSinceEpoch() + startsIn + 1;
    const QString location = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("Room 4");
    if (const int status = testing::runSeeding(addMeeting(start, location)); status != 0)
        return status;
    QTextStream(stdout) << start << '\n';
    return 0;
}
