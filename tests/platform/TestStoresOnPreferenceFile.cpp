/*
 * Checks that the settings, exclusion and delivery stores keep their data across reopenings of one
 * SQLite preference file inside a temporary folder. Each test writes through stores in an inner
 * scope, lets the preferences go, and then opens the path again to see what reached the file. The
 * tests cover several cases: values a store cannot read, a file whose header was overwritten and
 * its recovery store by store, a lock held by another holder, and a forked writer killed at random
 * times. For the last case, what the file holds is compared with the same numbered changes
 * replayed on preferences kept in memory.
 */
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

// All three stores share one preferences object, each under its own key, so a write by any store
// touches the file the others read from.
const QString settingsKey = QStringLiteral("Vigilet.settings");
const QString exclusionsKey = QStringLiteral("Vigilet.exclusions");
const QString deliveryKey = QStringLiteral("Vigilet.delivery");

// The number sets both the external identifier and the date, e.g. meeting(2) gets
// "external:meeting-2" and Date(2001.0), so different numbers give different identities.
MeetingIdentity meeting(int number)
{
    return MeetingIdentity(QStringLiteral("src"), QStringLiteral("cal"),
                           QStringLiteral("external:meeting-%1").arg(number), Date(1000.5 * number));
}

class StoresOnPreferenceFileTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    // The file sits in a subfolder of the temporary folder, and the later folder listings look at
    // that subfolder alone.
    QString path() const { return folder.filePath(QStringLiteral("com.zentrel.Quorvane/preferences.sqlite3")); }
};

} // namespace

