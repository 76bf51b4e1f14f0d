// The desktop calendar service going away while the program runs, end to end over the real
// service in a private session: the failure is said in the tray's state and on the Calendars
// page while it lasts, the last good meetings stay listed, a meeting's alert is shown once (on
// time, or after the bounded hold from what was kept), and everything is back within seconds of
// the service's return without anybody choosing Refresh.

#include "DesktopCalendarOutage.h"
#include "records/RemoteCalendarIdentityNamespace.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using testing::DesktopCalendarOutage;
using testing::EdsTestCalendar;
using testing::processEventsUntil;
using testing::runTask;

const QString notResponding = QStringLiteral("Not responding");
const QString connected = QStringLiteral("Connected");

// The program tells the failure everywhere it is shown.
void expectFailureSaid(const DesktopCalendarOutage& program)
{
    EXPECT_TRUE(processEventsUntil([&] { return program.saysSourcesFailing(); }))
        << program.trayState().join(", ").toStdString();
    EXPECT_TRUE(processEventsUntil([&] { return program.cardStatus() == notResponding; }))
        << program.cardStatus().toStdString();
}

// Back by itself: no issue, connected, no failure line left anywhere it was shown, and a meeting
// written after the return is listed.
void expectBackWithoutRefresh(DesktopCalendarOutage& program, const QString& calendarUid)
{
    EXPECT_TRUE(processEventsUntil([&] { return !program.saysSourcesFailing() && program.cardStatus() == connected; }))
        << program.trayState().join(", ").toStdString();
    EXPECT_TRUE(processEventsUntil([&] { return !program.trayTellsFailure() && !program.model->lastError(); }))
        << "the failure line goes with its cause: " << program.trayState().join(", ").toStdString();
    runTask([](QString uid, Date at) -> QCoro::Task<void> {
        auto registry = co_await testing::connectRegistry();
        auto source =
            eds::GObjectRef<ESource>::adopt(e_source_registry_ref_source(registry.get(), uid.toUtf8().constData()));
        auto client = co_await EdsTestCalendar::connect(source);
        co_await EdsTestCalendar::createEvent(
            client, testing::meetingText(QStringLiteral("after-return"), at, QStringLiteral("After the return")));
    }(calendarUid, program.start.addingTimeInterval(3600)));
    EXPECT_TRUE(processEventsUntil([&] { return program.lists(QStringLiteral("After the return")); }));
}

// A crash that the bus can start again: the program starts it again at once, and the meetings
// written afterwards alert at their times, once each.
TEST(DesktopCalendarOutage, ServiceKilledAndRestartable)
{
    DesktopCalendarOutage program;
    ASSERT_TRUE(program.bus.isUp()) << "each test over a bus of its own runs in a process of its own, as ctest runs it";
    const QString title = QStringLiteral("Planning");
    const auto calendar = program.addMeeting(title, QStringLiteral("m1"), 120);
    ASSERT_TRUE(program.startListing(title));

    program.bus.endService();
    EXPECT_TRUE(processEventsUntil([] { return testing::EdsOutageBus::isServiceRunning(); }))
        << "the program starts the service again";
    expectBackWithoutRefresh(program, calendar.uid());
    EXPECT_TRUE(program.lists(title));
    program.advanceTo(120);
    EXPECT_TRUE(processEventsUntil([&] { return program.timesShown(title) == 1; }));
    program.dismissOpenAlert();
    program.advanceTo(200);
    EXPECT_EQ(program.timesShown(title), 1);
}

