// The tray item on a private session bus against watchers that come and go, turn it away, and
// take it and lose it again, the ways desktops' shells do.

#include "app/session/TrayHostOnBus.h"

#include "scheduling/SchedulingFixtures.h"
#include "support/ResidentMemory.h"
#include "support/RunTask.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QFile>
#include <QIconEngine>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <iostream>
#include <optional>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;

// The desktop's shell restarts its tray many times in a row, quickly and slowly, in the ways real
// shells do: after each start the new watcher holds the item, and goes on holding it.
TEST(StatusItemSession, TheItemRegistersAgainAfterEveryRestartOfTheWatcher)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs the private session bus";
    TrayOnBus tray;
    ASSERT_TRUE(tray.registerItem());
    const QString service = tray.item->serviceName();

    struct Restart {
        const char* name;
        // How long the watcher is gone; a negative time waits until the item has seen it go.
        int offTime = 0;
        bool crash = false;
        bool objectLater = false;
        int answerDelay = 0;
        // Gone, back, gone and back again before the item looks.
        bool flapping = false;
        // Registrations turned away before the first is taken.
        int refusals = 0;
        int times = 12;
    };
    const Restart restarts[] = {
        {.name = "back at once"},
        {.name = "back at once from a new process", .crash = true},
        {.name = "answering late", .answerDelay = 150},
        {.name = "flapping, answering late", .answerDelay = 150, .flapping = true, .times = 6},
        {.name = "flapping, back at once", .flapping = true, .times = 6},
        {.name = "name before object", .objectLater = true, .times = 4},
        {.name = "off a moment", .offTime = 30},
        {.name = "off until the item saw it go", .offTime = -1, .times = 6},
        {.name = "off a while, answering late", .offTime = 600, .answerDelay = 300, .times = 4},
        {.name = "turning the item away for a while", .offTime = -1, .refusals = 7, .times = 1},
    };
    for (const Restart& restart : restarts) {
        for (int time = 1; time <= restart.times; ++time) {
            SCOPED_TRACE(::testing::Message() << restart.name << ", restart " << time);
            if (restart.crash)
                tray.host.crash();
            else
                tray.host.stopWatching();
            if (restart.flapping) {
                ASSERT_TRUE(tray.host.startWatching(false, restart.answerDelay));
                tray.host.stopWatching();
            }
            if (restart.offTime < 0)
                ASSERT_TRUE(processEventsUntil([&] { return !tray.item->isRegistered(); }));
            else if (restart.offTime > 0)
                processEventsUntil([] { return false; }, restart.offTime);
            ASSERT_TRUE(tray.host.startWatching(restart.objectLater, restart.answerDelay, restart.refusals));
            const FakeWatcher* watcher = tray.host.watcher();
            EXPECT_TRUE(processEventsUntil(
                [&] { return watcher->m_items.contains(service) && tray.item->isRegistered(); }, 30000))
                << "items: " << watcher->m_items.join(QLatin1Char(' ')).toStdString()
                << ", registered: " << tray.item->isRegistered();
            EXPECT_LE(watcher->m_mostAtOnce, 1) << "registrations of the item under way at once";
        }
    }
    // Settled: the last watcher holds the item, and the item knows it.
    processEventsUntil([] { return false; }, 500);
    EXPECT_TRUE(tray.host.watcher()->m_items.contains(service));
    EXPECT_TRUE(tray.item->isRegistered());
}

namespace {

struct Drops {
    const char* name;
    int drops;
    FakeWatcher::ItemName dropName;
};
const Drops dropsCases[] = {
    {"dropped once, named by its connection", 1, FakeWatcher::ItemName::connectionAndPath},
    {"dropped three times, named by its bus name and path", 3, FakeWatcher::ItemName::serviceAndPath},
    {"dropped once, named by its bus name alone", 1, FakeWatcher::ItemName::service},
};

} // namespace

