#pragma once

#include "app/AppModel.h"
#include "calendar/CalendarSelectionResolutionError.h"
#include "platform/InMemoryPreferenceStore.h"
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

#include <memory>

// One application model over fakes of every service and real stores on in-memory preferences.
// The fields can be set up before the first call of model(), which builds the stores (reading
// what was seeded) and the model.
namespace quorvane::testing {

inline const QString settingsKey = QStringLiteral("Vigilet.settings");
inline const QString exclusionsKey = QStringLiteral("Vigilet.exclusions");
inline const QString deliveryKey = QStringLiteral("Vigilet.delivery");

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
    std::shared_ptr<FakeHealthReportingCalendarSource> source = std::make_shared<FakeHealthReportingCalendarSource>();
    std::shared_ptr<FakeAppScheduler> scheduler = std::make_shared<FakeAppScheduler>();
    std::shared_ptr<FakeAlertPresenter> alert = std::make_shared<FakeAlertPresenter>();
    std::shared_ptr<FakeAccountCoordinator> coordinator = std::make_shared<FakeAccountCoordinator>();
    std::shared_ptr<FakeOAuthAuthorizer> authorizer = std::make_shared<FakeOAuthAuthorizer>();
    std::shared_ptr<FakeOAuthTokenClient> tokenClient = std::make_shared<FakeOAuthTokenClient>();
    std::shared_ptr<FakeSystemLifecycle> lifecycle = std::make_shared<FakeSystemLifecycle>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    // Set to false before model() for a build without direct calendar connections.
    bool withAccounts = true;
    // Replaces the health-reporting source, e.g. by one that reports no health.
    std::shared_ptr<CalendarProviding> otherSource;

    Date now = Date(700'000'000.0);
    Date systemNow = Date(800'000'000.0);

    std::shared_ptr<SettingsStore> settingsStore;
    std::shared_ptr<ExclusionStore> exclusionStore;
    std::shared_ptr<DeliveryStore> deliveryStore;
    std::unique_ptr<AppModel> built;

    AppModel& model()
    {
        if (!built) {
            settingsStore = std::make_shared<SettingsStore>(*defaults, settingsKey);
            exclusionStore = std::make_shared<ExclusionStore>(*defaults, exclusionsKey);
            deliveryStore = std::make_shared<DeliveryStore>(*defaults, deliveryKey);
            AppModel::Services services;
            services.defaults = defaults;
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
            services.workspace = workspace;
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