// The user's first tick while the service is away: the calendars as last listed are ticked on
// the Calendars page, and the explicit choice the tick makes keeps every other desktop
// calendar; after the return its meeting is alerted.
TEST(DesktopCalendarOutage, FirstTickWhileAwayKeepsTheOtherCalendars)
{
    DesktopCalendarOutage program;
    ASSERT_TRUE(program.bus.isUp()) << "each test over a bus of its own runs in a process of its own, as ctest runs it";
    const QString title = QStringLiteral("Chosen");
    const auto chosen = program.addMeeting(title, QStringLiteral("c1"), 120);
    const auto unticked = program.addMeeting(QStringLiteral("Unticked"), QStringLiteral("u1"), 600);
    ASSERT_TRUE(program.startListing(title));

    program.bus.setStartable(false);
    program.bus.endService();
    expectFailureSaid(program);
    runTask(program.model->reload());
    ASSERT_TRUE(program.listsCalendar(chosen.uid()) && program.listsCalendar(unticked.uid()));
    EXPECT_TRUE(program.calendarsPage->isCalendarEnabled(chosen.uid()));
    program.calendarsPage->setCalendarEnabled(unticked.uid(), false);
    ASSERT_TRUE(processEventsUntil([&] { return !program.model->isCalendarEnabled(unticked.uid()); }));
    EXPECT_TRUE(program.model->isCalendarEnabled(chosen.uid()));

    program.bus.setStartable(true);
    expectBackWithoutRefresh(program, chosen.uid());
    EXPECT_TRUE(program.model->isCalendarEnabled(chosen.uid()));
    EXPECT_FALSE(program.model->isCalendarEnabled(unticked.uid()));
    program.advanceTo(120);
    EXPECT_TRUE(processEventsUntil([&] { return program.timesShown(title) == 1; }));
}

// An account connected while the service is away, then one of its calendars ticked: the
// explicit choice the connection makes, and the tick, keep every desktop calendar chosen as last
// listed; after the return both desktop calendars' meetings are alerted.
TEST(DesktopCalendarOutage, AccountConnectedWhileAwayKeepsTheDesktopCalendars)
{
    DesktopCalendarOutage program;
    ASSERT_TRUE(program.bus.isUp()) << "each test over a bus of its own runs in a process of its own, as ctest runs it";
    const auto first = program.addMeeting(QStringLiteral("First"), QStringLiteral("f1"), 120);
    const auto second = program.addMeeting(QStringLiteral("Second"), QStringLiteral("s1"), 180);
    ASSERT_TRUE(program.startListing(QStringLiteral("First")));

    program.bus.setStartable(false);
    program.bus.endService();
    expectFailureSaid(program);
    const RemoteCalendarAccountMetadata account(
        QUuid::createUuidV5(QUuid(), QStringLiteral("ann")), RemoteCalendarProviderKind::google, QStringLiteral("ann"),
        std::nullopt, std::nullopt, QStringLiteral("ann@example.com"), std::nullopt, program.start);
    // Connected; the desktop calendars chosen cannot be checked while the service is away, which
    // the reload that follows the connection says.
    runTask(program.model->reload()); // the Calendars page opened, where accounts are connected
    program.connectAccount(account);
    ASSERT_TRUE(processEventsUntil([&] { return program.model->remoteAccounts().size() == 1; }));
    const QString team = RemoteCalendarIdentityNamespace::calendarIdentifier(account, QStringLiteral("primary"));
    ASSERT_TRUE(program.listsCalendar(team) && program.listsCalendar(first.uid())
                && program.listsCalendar(second.uid()));
    EXPECT_FALSE(program.model->isCalendarEnabled(team)) << "a new account never widens the selection";
    program.calendarsPage->setCalendarEnabled(team, true);
    ASSERT_TRUE(processEventsUntil([&] { return program.model->isCalendarEnabled(team); }));

    program.bus.setStartable(true);
    expectBackWithoutRefresh(program, first.uid());
    for (const auto* calendar : {&first, &second})
        EXPECT_TRUE(program.model->isCalendarEnabled(calendar->uid()));
    program.advanceTo(120);
    EXPECT_TRUE(processEventsUntil([&] { return program.timesShown(QStringLiteral("First")) == 1; }));
    program.dismissOpenAlert();
    program.advanceTo(180);
    EXPECT_TRUE(processEventsUntil([&] { return program.timesShown(QStringLiteral("Second")) == 1; }));
}

