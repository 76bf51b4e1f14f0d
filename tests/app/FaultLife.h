#pragma once

#include "scheduling/FakeCalendarProvider.h"
#include "scheduling/SchedulingFixtures.h"

#include "accounts/RemoteCalendarAccountStoreError.h"
#include "app/AppModel.h"
#include "platform/PreferenceFileHealth.h"
#include "platform/PreferenceFileTesting.h"
#include "platform/SqliteFileFaults.h"
#include "platform/SqlitePreferenceStore.h"
#include "records/DeliveryStore.h"
#include "records/ExclusionStore.h"
#include "records/SettingsStore.h"
#include "scheduling/AlertScheduler.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeAppServices.h"
#include "support/ManualAlertTimerScheduler.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cerrno>
#include <memory>

// The whole model over the real preferences file, stores and scheduler on a manual clock, while
// something keeps the file from being read or written for a while, as it happens: another
// program's transaction or lock, a full or failing disk, no file descriptors left.
namespace quorvane::testing {

// What stands in the file's way, and the words the user is told for it once it lasts.
struct FileObstruction {
    const char* name;
    // Takes the file; what it gives holds it until it goes.
    std::function<std::shared_ptr<void>(const QString& path, SqliteFileFaults& layer)> take;
    QString reason;
};

inline std::shared_ptr<void> faultPut(SqliteFileFaults& layer, const SqliteFileFault& fault)
{
    layer.put(fault);
    return std::shared_ptr<void>(nullptr, [&layer](void*) { layer.lift(); });
}

inline const QList<FileObstruction>& fileObstructions()
{
    static const QList<FileObstruction> all = {
        {"a reader's open transaction",
         [](const QString& path, SqliteFileFaults&) -> std::shared_ptr<void> {
             auto other = std::make_shared<OpenTransaction>(path, "BEGIN; SELECT count(*) FROM preferences;");
             EXPECT_TRUE(other->began());
             return other;
         },
         QStringLiteral("Another program is holding the preferences file")},
        {"a writer's uncommitted transaction",
         [](const QString& path, SqliteFileFaults&) -> std::shared_ptr<void> {
             auto other = std::make_shared<OpenTransaction>(
                 path, "BEGIN IMMEDIATE; UPDATE preferences SET value = value WHERE key = 'Vigilet.settings';");
             EXPECT_TRUE(other->began());
             return other;
         },
         QStringLiteral("Another program is holding the preferences file")},
        {"a full disk",
         [](const QString&, SqliteFileFaults& layer) {
             return faultPut(layer, {.step = SqliteFileStep::writeFile, .result = SQLITE_FULL, .systemError = ENOSPC});
         },
         QStringLiteral("The disk that holds the preferences file is full")},
        {"writes failing with an I/O error",
         [](const QString&, SqliteFileFaults& layer) {
             return faultPut(layer,
                             {.step = SqliteFileStep::writeFile, .result = SQLITE_IOERR_WRITE, .systemError = EIO});
         },
         QStringLiteral("The preferences file cannot be written: Input/output error")},
        {"reads failing with an I/O error",
         [](const QString&, SqliteFileFaults& layer) {
             return faultPut(layer,
                             {.step = SqliteFileStep::readPage, .result = SQLITE_IOERR_READ, .systemError = EIO});
         },
         QStringLiteral("The preferences file cannot be read: Input/output error")},
        {"no file descriptors left",
         [](const QString&, SqliteFileFaults& layer) {
             return faultPut(layer,
                             {.step = SqliteFileStep::openFile, .result = SQLITE_CANTOPEN, .systemError = EMFILE});
         },
         QStringLiteral("Too many open files")},
        {"another program's exclusive lock",
         [](const QString& path, SqliteFileFaults&) -> std::shared_ptr<void> {
             auto holder = std::make_shared<ExclusiveLockHolder>(path);
             EXPECT_TRUE(holder->isLocked());
             return holder;
         },
         QStringLiteral("Another program is holding the preferences file")},
    };
    return all;
}

// One onboarded user with one connected account (and, unless account-only, the desktop's
// calendars), whose meeting "standup" alerts at `trigger` with a lead time of 0.
class FaultLife {
public:
    static inline const QString accountsKey = QStringLiteral("Vigilet.remoteCalendarAccounts");
    const Date origin = Date(790'000'000.0);
    const Date trigger = origin.addingTimeInterval(120);

    explicit FaultLife(bool accountOnly = false)
    {
        seedFile();
        calendar->meetings = {standup};
        calendar->authorization =
            accountOnly ? CalendarAuthorizationState::denied : CalendarAuthorizationState::fullAccess;
        calendar->answersWithoutAccess = accountOnly;
        coordinator->accountList = {account};
        coordinator->usable = {account.id};
        coordinator->beforeRead = [this] {
            // The list lives in the same file; a read that does not get through is not a list.
            const PreferenceValue stored = preferences->value(accountsKey);
            if (stored.isBusy())
                throw RemoteCalendarAccountStoreError::preferencesBusy();
            if (stored.isUnreadable())
                throw PreferenceReadError();
        };
        alert->clock = [clock = clock] { return clock->now(); };
        buildModel();
        runTask(model->start());
        drain();
    }

    ~FaultLife()
    {
        scheduler->stop();
        model.reset();
        drainEvents();
    }
    FaultLife(const FaultLife&) = delete;
    FaultLife& operator=(const FaultLife&) = delete;

