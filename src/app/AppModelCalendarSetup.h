/*
 * Declares the adapter that lets setup views work against CalendarSetupModel while AppModel does
 * the work. Views call the overrides below and listen to the interface's signals. The constructor
 * ties those signals to the model's, so the model must exist before the adapter and outlive it.
 */
#pragma once

#include "windows/CalendarSetupModel.h"

#include <QPointer>

namespace quorvane {

class AppModel;

// The application model as the onboarding window, the Calendars page, the accounts view and the
// sign-in sheet see it: each read and call goes straight to the model, and the model's change
// announcements are passed on.
class AppModelCalendarSetup final : public CalendarSetupModel {
    Q_OBJECT
public:
    // Takes the model by reference without owning it; the parent only decides Qt ownership of the
    // adapter.
    explicit AppModelCalendarSetup(AppModel& model, QObject* parent = nullptr);

    CalendarAuthorizationState authorizationState() const override;
    QList<RemoteCalendarAccountMetadata> remoteAccounts() const override;
    QSet<QUuid> usableRemoteAccountIDs() const override;
    std::optional<RemoteCalendarProviderKind> isConnectingRemoteProvider() const override;
    bool isMutatingRemoteAccounts() const override;
    std::optional<QString> lastError() const override;
    bool isLastErrorToldWhereAsked() const override;
    void tellLastErrorWhereAsked(const QString& text) override;
    // This is the only member whose answer does not come from the model.
    QVariantMap informationDictionary() const override;
    QCoro::Task<std::optional<QString>> oauthClientID(RemoteCalendarProviderKind provider) override;
    QCoro::Task<bool> connectRemoteProvider(RemoteCalendarProviderKind provider, QString clientID,
                                            CancellationToken cancellation) override;
    QCoro::Task<void> removeRemoteAccount(QUuid id) override;
    QCoro::Task<void> requestCalendarAccess() override;
    QCoro::Task<void> openCalendarPrivacySettings() override;
    // Like openCalendarPrivacySettings, this is implemented by returning the model's task directly
    // rather than awaiting it.
    QCoro::Task<bool> openWebAddress(QUrl address) override;

    bool hasUsableCalendarSource() const override;
    QList<CalendarGroup> calendarGroups() const override;
    bool hasCompletedOnboarding() const override;
    std::optional<bool> onboardingCompletion() const override;
    std::optional<QList<CalendarSelectionRecord>> savedCalendarSelection() const override;
    bool isSavedCalendarSelectionKnown() const override;
    bool isCalendarListRead() const override;
    bool readSavedCalendarSelectionAgain() override;
    QList<CalendarSourceHealthIssue> calendarSourceHealthIssues() const override;
    QList<CalendarReconciliationIssue> calendarReconciliationIssues() const override;
    QList<CalendarReconciliationIssue> calendarSelectionIssues() const override;
    QList<CalendarReconciliationIssue> persistenceReconciliationIssues() const override;
    // Answers true for every identifier while no explicit calendar selection is saved.
    bool isCalendarEnabled(const QString& calendarIdentifier) const override;
    QCoro::Task<void> reload() override;
    QCoro::Task<void> refresh() override;
    QCoro::Task<bool> completeOnboarding(QSet<QString> selectedCalendarIdentifiers) override;
    QCoro::Task<void> setCalendar(QString calendarIdentifier, bool enabled) override;
    QCoro::Task<bool> discardIncompatibleCalendarData() override;
    void dismissLastError() override;
    // Implemented by the model's openCalendarApplication.
    QCoro::Task<bool> openCalendarApp() override;

private:
    // A reference cannot be null or reseated. Nothing here tracks the model's destruction, which
    // is why the model's lifetime must cover the adapter's.
    AppModel& m_model;
};

} // namespace quorvane