struct Spell {
    const char* name;
    // When the service can be started again, in seconds after the meeting's trigger.
    double returnsAfterTrigger;
    // The meeting is deleted meanwhile (by another program syncing the calendar's file).
    bool deletedMeanwhile;
    // How often its alert is shown in all.
    int timesShown;
    // Shown before the service returns: from what was kept, after the hold.
    bool shownBeforeReturn;
};

void PrintTo(const Spell& spell, std::ostream* out)
{
    *out << spell.name;
}

class ServiceUnstartable : public ::testing::TestWithParam<Spell> {};

// The service ended and its starts failing for a spell, the meeting's trigger inside it.
TEST_P(ServiceUnstartable, ForASpellWithAMeetingStartingInside)
{
    const Spell spell = GetParam();
    DesktopCalendarOutage program;
    ASSERT_TRUE(program.bus.isUp()) << "each test over a bus of its own runs in a process of its own, as ctest runs it";
    const QString title = QStringLiteral("Review");
    const auto calendar = program.addMeeting(title, QStringLiteral("m1"), 120);
    ASSERT_TRUE(program.startListing(title));
    EXPECT_EQ(program.cardStatus(), connected);

    program.bus.setStartable(false);
    program.bus.endService();
    expectFailureSaid(program);
    EXPECT_TRUE(program.lists(title)) << "the last good meetings stay listed";
    // The Calendars page, opened now, lists the calendar as last listed and marks it; it tells
    // the failure once, and no source is said to be healthy.
    runTask(program.model->reload());
    EXPECT_TRUE(program.listsCalendar(calendar.uid()));
    EXPECT_EQ(program.calendarsPage->calendarProblem(calendar.uid()).value_or(QString()), notResponding);
    EXPECT_FALSE(program.calendarsPage->errorLine()) << program.calendarsPage->errorLine()->toStdString();
    EXPECT_FALSE(program.calendarsPage->healthSummary().contains(QStringLiteral("healthy")));
    if (spell.deletedMeanwhile)
        ASSERT_TRUE(testing::removeFromCalendarFile(calendar.uid(), QStringLiteral("m1")));

    program.advanceTo(120 + spell.returnsAfterTrigger);
    EXPECT_TRUE(program.saysSourcesFailing());
    EXPECT_EQ(program.timesShown(title), spell.shownBeforeReturn ? 1 : 0) << "held for the bounded wait";
    program.dismissOpenAlert();

    program.bus.setStartable(true);
    expectBackWithoutRefresh(program, calendar.uid());
    EXPECT_TRUE(processEventsUntil([&] { return program.timesShown(title) == spell.timesShown; }));
    program.dismissOpenAlert();
    program.advanceTo(120 + spell.returnsAfterTrigger + 30);
    EXPECT_EQ(program.timesShown(title), spell.timesShown) << "once";
}

INSTANTIATE_TEST_SUITE_P(
    Spells, ServiceUnstartable,
    ::testing::Values(
        Spell{.name = "ShorterThanTheHold", .returnsAfterTrigger = 20, .timesShown = 1, .shownBeforeReturn = false},
        Spell{.name = "ShorterThanTheHoldMeetingDeleted",
              .returnsAfterTrigger = 20,
              .deletedMeanwhile = true,
              .timesShown = 0,
              .shownBeforeReturn = false},
        Spell{.name = "LongerThanTheHold", .returnsAfterTrigger = 90, .timesShown = 1, .shownBeforeReturn = true}),
    [](const auto& info) { return std::string(info.param.name); });

