#include "platform/SqlitePreferenceStore.h"
#include "records/DeliveryStore.h"
#include "records/ExclusionStore.h"
#include "records/SettingsStore.h"

#include "platform/PreferenceFileTesting.h"
#include "records/PersistenceTesting.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <random>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

const QString settingsKey = QStringLiteral("Vigilet.settings");
const QString exclusionsKey = QStringLiteral("Vigilet.exclusions");
const QString deliveryKey = QStringLiteral("Vigilet.delivery");

MeetingIdentity meeting(int number)
{
    return MeetingIdentity(QStringLiteral("src"), QStringLiteral("cal"), QStringLiteral("external:meeting-%1").arg(number),
                           Date(1000.5 * number));
}

class StoresOnPreferenceFileTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QString path() const { return folder.filePath(QStringLiteral("com.zentrel.Quorvane/preferences.sqlite3")); }
};

} // namespace

TEST_F(StoresOnPreferenceFileTest, EverythingSurvivesARestart)
{
    const NotifierSettings settings(
        600, QList<CalendarSelectionRecord>{CalendarSelectionRecord(
                 QStringLiteral("cal"), CalendarFingerprint(CalendarSourceKind::local, QStringLiteral("On This Computer"),
                                                            QStringLiteral("Wörk \"team\", =; [x]")))},
        EligibilityMode::meetingLike, true, false);
    ExclusionRecord exclusion;
    {
        auto preferences = openPreferences(path());
        PreferenceStoring& defaults = *preferences;
        SettingsStore(defaults, settingsKey).save(settings);
        ExclusionStore exclusions(defaults, exclusionsKey);
        exclusion = exclusions.addExclusion(meeting(1), ExclusionScope::series, QStringLiteral("Stand-up ☕"), std::nullopt, Date(5));
        DeliveryStore delivery(defaults, deliveryKey);
        delivery.recordPendingDeliveries({DeliveryRecord(meeting(2), Date(70.25), DeliveryStatus::confirmed, Date(71))});
        delivery.confirmDelivery(meeting(3), Date(80), Date(81));
        delivery.setSnooze(SnoozeRecord(meeting(2), Date(400), Date(72)));
    }

    const auto defaults = openPreferences(path());
    const SettingsStore settingsStore(*defaults, settingsKey);
    const ExclusionStore exclusions(*defaults, exclusionsKey);
    const DeliveryStore delivery(*defaults, deliveryKey);
    EXPECT_EQ(settingsStore.readState(), PersistenceReadState::loaded(2));
    EXPECT_EQ(settingsStore.settings(), settings);
    EXPECT_EQ(exclusions.readState(), PersistenceReadState::loaded(2));
    EXPECT_EQ(exclusions.records(), QList<ExclusionRecord>{exclusion});
    EXPECT_EQ(delivery.readState(), PersistenceReadState::loaded(3));
    EXPECT_EQ(delivery.records(), (QList<DeliveryRecord>{DeliveryRecord(meeting(2), Date(70.25), DeliveryStatus::pending, Date(71)),
                                                         DeliveryRecord(meeting(3), Date(80), DeliveryStatus::confirmed, Date(81))}));
    EXPECT_EQ(delivery.snoozes(), QList<SnoozeRecord>{SnoozeRecord(meeting(2), Date(400), Date(72))});
}

TEST_F(StoresOnPreferenceFileTest, UnreadableValuesStayByteForByteWhileTheFileIsRewritten)
{
    // Settings from a newer program, with bytes that need escaping in the file.
    const QByteArray newer = envelope(3, QJsonObject{{"future", QStringLiteral("ü\n\"@ByteArray(")}});
    {
        auto defaults = openPreferences(path());
        defaults->setData(settingsKey, newer);
        defaults->setString(exclusionsKey, QStringLiteral("[]"));
    }
    {
        auto preferences = openPreferences(path());
        PreferenceStoring& defaults = *preferences;
        SettingsStore settings(defaults, settingsKey);
        ExclusionStore exclusions(defaults, exclusionsKey);
        DeliveryStore delivery(defaults, deliveryKey);
        EXPECT_EQ(settings.readState(), PersistenceReadState::unreadable(PersistenceReadFailure::unsupportedSchemaVersion(3)));
        EXPECT_EQ(exclusions.readState(), PersistenceReadState::unreadable(PersistenceReadFailure::invalidStoredType()));
        EXPECT_TRUE(storeErrorOf([&] { settings.resetToDefaults(); }));
        EXPECT_TRUE(storeErrorOf([&] { exclusions.removeExclusions(QSet<QUuid>{}); }));
        // Other stores rewrite the whole file meanwhile.
        delivery.prune(Date(0), Date(0));
        delivery.confirmDelivery(meeting(1), Date(1), Date(2));
    }

    const auto reread = openPreferences(path());
    EXPECT_EQ(reread->data(settingsKey), newer);
    EXPECT_EQ(reread->string(exclusionsKey), QStringLiteral("[]"));
    EXPECT_EQ(DeliveryStore(*reread, deliveryKey).records().size(), 1);
}

