#pragma once

#include "accounts/RemoteCalendarAccountStoreError.h"
#include "app/AppModel.h"
#include "calendar/CalendarSelectionResolutionError.h"
#include "platform/InMemoryPreferenceStore.h"
#include "platform/PreferenceFileHealth.h"
#include "records/DeliveryStore.h"
#include "records/ErrorDescription.h"
#include "records/ExclusionStore.h"
#include "records/PersistenceStoreError.h"
#include "records/RemoteCalendarIdentityNamespace.h"
#include "records/SettingsStore.h"
#include "support/FakeAppServices.h"
#include "support/RunTask.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// One application model over fakes of every service and real stores on in-memory preferences.
// The fields can be set up before the first call of model(), which builds the stores (reading
// what was seeded) and the model.
namespace quorvane::testing {

inline const QString settingsKey = QStringLiteral("Vigilet.settings");
inline const QString exclusionsKey = QStringLiteral("Vigilet.exclusions");
inline const QString deliveryKey = QStringLiteral("Vigilet.delivery");
inline const QString accountsKey = QStringLiteral("Vigilet.remoteCalendarAccounts");

// The preferences as the model and its stores read them: in-memory ones, beside which another
// program may take the file's lock just before a given read and hold it over every later read
// until it lets go, or one read may fail once for a passing reason (an interrupted call, a short
// lack of file handles), which the preference store reports as busy as well. Reads are counted
// from the start; a read's number is what the arming calls name, 0 being the next read.
class ContendedPreferences final : public PreferenceStoring {
public:
    explicit ContendedPreferences(std::shared_ptr<InMemoryPreferenceStore> inner) : m_inner(std::move(inner)) {}

    PreferenceValue value(const QString& key) const override
    {
        const int read = m_reads++;
        if (m_lockAt && read >= *m_lockAt)
            m_locked = true;
        if (m_locked || m_failAt == read)
            return PreferenceValue::busy();
        return m_inner->value(key);
    }
    // While the lock is held a write is refused as the file refuses it.
    void setData(const QString& key, const QByteArray& data) override
    {
        refuseWhileLocked();
        m_inner->setData(key, data);
    }
    void setString(const QString& key, const QString& text) override
    {
        refuseWhileLocked();
        m_inner->setString(key, text);
    }
    void setBool(const QString& key, bool flag) override
    {
        refuseWhileLocked();
        m_inner->setBool(key, flag);
    }
    void remove(const QString& key) override
    {
        refuseWhileLocked();
        m_inner->remove(key);
    }
    bool isUnreadable() const override { return m_inner->isUnreadable(); }
    bool resetUnreadableStorage() override { return m_inner->resetUnreadableStorage(); }

    int reads() const { return m_reads; }
    void lockAtRead(int next) { m_lockAt = m_reads + next; }
    // Another program takes the lock now, before any further read.
    void lockNow() { m_locked = true; }
    void failReadOnce(int next) { m_failAt = m_reads + next; }
    bool isLocked() const { return m_locked; }
    void letGo()
    {
        m_lockAt.reset();
        m_locked = false;
    }

private:
    void refuseWhileLocked() const
    {
        if (m_locked)
            throw PreferenceWriteError::writeFailed({.kind = PreferenceFileTrouble::Kind::locked});
    }