// Points the calendar at a backend that is not installed, or back at its own.
// One calendar fails alone: the failure is said and names that calendar, and the desktop
// calendar's card stays connected.
void expectOneCalendarFailing(const DesktopCalendarOutage& program, const EdsTestCalendar& broken)
{
    ASSERT_TRUE(processEventsUntil([&] { return program.saysSourcesFailing(); }))
        << program.trayState().join(", ").toStdString();
    EXPECT_EQ(program.cardStatus(), connected) << "the service answers; one calendar does not";
    const auto issues = program.model->calendarSourceHealthIssues();
    ASSERT_EQ(issues.size(), 1);
    const QString brokenTitle = QString::fromUtf8(e_source_get_display_name(broken.source.get()));
    EXPECT_TRUE(issues.first().message.contains(brokenTitle)) << issues.first().message.toStdString();
}

QCoro::Task<void> setBackend(QString calendarUid, QString backend)
{
    auto registry = co_await testing::connectRegistry();
    auto source =
        eds::GObjectRef<ESource>::adopt(e_source_registry_ref_source(registry.get(), calendarUid.toUtf8().constData()));
    auto* extension = e_source_get_extension(source.get(), E_SOURCE_EXTENSION_CALENDAR);
    e_source_backend_set_backend_name(E_SOURCE_BACKEND(extension), backend.toUtf8().constData());
    const auto operation = eds::GAsyncOperation::start(
        [&](GAsyncReadyCallback callback, gpointer data) { e_source_write(source.get(), nullptr, callback, data); });
    const auto result = co_await operation.result();
    eds::GErrorHolder error;
    e_source_write_finish(source.get(), result.get(), error.out());
    testing::throwIfFailed(error, "writing the calendar's source");
}