// A watcher that takes the item and then drops it (GNOME's AppIndicator extension when it fails
// to read the item) is asked again after a pause, until it lists the item; one that keeps
// dropping it at once is asked a few times only, and the next watcher afresh.
TEST(StatusItemSession, AWatcherThatDropsTheItemAfterTakingItIsAskedAgainPacedAndBounded)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs the private session bus";
    TrayOnBus tray;
    constexpr std::chrono::milliseconds pace(100);
    tray.item->setReRegistrationPace(pace);
    ASSERT_TRUE(tray.registerItem());
    const QString service = tray.item->serviceName();
    const auto listed = [&] { return tray.host.watcher()->m_items.contains(service) && tray.item->isRegistered(); };

    for (const Drops& row : dropsCases) {
        SCOPED_TRACE(row.name);
        tray.host.stopWatching();
        ASSERT_TRUE(tray.host.startWatching());
        tray.host.watcher()->m_drops = row.drops;
        tray.host.watcher()->m_dropName = row.dropName;
        QElapsedTimer took;
        took.start();
        // Each drop is answered by one registration, after the pause.
        const auto registeredAfterEachDrop = [&] {
            return listed() && tray.host.watcher()->m_senders.size() == row.drops + 1;
        };
        ASSERT_TRUE(processEventsUntil(registeredAfterEachDrop, 30000))
            << "items: " << tray.host.watcher()->m_items.join(QLatin1Char(' ')).toStdString()
            << ", registrations: " << tray.host.watcher()->m_senders.size();
        EXPECT_GE(took.elapsed(), row.drops * pace.count());
    }

    // Another item dropped is none of the item's business.
    const int registrations = int(tray.host.watcher()->m_senders.size());
    tray.host.watcher()->announceDropped(QStringLiteral(":1.999/StatusNotifierItem"));
    tray.host.watcher()->announceDropped(service + QStringLiteral("/SomeOtherItem"));
    processEventsUntil([] { return false; }, int(4 * pace.count()));
    EXPECT_TRUE(listed());
    EXPECT_EQ(tray.host.watcher()->m_senders.size(), registrations);

    // A watcher that drops the item every time is asked a few times at the pace, the rest at the
    // slow one (a minute here); the next watcher takes the item at once.
    tray.host.stopWatching();
    ASSERT_TRUE(tray.host.startWatching());
    tray.host.watcher()->m_drops = 1000;
    const qsizetype bound = StatusNotifierItem::reRegistrationsInARow + 1;
    const auto givenUp = [&] { return tray.host.watcher()->m_senders.size() == bound && !tray.item->isRegistered(); };
    ASSERT_TRUE(processEventsUntil(givenUp, 30000)) << "registrations: " << tray.host.watcher()->m_senders.size();
    processEventsUntil([] { return false; }, int(4 * pace.count()));
    EXPECT_EQ(tray.host.watcher()->m_senders.size(), bound);
    EXPECT_FALSE(tray.item->isRegistered());
    tray.host.watcher()->m_drops = 0;
    tray.host.stopWatching();
    ASSERT_TRUE(tray.host.startWatching());
    EXPECT_TRUE(processEventsUntil(listed, 30000));
}

namespace {

constexpr std::chrono::milliseconds longSessionPace(50);
constexpr std::chrono::milliseconds longSessionSlowPace(600);
constexpr std::chrono::milliseconds longSessionListedLongEnough(300);
// How often a run of losses that the machine held up is set up again before the test gives up.
constexpr int longSessionSetUps = 5;

bool isListed(TrayOnBus& tray)
{
    return tray.host.watcher()->m_items.contains(tray.item->serviceName()) && tray.item->isRegistered();
}

// Listed a little longer than the span, from now on.
bool staysListed(TrayOnBus& tray)
{
    QElapsedTimer listedFor;
    listedFor.start();
    processEventsUntil([&] { return listedFor.elapsed() > longSessionListedLongEnough.count() + 50; });
    return isListed(tray);
}

// For each loss the item hears of, the longest it can have counted itself listed before it: from
// the watcher taking its registration to the item's word that it is no longer listed.
class ListedSpans {
public:
    explicit ListedSpans(TrayOnBus& tray)
        : m_connection(QObject::connect(tray.item, &StatusNotifierItem::registeredChanged,
                                        [this, watcher = tray.host.watcher()](bool registered) {
                                            if (!registered)
                                                m_spans.append(watcher->m_sinceRegistration.elapsed());
                                        }))
    {
    }
    ~ListedSpans() { QObject::disconnect(m_connection); }
    ListedSpans(const ListedSpans&) = delete;
    ListedSpans& operator=(const ListedSpans&) = delete;