    std::shared_ptr<InMemoryPreferenceStore> m_inner;
    mutable int m_reads = 0;
    mutable bool m_locked = false;
    std::optional<int> m_lockAt;
    std::optional<int> m_failAt;
};

inline CalendarDescriptor calendarNamed(const QString& identifier, CalendarSourceKind kind = CalendarSourceKind::local,
                                        const QString& sourceTitle = QStringLiteral("On This Computer"))
{
    return CalendarDescriptor(identifier, QStringLiteral("Calendar ") + identifier,
                              QStringLiteral("source-") + sourceTitle, sourceTitle, kind, std::nullopt, false, true);
}

inline CalendarGroup groupOf(const QList<CalendarDescriptor>& calendars)
{
    const CalendarDescriptor& first = calendars.first();
    return CalendarGroup(first.sourceIdentifier, first.sourceTitle, first.sourceKind, calendars);
}

inline QList<CalendarSelectionRecord> selectionOf(const QList<CalendarDescriptor>& calendars)
{
    QList<CalendarSelectionRecord> records;
    for (const auto& calendar : calendars)
        records.append(CalendarSelectionRecord::forCalendar(calendar));
    return records;
}

inline RemoteCalendarAccountMetadata
accountNamed(const QString& name, RemoteCalendarProviderKind provider = RemoteCalendarProviderKind::google)
{
    return RemoteCalendarAccountMetadata(QUuid::createUuidV5(QUuid(), name), provider, name, std::nullopt, std::nullopt,
                                         name + QStringLiteral("@example.com"), std::nullopt, Date(700'000'000.0));
}

inline CalendarDescriptor remoteCalendar(const RemoteCalendarAccountMetadata& account, const QString& name)
{
    return CalendarDescriptor(RemoteCalendarIdentityNamespace::calendarIdentifier(account, name), name,
                              RemoteCalendarIdentityNamespace::sourceIdentifier(account, QStringLiteral("source")),
                              QStringLiteral("Google Calendar — ") + account.displayLabel(), CalendarSourceKind::google,
                              std::nullopt, false, false);
}

inline MeetingOccurrence meetingAt(const QString& series, Date start, const QString& calendar = QStringLiteral("a"))
{
    const CalendarDescriptor descriptor = calendarNamed(calendar);
    return MeetingOccurrence(MeetingIdentity(descriptor.sourceIdentifier, calendar, series, start),
                             QStringLiteral("Meeting ") + series, start, start.addingTimeInterval(1800), false, false,
                             MeetingParticipationStatus::accepted, true, std::nullopt, false, descriptor, std::nullopt);
}

inline AlertBatch batchOf(const QList<MeetingOccurrence>& meetings, Date triggerDate)
{
    QList<ScheduledAlert> alerts;
    for (const auto& meeting : meetings)
        alerts.append(ScheduledAlert(meeting, triggerDate, AlertReason::initial));
    return AlertBatch(triggerDate, alerts);
}

struct AppModelHarness {
    std::shared_ptr<InMemoryPreferenceStore> defaults = std::make_shared<InMemoryPreferenceStore>();
    // What the model, its stores and the account list read through.
    std::shared_ptr<ContendedPreferences> preferences = std::make_shared<ContendedPreferences>(defaults);
    std::shared_ptr<FakeHealthReportingCalendarSource> source = std::make_shared<FakeHealthReportingCalendarSource>();
    std::shared_ptr<FakeAppScheduler> scheduler = std::make_shared<FakeAppScheduler>();
    std::shared_ptr<FakeAlertPresenter> alert = std::make_shared<FakeAlertPresenter>();
    std::shared_ptr<FakeAccountCoordinator> coordinator = std::make_shared<FakeAccountCoordinator>();
    std::shared_ptr<FakeOAuthAuthorizer> authorizer = std::make_shared<FakeOAuthAuthorizer>();
    std::shared_ptr<FakeOAuthTokenClient> tokenClient = std::make_shared<FakeOAuthTokenClient>();
    std::shared_ptr<FakeSystemLifecycle> lifecycle = std::make_shared<FakeSystemLifecycle>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    // How the preferences file has answered, on a clock the test moves.
    std::chrono::steady_clock::time_point fileClock{};
    std::shared_ptr<PreferenceFileHealth> fileHealth =
        std::make_shared<PreferenceFileHealth>([this] { return fileClock; });
    // Set to false before model() for a build without direct calendar connections.
    bool withAccounts = true;
    // Replaces the health-reporting source, e.g. by one that reports no health.
    std::shared_ptr<CalendarProviding> otherSource;
    // Replaces the fake workspace, e.g. by the desktop's own.
    std::shared_ptr<WorkspaceOpening> otherWorkspace;

    // Runs just before the account list is read from the preferences.
    std::function<void()> beforeAccountsRead;
    std::chrono::milliseconds busyRetryInterval{20};

    Date now = Date(700'000'000.0);
    Date systemNow = Date(800'000'000.0);

    std::shared_ptr<SettingsStore> settingsStore;
    std::shared_ptr<ExclusionStore> exclusionStore;
    std::shared_ptr<DeliveryStore> deliveryStore;
    std::unique_ptr<AppModel> built;

    AppModel& model()
    {
        if (!built) {
            settingsStore = std::make_shared<SettingsStore>(*preferences, settingsKey);
            exclusionStore = std::make_shared<ExclusionStore>(*preferences, exclusionsKey);
            deliveryStore = std::make_shared<DeliveryStore>(*preferences, deliveryKey);
            // The connected accounts are kept in the same preferences file.
            coordinator->beforeRead = [this] {
                if (beforeAccountsRead)
                    beforeAccountsRead();
                if (preferences->value(accountsKey).isBusy())
                    throw RemoteCalendarAccountStoreError::preferencesBusy();
            };
            AppModel::Services services;
            services.defaults = preferences;
            services.busyRetryInterval = busyRetryInterval;
            services.repository = otherSource ? otherSource : std::static_pointer_cast<CalendarProviding>(source);
            services.settingsStore = settingsStore;
            services.exclusionStore = exclusionStore;
            services.deliveryStore = deliveryStore;
            services.scheduler = scheduler;
            services.alertController = alert;
            if (withAccounts) {
                services.remoteAccountCoordinator = coordinator;
                services.oauthAuthorizer = authorizer;
                services.oauthTokenClient = tokenClient;
            }
            services.lifecycle = lifecycle;
            services.workspace =
                otherWorkspace ? otherWorkspace : std::static_pointer_cast<WorkspaceOpening>(workspace);
            services.fileHealth = fileHealth;
            services.now = [this] { return now; };
            services.systemClock = [this] { return systemNow; };
            built = std::make_unique<AppModel>(std::move(services));
        }
        return *built;
    }

    // The calendars the local source lists, in one group.
    void listCalendars(const QList<CalendarDescriptor>& calendars)
    {
        source->inner->groups = calendars.isEmpty() ? QList<CalendarGroup>() : QList<CalendarGroup>{groupOf(calendars)};
    }
    void setOnboarded(bool done = true) { defaults->seed(AppModel::onboardingCompleteKey, QVariant(done)); }
    // Makes a store's stored data unreadable; before model() only.
    void damage(const QString& key) { defaults->seed(key, QVariant(QStringLiteral("not an envelope"))); }
    void storeSelection(std::optional<QList<CalendarSelectionRecord>> selection)
    {
        model();
        settingsStore->save(NotifierSettings(0, std::move(selection), EligibilityMode::allTimedEvents, false, false));
    }
    std::optional<QList<CalendarSelectionRecord>> storedSelection() const
    {
        return settingsStore->settings().selectedCalendars;
    }
    void send(const AlertSchedulerEvent& event) { model().handleSchedulerEvent(event); }
};

} // namespace quorvane::testing