// The backend that the registry keeps on disk for the calendar.
QByteArray keptBackend(const QString& calendarUid)
{
    QFile file(QString::fromUtf8(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/evolution/sources/") + calendarUid
               + QStringLiteral(".source"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    const qsizetype at = text.indexOf("\nBackendName=");
    return at < 0 ? QByteArray() : text.mid(at + 13, text.indexOf('\n', at + 1) - at - 13);
}

// One calendar's backend fails to open while the other calendars answer: the calendar fails
// alone, named in the health issue while the desktop calendar stays connected, and its meetings
// alert from what was kept.
TEST(DesktopCalendarOutage, OneCalendarsBackendFailsToOpen)
{
    DesktopCalendarOutage program;
    ASSERT_TRUE(program.bus.isUp()) << "each test over a bus of its own runs in a process of its own, as ctest runs it";
    const QString kept = QStringLiteral("Kept");
    const auto healthy = program.addMeeting(QStringLiteral("Elsewhere"), QStringLiteral("h1"), 600);
    const auto broken = program.addMeeting(kept, QStringLiteral("b1"), 120);
    ASSERT_TRUE(program.startListing(kept));

    runTask(setBackend(broken.uid(), QStringLiteral("quorvane-missing")));
    // Opened afresh after the crash, the calendar's backend is not there. The registry keeps the
    // change on disk on its own time; the crash comes once it has.
    ASSERT_TRUE(processEventsUntil([&] { return keptBackend(broken.uid()) == "quorvane-missing"; }));
    program.bus.endService();
    ASSERT_NO_FATAL_FAILURE(expectOneCalendarFailing(program, broken));
    EXPECT_TRUE(program.lists(kept) && program.lists(QStringLiteral("Elsewhere")));

    program.advanceTo(120 + 61);
    EXPECT_EQ(program.timesShown(kept), 1) << "shown from what was kept once the hold ran out";
    program.dismissOpenAlert();

    runTask(setBackend(broken.uid(), QStringLiteral("local")));
    expectBackWithoutRefresh(program, healthy.uid());
    program.advanceTo(120 + 91);
    EXPECT_EQ(program.timesShown(kept), 1);
}

// The folder that holds a calendar's events, where the calendar service keeps it, and a place
// outside the service's folders (which it tidies when it starts) to put it aside.
QString calendarFolder(const QString& calendarUid)
{
    return QString::fromUtf8(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/evolution/calendar/") + calendarUid;
}

QString asideFolder(const QString& calendarUid)
{
    return QString::fromUtf8(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/aside-") + calendarUid;
}

// Puts a file where the calendar's folder was, so that its backend cannot open it, or the folder
// back.
bool replaceFolderByFile(const QString& calendarUid)
{
    QFile file(calendarFolder(calendarUid));
    return QDir().rename(calendarFolder(calendarUid), asideFolder(calendarUid)) && file.open(QIODevice::WriteOnly);
}

bool restoreFolder(const QString& calendarUid)
{
    return QFile::remove(calendarFolder(calendarUid))
           && QDir().rename(asideFolder(calendarUid), calendarFolder(calendarUid));
}

// Two desktop calendars; the folder of one is replaced by a file and the calendar factory starts
// again, so that this calendar cannot be opened: it fails alone. It is named on the page and on
// its row, the desktop calendar stays connected, its meeting is held and then shown once from what
// was kept; the other calendar's meetings, one known before and one added meanwhile, are alerted
// on time, and once the calendar opens again nothing is shown twice.
TEST(DesktopCalendarOutage, OneCalendarThatCannotBeOpenedFailsAlone)
{
    DesktopCalendarOutage program;
    ASSERT_TRUE(program.bus.isUp()) << "each test over a bus of its own runs in a process of its own, as ctest runs it";
    const QString kept = QStringLiteral("Kept");
    const QString before = QStringLiteral("Elsewhere");
    const QString during = QStringLiteral("Added meanwhile");
    const auto healthy = program.addMeeting(before, QStringLiteral("h1"), 150);
    const auto broken = program.addMeeting(kept, QStringLiteral("b1"), 120);
    ASSERT_TRUE(program.startListing(kept));

    ASSERT_TRUE(replaceFolderByFile(broken.uid()));
    program.bus.endService();
    ASSERT_NO_FATAL_FAILURE(expectOneCalendarFailing(program, broken));
    EXPECT_TRUE(program.calendarsPage->calendarProblem(broken.uid()).has_value());
    EXPECT_FALSE(program.calendarsPage->calendarProblem(healthy.uid()).has_value());
    EXPECT_TRUE(program.lists(kept) && program.lists(before));

    runTask([](QString uid, Date at, QString title) -> QCoro::Task<void> {
        auto registry = co_await testing::connectRegistry();
        auto source =
            eds::GObjectRef<ESource>::adopt(e_source_registry_ref_source(registry.get(), uid.toUtf8().constData()));
        auto client = co_await EdsTestCalendar::connect(source);
        co_await EdsTestCalendar::createEvent(client, testing::meetingText(QStringLiteral("h2"), at, title));
    }(healthy.uid(), program.start.addingTimeInterval(200), during));
    EXPECT_TRUE(processEventsUntil([&] { return program.lists(during); })) << "the other calendar is watched";

    program.advanceTo(150);
    EXPECT_TRUE(processEventsUntil([&] { return program.timesShown(before) == 1; })) << "on time";
    EXPECT_EQ(program.timesShown(kept), 0) << "held while its calendar fails";
    program.dismissOpenAlert();
    program.advanceTo(120 + 61);
    EXPECT_EQ(program.timesShown(kept), 1) << "shown from what was kept once the hold ran out";
    program.dismissOpenAlert();
    program.advanceTo(200);
    EXPECT_TRUE(processEventsUntil([&] { return program.timesShown(during) == 1; })) << "on time";
    program.dismissOpenAlert();

    ASSERT_TRUE(restoreFolder(broken.uid()));
    program.bus.endService();
    expectBackWithoutRefresh(program, healthy.uid());
    program.advanceTo(260);
    EXPECT_EQ(program.timesShown(kept), 1);
    EXPECT_EQ(program.timesShown(before), 1);
    EXPECT_EQ(program.timesShown(during), 1);
}

} // namespace
} // namespace quorvane