TEST_F(StoresOnPreferenceFileTest, EverythingSurvivesARestart)
{
    // The calendar title mixes a non-ASCII letter, quotes and the characters = ; [ ] so the round
    // trip covers text a storage format could need to escape.
    const NotifierSettings settings(
        600,
        QList<CalendarSelectionRecord>{CalendarSelectionRecord(
            QStringLiteral("cal"), CalendarFingerprint(CalendarSourceKind::local, QStringLiteral("On This Computer"),
                                                       QStringLiteral("Wörk \"team\", =; [x]")))},
        EligibilityMode::meetingLike, true, false);
    ExclusionRecord exclusion;
    {
        // The first scope writes and then drops the preferences, so the open below sees only what
        // reached the file.
        auto preferences = openPreferences(path());
        PreferenceStoring& defaults = *preferences;
        SettingsStore(defaults, settingsKey).save(settings);
        ExclusionStore exclusions(defaults, exclusionsKey);
        exclusion = exclusions.addExclusion(meeting(1), ExclusionScope::series, QStringLiteral("Stand-up ☕"),
                                            std::nullopt, Date(5));
        DeliveryStore delivery(defaults, deliveryKey);
        // Passed as confirmed but read back as pending below, so this call stores the delivery as
        // pending whatever status the record carries.
        delivery.recordPendingDeliveries(
            {DeliveryRecord(meeting(2), Date(70.25), DeliveryStatus::confirmed, Date(71))});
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
    // Comparing with the returned record checks that the exclusion's identifier, title and scope
    // all survive the restart.
    EXPECT_EQ(exclusions.records(), QList<ExclusionRecord>{exclusion});
    EXPECT_EQ(delivery.readState(), PersistenceReadState::loaded(3));
    EXPECT_EQ(delivery.records(),
              (QList<DeliveryRecord>{DeliveryRecord(meeting(2), Date(70.25), DeliveryStatus::pending, Date(71)),
                                     DeliveryRecord(meeting(3), Date(80), DeliveryStatus::confirmed, Date(81))}));
    EXPECT_EQ(delivery.snoozes(), QList<SnoozeRecord>{SnoozeRecord(meeting(2), Date(400), Date(72))});
}

// Values written raw, which the stores then cannot parse, must stay exactly as written while the
// delivery store writes to the same file.
TEST_F(StoresOnPreferenceFileTest, UnreadableValuesStayByteForByteWhileTheFileIsRewritten)
{
    // Settings from a newer program, with bytes that need escaping in the file.
    const QByteArray newer = envelope(3, QJsonObject{{"future", QStringLiteral("ü\n\"@ByteArray(")}});
    {
        auto defaults = openPreferences(path());
        // The exclusions get a plain string, which their store reports below as invalidStoredType
        // rather than as a parse of empty JSON.
        defaults->setData(settingsKey, newer);
        defaults->setString(exclusionsKey, QStringLiteral("[]"));
    }
    {
        auto preferences = openPreferences(path());
        PreferenceStoring& defaults = *preferences;
        SettingsStore settings(defaults, settingsKey);
        ExclusionStore exclusions(defaults, exclusionsKey);
        DeliveryStore delivery(defaults, deliveryKey);
        EXPECT_EQ(settings.readState(),
                  PersistenceReadState::unreadable(PersistenceReadFailure::unsupportedSchemaVersion(3)));
        EXPECT_EQ(exclusions.readState(),
                  PersistenceReadState::unreadable(PersistenceReadFailure::invalidStoredType()));
        // A store that could not read its value refuses writes instead of replacing it; even
        // removing an empty set counts as a write.
        EXPECT_TRUE(storeErrorOf([&] { settings.resetToDefaults(); }));
        EXPECT_TRUE(storeErrorOf([&] { exclusions.removeExclusions(QSet<QUuid>{}); }));
        // Other stores rewrite the whole file meanwhile.
        delivery.prune(Date(0), Date(0));
        delivery.confirmDelivery(meeting(1), Date(1), Date(2));
    }

    const auto reread = openPreferences(path());
    // Compared as bytes rather than parsed, so any change in how the escaped characters are kept
    // would show here.
    EXPECT_EQ(reread->data(settingsKey), newer);
    EXPECT_EQ(reread->string(exclusionsKey), QStringLiteral("[]"));
    EXPECT_EQ(DeliveryStore(*reread, deliveryKey).records().size(), 1);
}

// A file with a broken header reads as unreadable for every store; writes are refused until a
// store recovers, and the first recovery alone moves the bad file aside.
TEST_F(StoresOnPreferenceFileTest, ADamagedFileIsSetAsideByTheFirstRecoveryAndTheOtherStoresWaitForTheirOwn)
{
    {
        auto preferences = openPreferences(path());
        SettingsStore(*preferences, settingsKey)
            .save(NotifierSettings(600, std::nullopt, EligibilityMode::meetingLike, false, false));
        DeliveryStore(*preferences, deliveryKey).confirmDelivery(meeting(1), Date(1), Date(2));
    }
    QByteArray damaged = readFile(path());
    // Sixteen bytes cover the SQLite header string, so the file can no longer be opened as a
    // database.
    damaged.replace(0, 16, "not a database!!");
    writeFile(path(), damaged);

    const auto unreadable = PersistenceReadState::unreadable(PersistenceReadFailure::unreadableStorage());
    {
        auto preferences = openPreferences(path());
        SettingsStore settings(*preferences, settingsKey);
        ExclusionStore exclusions(*preferences, exclusionsKey);
        DeliveryStore delivery(*preferences, deliveryKey);
        EXPECT_EQ(settings.readState(), unreadable);
        EXPECT_EQ(exclusions.readState(), unreadable);
        EXPECT_EQ(delivery.readState(), unreadable);
        // Writes before recovery fail with recoveryRequired, and the next check shows the damaged
        // bytes were left untouched.
        EXPECT_EQ(storeErrorOf([&] { delivery.prune(Date(0), Date(0)); }),
                  PersistenceStoreError::recoveryRequired(PersistenceReadFailure::unreadableStorage()));
        EXPECT_EQ(readFile(path()), damaged);

        // Recovery through the settings store moves the damaged file aside and starts a new file;
        // the settings then stand at defaults, as the restart below shows.
        settings.recoverUnreadableData();
        EXPECT_EQ(settings.readState(), PersistenceReadState::loaded(2));
        // The set-aside copy keeps the damaged bytes unchanged.
        EXPECT_EQ(readFile(path() + QStringLiteral(".damaged-20260304T050607Z")), damaged);
        // The others stay unreadable until their own recovery, which sets nothing more aside.
        EXPECT_EQ(exclusions.readState(), unreadable);
        EXPECT_EQ(delivery.readState(), unreadable);
        EXPECT_EQ(storeErrorOf([&] { delivery.confirmDelivery(meeting(2), Date(1), Date(2)); }),
                  PersistenceStoreError::recoveryRequired(PersistenceReadFailure::unreadableStorage()));
        delivery.recoverUnreadableData();
        EXPECT_EQ(delivery.readState(), PersistenceReadState::loaded(3));
        // Exactly two entries remain: the new file and the single set-aside copy, with no extra
        // files beside them.
        EXPECT_EQ(folderEntries(QFileInfo(path()).absolutePath()),
                  (QStringList{QStringLiteral("preferences.sqlite3"),
                               QStringLiteral("preferences.sqlite3.damaged-20260304T050607Z")}));
    }

    // After a restart the store that was never recovered starts from nothing.
    auto preferences = openPreferences(path());
    // The settings recovery left defaults in the new file; the exclusions were never recovered, so
    // the new file has no value for them and they read as absent.
    EXPECT_EQ(SettingsStore(*preferences, settingsKey).settings(), NotifierSettings::defaults());
    EXPECT_EQ(ExclusionStore(*preferences, exclusionsKey).readState(), PersistenceReadState::absent());
    EXPECT_EQ(DeliveryStore(*preferences, deliveryKey).readState(), PersistenceReadState::loaded(3));
}

namespace {

// The writer's changes, numbered from 1, seven to a round: the settings, two exclusion changes
// and four delivery changes. The state after n changes depends on n alone, so the check can
// replay them on preferences in memory.
void applyChange(int number, SettingsStore& settings, ExclusionStore& exclusions, DeliveryStore& delivery)
{
    // Numbers map to a round and a slot, e.g. number 9 gives round 2 and slot 1, adding meeting(2)
    // as an exclusion.
    const int round = (number - 1) / 7 + 1;
    switch ((number - 1) % 7) {
    case 0: {
        NotifierSettings next = settings.settings();
        // The modulo keeps the lead time below 7200; round 1 sets 1.
        next.setAlertLeadTime(round % 7200);
        settings.save(next);
        break;
    }
    case 1:
        exclusions.addExclusion(meeting(round), ExclusionScope::occurrence, QStringLiteral("Meeting %1").arg(round),
                                std::nullopt, Date(round));
        break;
    case 2:
        // Removes the previous round's meeting; in round 1 that is meeting(0), which was never
        // added.
        exclusions.removeExclusions(meeting(round - 1), std::nullopt);
        break;
    case 3:
        delivery.recordPendingDeliveries(
            {DeliveryRecord(meeting(round), Date(round), DeliveryStatus::pending, Date(round))});
        break;
    case 4:
        // Confirms the pending record that slot 3 of the same round recorded, half a unit after
        // its date.
        delivery.confirmDeliveries({DeliveryKey(meeting(round), Date(round))}, Date(round + 0.5));
        break;
    case 5:
        delivery.setSnooze(SnoozeRecord(meeting(round), Date(round + 20), Date(round)));
        break;
    default:
        // Bounds trail the round, e.g. round 1 prunes with Date(-2) and Date(1).
        delivery.prune(Date(round - 3), Date(round));
        break;
    }
}

// The writer runs in a forked child until it is killed. It carries on from the given change and
// sends the number of each change once the store has acknowledged it.
[[noreturn]] void runWriter(const QString& path, int done, int progress)
{
    // Any exception ends the child with status 2 through _exit, which skips the test program's
    // exit handlers; the parent's WIFSIGNALED check then fails and reports that status.
    try {
        auto preferences = openPreferences(path);
        SettingsStore settings(*preferences, settingsKey);
        ExclusionStore exclusions(*preferences, exclusionsKey);
        DeliveryStore delivery(*preferences, deliveryKey);
        // Starting at done + 1 continues the numbering on the file the previous child left, since
        // done is the replay's count.
        for (int number = done + 1;; ++number) {
            applyChange(number, settings, exclusions, delivery);
            // A number is sent only after applyChange returns, so each number read by the parent
            // is a change the stores finished; a short write ends the child with status 3.
            if (::write(progress, &number, sizeof number) != sizeof number)
                ::_exit(3);
        }
    } catch (...) {
        ::_exit(2);
    }
}

// The next change number from the writer, or nothing when none came before the deadline.
std::optional<int> nextChange(int progress, QDeadlineTimer deadline)
{
    int number = 0;
    size_t received = 0;
    // Loops because one read may return fewer bytes than an int.
    while (received < sizeof number) {
        pollfd readable{progress, POLLIN, 0};
        // remainingTime is negative for an unending deadline and can drop below zero, so it is
        // clamped; with QDeadlineTimer(0) the poll returns at once, which makes a call a
        // non-blocking drain.
        const int remaining = static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
        // poll gives 0 on timeout and -1 on error, both treated as no change.
        if (::poll(&readable, 1, remaining) <= 0)
            return std::nullopt;
        const ssize_t count = ::read(progress, reinterpret_cast<char*>(&number) + received, sizeof number - received);
        // A read of 0 means end of file, once the killed child's write end is closed.
        if (count <= 0)
            return std::nullopt;
        received += static_cast<size_t>(count);
    }
    return number;
}

// What the three stores hold, exclusions without their random identifiers.
struct StoredState {
    NotifierSettings settings;
    // Without the identifiers, exclusions from the file and from the replay can compare equal.
    QList<std::tuple<MeetingIdentity, ExclusionScope, Date, std::optional<QString>>> exclusions;
    QList<DeliveryRecord> records;
    QList<SnoozeRecord> snoozes;
    // The read states are part of the comparison, so equal content read in a different way still
    // differs.
    QList<PersistenceReadState> readStates;

    static StoredState of(PreferenceStoring& preferences)
    {
        const SettingsStore settings(preferences, settingsKey);
        const ExclusionStore exclusions(preferences, exclusionsKey);
        const DeliveryStore delivery(preferences, deliveryKey);
        StoredState state{settings.settings(),
                          {},
                          delivery.records(),
                          delivery.snoozes(),
                          {settings.readState(), exclusions.readState(), delivery.readState()}};
        for (const ExclusionRecord& record : exclusions.records())
            state.exclusions.append({record.identity, record.scope, record.createdAt, record.eventTitle});
        return state;
    }

    bool operator==(const StoredState&) const = default;
};

// The writer's changes replayed in memory, one count at a time.
class ReplayedWriter {
public:
    int count() const { return m_count; }

    // The state after the given number of changes, at least the current count.
    StoredState stateAfter(int count)
    {
        // Works on a copy, so asking for a state leaves the replay's own preferences and count as
        // they were.
        InMemoryPreferenceStore preferences = m_preferences;
        // A count below the current one applies nothing and returns the current state.
        apply(preferences, m_count, count);
        return StoredState::of(preferences);
    }

    void advanceTo(int count)
    {
        apply(m_preferences, m_count, count);
        m_count = count;
    }

private:
    static void apply(InMemoryPreferenceStore& preferences, int from, int to)
    {
        // With no change to apply, no stores are opened on the preferences.
        if (from == to)
            return;
        SettingsStore settings(preferences, settingsKey);
        ExclusionStore exclusions(preferences, exclusionsKey);
        DeliveryStore delivery(preferences, deliveryKey);
        for (int number = from + 1; number <= to; ++number)
            applyChange(number, settings, exclusions, delivery);
    }

    InMemoryPreferenceStore m_preferences;
    int m_count = 0;
};

} // namespace

// While another holder keeps the file locked, every store reads busy and is neither offered
// recovery nor allowed to write; once the lock goes, the saved data reads back unchanged.
TEST_F(StoresOnPreferenceFileTest, AFileAnotherProgramKeepsLockedIsReadOnceTheLockGoesAndNeverTakenForDamage)
{
    const NotifierSettings saved(600, std::nullopt, EligibilityMode::meetingLike, false, false);
    {
        auto preferences = openPreferences(path());
        SettingsStore(*preferences, settingsKey).save(saved);
        ExclusionStore(*preferences, exclusionsKey).addExclusion(meeting(1), ExclusionScope::series, Date(5));
        DeliveryStore(*preferences, deliveryKey).confirmDelivery(meeting(2), Date(1), Date(2));
    }
    const QString folderPath = QFileInfo(path()).absolutePath();
    const QByteArray before = readFile(path());
    const QStringList entries = folderEntries(folderPath);

    // ASSERT here so the busy checks below never run against an unlocked file.
    ExclusiveLockHolder other(path());
    ASSERT_TRUE(other.isLocked());

    auto preferences = openPreferences(path());
    SettingsStore settings(*preferences, settingsKey);
    ExclusionStore exclusions(*preferences, exclusionsKey);
    DeliveryStore delivery(*preferences, deliveryKey);
    const auto busy = PersistenceReadState::busy();
    EXPECT_EQ(settings.readState(), busy);
    EXPECT_EQ(exclusions.readState(), busy);
    EXPECT_EQ(delivery.readState(), busy);
    // Busy, not damaged: nothing is offered for recovery and nothing is changed or set aside.
    EXPECT_FALSE(preferences->isUnreadable());
    // Individual values report busy too, not unreadable.
    EXPECT_TRUE(preferences->value(settingsKey).isBusy());
    EXPECT_EQ(storeErrorOf([&] { settings.recoverUnreadableData(); }), PersistenceStoreError::recoveryNotRequired());
    EXPECT_EQ(storeErrorOf([&] { delivery.confirmDelivery(meeting(3), Date(1), Date(2)); }),
              PersistenceStoreError::storageBusy());
    // A direct preference write fails as well; the try block below repeats it to check which error
    // it carries.
    EXPECT_THROW(preferences->setBool(QStringLiteral("Vigilet.flag"), true), PreferenceWriteError);
    try {
        preferences->setBool(QStringLiteral("Vigilet.flag"), true);
    } catch (const PreferenceWriteError& error) {
        EXPECT_EQ(error, PreferenceWriteError::writeFailed());
    }
    // Still locked: reading again finds it busy again.
    settings.readAgainIfBusy();
    EXPECT_EQ(settings.readState(), busy);

    other.release();
    // Nothing was written or set aside while the file was busy.
    EXPECT_EQ(readFile(path()), before);
    EXPECT_EQ(folderEntries(folderPath), entries);
    // The next reads after the lock went find everything as it was saved.
    const QDeadlineTimer deadline(20000);
    while (settings.readState() == busy && !deadline.hasExpired())
        settings.readAgainIfBusy();
    exclusions.readAgainIfBusy();
    delivery.readAgainIfBusy();
    EXPECT_EQ(settings.readState(), PersistenceReadState::loaded(2));
    EXPECT_EQ(exclusions.readState(), PersistenceReadState::loaded(2));
    EXPECT_EQ(delivery.readState(), PersistenceReadState::loaded(3));
    EXPECT_EQ(settings.settings(), saved);
    EXPECT_TRUE(exclusions.isExcluded(meeting(1)));
    EXPECT_TRUE(delivery.isConfirmed(meeting(2), Date(1)));
    EXPECT_FALSE(preferences->isUnreadable());
    // Writes succeed again, and a separate open of the file finds the confirmation.
    delivery.confirmDelivery(meeting(3), Date(1), Date(2));
    EXPECT_TRUE(DeliveryStore(*openPreferences(path()), deliveryKey).isConfirmed(meeting(3), Date(1)));
}

// Repeatedly kills a writer child at random points and checks that the file holds every
// acknowledged change and at most one more.
TEST_F(StoresOnPreferenceFileTest, AKilledWriterLosesNoAcknowledgedChangeOfAnyStore)
{
    // The seed is traced, so a failing run can be repeated by fixing it.
    const unsigned seed = std::random_device()();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    // Zero means the kill comes before any change is waited for.
    std::uniform_int_distribution<int> changesBeforeKill(0, 9);
    // Kills land anywhere within a change, its disk syncs included.
    std::uniform_int_distribution<int> killDelayMicroseconds(0, 3000);

    ReplayedWriter replay;
    // Every round reuses the same file, so later rounds start from whatever the earlier kills
    // left.
    for (int kill = 0; kill < 300; ++kill) {
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        // runWriter never returns, so only the parent runs past this branch; the parent then
        // closes its write end so reads see end of file once the child dies.
        if (writer == 0) {
            ::close(pipeEnds[0]);
            runWriter(path(), replay.count(), pipeEnds[1]);
        }
        ::close(pipeEnds[1]);

        int acknowledged = replay.count();
        bool stalled = false;
        for (int wait = changesBeforeKill(random); wait > 0; --wait) {
            const auto number = nextChange(pipeEnds[0], QDeadlineTimer(20000));
            if (!number) {
                stalled = true;
                break;
            }
            // Numbers must arrive one by one, starting after the replay's count.
            EXPECT_EQ(*number, acknowledged + 1);
            acknowledged = *number;
        }
        ::usleep(static_cast<useconds_t>(killDelayMicroseconds(random)));
        ::kill(writer, SIGKILL);
        int status = 0;
        ::waitpid(writer, &status, 0);
        // Changes acknowledged after the count above but before the kill count too.
        while (const auto number = nextChange(pipeEnds[0], QDeadlineTimer(0)))
            acknowledged = *number;
        ::close(pipeEnds[0]);
        // Checked only after the child is reaped and the pipe closed, so a failure leaves no open
        // descriptor behind.
        ASSERT_FALSE(stalled) << "the writer stopped making progress after kill " << kill;
        // A writer that exited by itself, with 2 or 3, shows up here.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself with " << WEXITSTATUS(status);

        // What the next start reads: every acknowledged change of every store, and at most the
        // one change that was under way when the kill came.
        const auto preferences = openPreferences(path());
        ASSERT_FALSE(preferences->isUnreadable()) << "after kill " << kill;
        const StoredState stored = StoredState::of(*preferences);
        // Advancing to whichever state matches lets the next child start from what the file really
        // holds, e.g. with 12 acknowledged and change 13 saved before the kill, the replay moves
        // to 13.
        if (stored == replay.stateAfter(acknowledged)) {
            replay.advanceTo(acknowledged);
        } else {
            ASSERT_TRUE(stored == replay.stateAfter(acknowledged + 1))
                << "after kill " << kill << ", " << acknowledged << " changes acknowledged: the stores hold neither "
                << "those nor the next one";
            replay.advanceTo(acknowledged + 1);
        }
    }
    // The kills came between changes and inside them.
    EXPECT_GT(replay.count(), 300);
}