namespace {

// The writer runs in a forked child until it is killed. After each round of writes it sends the
// round's number, which the settings' lead time also carries: every number received was on
// disk before it was sent.
[[noreturn]] void runWriter(const QString& path, int progress)
{
    try {
        auto preferences = openPreferences(path);
        PreferenceStoring& defaults = *preferences;
        SettingsStore settings(defaults, settingsKey);
        ExclusionStore exclusions(defaults, exclusionsKey);
        DeliveryStore delivery(defaults, deliveryKey);
        for (int round = static_cast<int>(settings.settings().alertLeadTime()) + 1; round <= 7200; ++round) {
            NotifierSettings next = settings.settings();
            next.setAlertLeadTime(round);
            settings.save(next);
            exclusions.removeExclusions(meeting(round - 1), std::nullopt);
            exclusions.addExclusion(meeting(round), ExclusionScope::occurrence, Date(round));
            delivery.recordPendingDeliveries({DeliveryRecord(meeting(round), Date(round), DeliveryStatus::pending, Date(round))});
            delivery.confirmDeliveries({DeliveryKey(meeting(round), Date(round))}, Date(round));
            delivery.setSnooze(SnoozeRecord(meeting(round), Date(round + 60), Date(round)));
            delivery.prune(Date(round - 10), Date(round));
            if (::write(progress, &round, sizeof round) != sizeof round)
                ::_exit(3);
        }
    } catch (...) {
        ::_exit(2);
    }
    ::_exit(0);
}

// The next round number from the writer, or nothing when none came before the deadline.
std::optional<int> nextRound(int progress, QDeadlineTimer deadline)
{
    int round = 0;
    size_t received = 0;
    while (received < sizeof round) {
        pollfd readable{progress, POLLIN, 0};
        const int remaining = static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
        if (::poll(&readable, 1, remaining) <= 0)
            return std::nullopt;
        const ssize_t count = ::read(progress, reinterpret_cast<char*>(&round) + received, sizeof round - received);
        if (count <= 0)
            return std::nullopt;
        received += static_cast<size_t>(count);
    }
    return round;
}

} // namespace

TEST_F(StoresOnPreferenceFileTest, KillingAWriterNeverLeavesAStoreUnreadable)
{
    const unsigned seed = std::random_device()();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> roundsBeforeKill(0, 12);

    int confirmedRound = 0;
    for (int kill = 0; kill < 15; ++kill) {
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            ::close(pipeEnds[0]);
            runWriter(path(), pipeEnds[1]);
        }
        ::close(pipeEnds[1]);

        // Let it run a random number of rounds, then kill it wherever it is.
        bool stalled = false;
        for (int wait = roundsBeforeKill(random); wait > 0; --wait) {
            const auto round = nextRound(pipeEnds[0], QDeadlineTimer(20000));
            if (!round) {
                stalled = true;
                break;
            }
            EXPECT_EQ(*round, confirmedRound + 1);
            confirmedRound = *round;
        }
        ::kill(writer, SIGKILL);
        int status = 0;
        ::waitpid(writer, &status, 0);
        ::close(pipeEnds[0]);
        ASSERT_FALSE(stalled) << "the writer stopped making progress after kill " << kill;
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself with " << WEXITSTATUS(status);

        // What the next start would read: every store readable, nothing sent as done lost.
        if (!QFile::exists(path()))
            continue;
        const auto defaults = openPreferences(path());
        const SettingsStore settings(*defaults, settingsKey);
        const ExclusionStore exclusions(*defaults, exclusionsKey);
        const DeliveryStore delivery(*defaults, deliveryKey);
        for (const auto& state : {settings.readState(), exclusions.readState(), delivery.readState()})
            ASSERT_FALSE(state.isUnreadable()) << "after kill " << kill << ": " << state.debugDescription().toStdString();
        ASSERT_GE(settings.settings().alertLeadTime(), confirmedRound) << "after kill " << kill;
        // A killed round may have gone further than its last message.
        confirmedRound = static_cast<int>(settings.settings().alertLeadTime());
    }
}