    // The longest, leaving out the first loss, which comes after a while on purpose.
    qint64 longestAfterTheFirst() const
    {
        return m_spans.size() < 2 ? 0 : *std::max_element(m_spans.begin() + 1, m_spans.end());
    }

private:
    QList<qint64> m_spans;
    QMetaObject::Connection m_connection;
};

// A loss after a while, then losses one upon the other: a few are answered at the pace, the rest at
// the slow one. The run only shows that where the machine let the item hear of each loss within
// the span after its registration: one it held up longer counts as a loss after a while, and the
// item rightly counts afresh. `heldUpFor` tells such a run, which proves nothing.
void runOfLossesOneUponTheOther(TrayOnBus& tray, std::optional<qint64>& heldUpFor)
{
    FakeWatcher& watcher = *tray.host.watcher();
    ASSERT_TRUE(staysListed(tray));
    const qsizetype registrations = watcher.m_senders.size();
    const qsizetype gapsBefore = watcher.m_afterDrop.size();
    const qsizetype quickOnes = StatusNotifierItem::reRegistrationsInARow;
    const ListedSpans spans(tray);
    watcher.m_drops = 1000;
    watcher.dropNow(tray.item->serviceName());
    // The watcher has taken and dropped the item the quick times and two slow ones, and the item
    // has heard of the last drop.
    const auto dropped = [&] {
        return !watcher.m_items.contains(tray.item->serviceName()) && !tray.item->isRegistered();
    };
    ASSERT_TRUE(processEventsUntil(
        [&] { return watcher.m_senders.size() >= registrations + quickOnes + 2 && dropped(); }, 60000))
        << "registrations: " << watcher.m_senders.size() - registrations;
    // The cause passes: the same watcher lists the item again, and keeps it.
    watcher.m_drops = 0;
    ASSERT_TRUE(processEventsUntil([&] { return isListed(tray); }, 30000));
    if (spans.longestAfterTheFirst() >= longSessionListedLongEnough.count()) {
        heldUpFor = spans.longestAfterTheFirst();
        return;
    }
    for (int slow = 1; slow <= 2; ++slow) {
        SCOPED_TRACE(::testing::Message() << "slow registration " << slow);
        // Counted from the watcher's word of the loss, which the item cannot have had sooner. A
        // coarse timer may fire a twentieth early.
        EXPECT_GE(watcher.m_afterDrop[gapsBefore + quickOnes + slow - 1], longSessionSlowPace.count() * 9 / 10);
    }
}

} // namespace

// Over a long session with one watcher, the shell loses the item now and then, each time after
// it had been listed a while: every loss is answered, after the pause, however many came before.
// Losses that follow each other closely are answered a few times at that pace, then at a slow one
// for as long as they go on, so that the item is back soon after their cause passes, with the
// same watcher.
TEST(StatusItemSession, AnItemLostNowAndThenOverALongSessionComesBackEveryTime)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs the private session bus";
    TrayOnBus tray;
    tray.item->setReRegistrationPace(longSessionPace);
    tray.item->setSlowReRegistrationPace(longSessionSlowPace);
    tray.item->setListedLongEnoughForAFreshCount(longSessionListedLongEnough);
    ASSERT_TRUE(tray.registerItem());
    FakeWatcher& watcher = *tray.host.watcher();

    const int losses = 3 * StatusNotifierItem::reRegistrationsInARow;
    for (int loss = 1; loss <= losses; ++loss) {
        SCOPED_TRACE(::testing::Message() << "loss " << loss);
        ASSERT_TRUE(staysListed(tray));
        const qsizetype registrations = watcher.m_senders.size();
        watcher.dropNow(tray.item->serviceName());
        ASSERT_TRUE(
            processEventsUntil([&] { return isListed(tray) && watcher.m_senders.size() == registrations + 1; }, 30000))
            << "registrations: " << watcher.m_senders.size() - registrations;
        // Counted from the watcher's word of the loss, which the item cannot have had sooner.
        EXPECT_GE(watcher.m_afterDrop.last(), longSessionPace.count() * 9 / 10);
    }

    for (int setUp = 1;; ++setUp) {
        ASSERT_LE(setUp, longSessionSetUps) << "the machine never let the item hear of a loss in time";
        std::optional<qint64> heldUpFor;
        runOfLossesOneUponTheOther(tray, heldUpFor);
        if (::testing::Test::HasFatalFailure() || !heldUpFor)
            break;
        std::cout << "set up again: the machine held a loss up until the item had been listed " << *heldUpFor
                  << " ms\n";
    }
    EXPECT_TRUE(staysListed(tray));
}