    // Moves the clock on in steps of five seconds, letting the event loop run at each: the
    // model's tries, the menu read as the tray opens it, `atEachStep` as the test looks.
    void runUntil(Date until, const std::function<void()>& atEachStep = {})
    {
        while (clock->now() < until) {
            clock->advanceTo(std::min(until, clock->now().addingTimeInterval(5)));
            drain();
            // The tray's menu reads the onboarding flag each time it opens.
            static_cast<void>(model->onboardingCompletion());
            drain();
            if (atEachStep)
                atEachStep();
        }
    }

    static void drain()
    {
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::processEvents();
    }

    // The alerts shown of the meeting, as many as the screen showed.
    int timesShown() const { return static_cast<int>(alert->presentations.size()); }

    // What the next start would read from the file.
    std::unique_ptr<DeliveryStore> deliveryOnFile() const
    {
        m_reader = openPreferences(path);
        return std::make_unique<DeliveryStore>(*m_reader, QStringLiteral("Vigilet.delivery"));
    }

    // In memory where the system has it: every write the file takes syncs it, and the rows, which
    // run on the manual clock, would otherwise wait on the disk.
    QTemporaryDir folder{QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                             ? QStringLiteral("/dev/shm/quorvane-fault-life-XXXXXX")
                             : QDir::tempPath() + QStringLiteral("/quorvane-fault-life-XXXXXX")};
    const QString path = folder.filePath(QStringLiteral("preferences.sqlite3"));
    SqliteFileFaults layer;
    std::shared_ptr<ManualAlertTimerScheduler> clock = std::make_shared<ManualAlertTimerScheduler>(origin);
    std::shared_ptr<PreferenceFileHealth> health = std::make_shared<PreferenceFileHealth>([clock = clock] {
        return std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            Seconds(clock->now().timeIntervalSinceReferenceDate())));
    });
    std::shared_ptr<SqlitePreferenceStore> preferences;
    std::shared_ptr<FakeCalendarProvider> calendar = std::make_shared<FakeCalendarProvider>();
    std::shared_ptr<FakeAccountCoordinator> coordinator = std::make_shared<FakeAccountCoordinator>();
    std::shared_ptr<FakeAlertPresenter> alert = std::make_shared<FakeAlertPresenter>();
    std::shared_ptr<SettingsStore> settingsStore;
    std::shared_ptr<ExclusionStore> exclusionStore;
    std::shared_ptr<DeliveryStore> deliveryStore;
    std::shared_ptr<AlertScheduler> scheduler;
    std::unique_ptr<AppModel> model;
    const MeetingOccurrence standup = meeting(QStringLiteral("standup"), trigger).lasting(1800);
    const RemoteCalendarAccountMetadata account{QUuid::createUuidV5(QUuid(), QStringLiteral("account")),
                                                RemoteCalendarProviderKind::google,
                                                QStringLiteral("account"),
                                                std::nullopt,
                                                std::nullopt,
                                                QStringLiteral("someone@example.com"),
                                                std::nullopt,
                                                Date(700'000'000.0)};

private:
    void seedFile()
    {
        auto seeding = openPreferences(path);
        SettingsStore(*seeding, QStringLiteral("Vigilet.settings")).save(settingsWithLead(0));
        seeding->setBool(AppModel::onboardingCompleteKey, true);
        seeding->setData(accountsKey, QByteArray("{}"));
    }

    void buildModel()
    {
        preferences = std::make_shared<SqlitePreferenceStore>(
            path, [clock = clock] { return clock->now(); }, SqlitePreferenceStore::FileCopier(), health);
        settingsStore = std::make_shared<SettingsStore>(*preferences, QStringLiteral("Vigilet.settings"));
        exclusionStore = std::make_shared<ExclusionStore>(*preferences, QStringLiteral("Vigilet.exclusions"));
        deliveryStore = std::make_shared<DeliveryStore>(*preferences, QStringLiteral("Vigilet.delivery"));
        scheduler = std::make_shared<AlertScheduler>(calendar, settingsStore, exclusionStore, deliveryStore, clock);
        AppModel::Services services;
        services.defaults = preferences;
        services.repository = calendar;
        services.settingsStore = settingsStore;
        services.exclusionStore = exclusionStore;
        services.deliveryStore = deliveryStore;
        services.scheduler = scheduler;
        services.alertController = alert;
        services.remoteAccountCoordinator = coordinator;
        services.oauthAuthorizer = std::make_shared<FakeOAuthAuthorizer>();
        services.oauthTokenClient = std::make_shared<FakeOAuthTokenClient>();
        services.lifecycle = std::make_shared<FakeSystemLifecycle>();
        services.workspace = std::make_shared<FakeWorkspace>();
        services.fileHealth = health;
        services.busyRetryInterval = std::chrono::milliseconds(0);
        services.now = [clock = clock] { return clock->now(); };
        services.systemClock = [clock = clock] { return clock->now(); };
        model = std::make_unique<AppModel>(std::move(services));
        scheduler->setOnEvent([target = QPointer<AppModel>(model.get())](const AlertSchedulerEvent& event) {
            if (target)
                target->handleSchedulerEvent(event);
        });
    }

    mutable std::unique_ptr<SqlitePreferenceStore> m_reader;
};

} // namespace quorvane::testing
