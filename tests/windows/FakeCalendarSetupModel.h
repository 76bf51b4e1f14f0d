#pragma once

#include "platform/DesktopOpenError.h"
#include "records/AsyncStream.h"
#include "windows/CalendarSetupModel.h"

#include <QCoreApplication>
#include <QStringList>

#include <functional>

namespace quorvane::testing {

// Holds an operation of the fake model until the test lets it go on.
struct OperationGate {
    bool held = false;
    std::vector<AsyncStream<int>::Continuation> waiters;
    void release()
    {
        held = false;
        for (AsyncStream<int>::Continuation& waiter : waiters)
            waiter.yield(1);
        waiters.clear();
        QCoreApplication::processEvents();
    }
};

// The application model as the setup windows see it: plain fields that the tests set, and
// operations that record their calls, wait while `gate` is held and then run the effect the test
// gave them. Setters announce changes as the real model does.
class FakeCalendarSetupModel : public CalendarSetupModel {
public:
    CalendarAuthorizationState state = CalendarAuthorizationState::notDetermined;
    QList<RemoteCalendarAccountMetadata> accounts;
    QSet<QUuid> usableIDs;
    std::optional<RemoteCalendarProviderKind> connecting;
    bool mutating = false;
    std::optional<QString> error;
    QVariantMap info;
    bool usable = false;
    QList<CalendarGroup> groups;
    bool onboardingComplete = false;
    // Another program holds the onboarding flag locked: it reads as not set where a value must be
    // given, and as nothing where the reader can wait.
    bool flagLocked = false;
    std::optional<QList<CalendarSelectionRecord>> savedSelection;
    // Whether the model has read the settings; while it has not (another program held them
    // locked), the saved selection reads as never chosen, as the model's stand-in defaults do.
    bool savedSelectionKnown = true;
    bool calendarListRead = true;
    // Set, a calendar tick is saved (an empty text) or refused for that reason, which the error
    // line says, as the model does; unset, a tick only records its call.
    std::optional<QString> settingsRefusal;
    // Another program holds the settings locked now: reading them again finds them only once it
    // lets go.
    bool settingsLocked = false;
    QList<CalendarSourceHealthIssue> healthIssues;
    QList<CalendarReconciliationIssue> reconciliationIssues;
    QHash<RemoteCalendarProviderKind, QString> savedClientIDs;
    // Another program holds the saved client ids locked, not read yet.
    bool clientIDsLocked = false;
    bool calendarAppInstalled = true;
    // False: like a desktop without a browser, a web address does not open.
    bool opensWebAddresses = true;
    // Set: the desktop has no online-accounts settings, and the error line says this.
    std::optional<QString> privacySettingsFailure;
    // The error line told where its request was made, while the line says it.
    std::optional<QString> toldWhereAsked;

    OperationGate gate;
    QStringList calls;
    std::function<void()> onRequestAccess, onReload, onDiscardIncompatibleData;
    std::function<void(QUuid)> onRemoveAccount;
    std::function<bool(const QSet<QString>&)> onCompleteOnboarding = [](const QSet<QString>&) { return true; };
    std::function<bool(RemoteCalendarProviderKind, const QString&, const CancellationToken&)> onConnect =
        [](RemoteCalendarProviderKind, const QString&, const CancellationToken&) { return true; };
    QList<QSet<QString>> completedSelections;
    QStringList connectedClientIDs;

    void setAuthorizationState(CalendarAuthorizationState value)
    {
        state = value;
        Q_EMIT authorizationStateChanged();
        Q_EMIT changed();
    }
    void setUsable(bool value)
    {
        usable = value;
        Q_EMIT hasUsableCalendarSourceChanged();
        Q_EMIT changed();
    }
    void setGroups(QList<CalendarGroup> value)
    {
        groups = std::move(value);
        Q_EMIT changed();
    }

    CalendarAuthorizationState authorizationState() const override { return state; }
    QList<RemoteCalendarAccountMetadata> remoteAccounts() const override { return accounts; }
    QSet<QUuid> usableRemoteAccountIDs() const override { return usableIDs; }
    std::optional<RemoteCalendarProviderKind> isConnectingRemoteProvider() const override { return connecting; }
    bool isMutatingRemoteAccounts() const override { return mutating; }
    std::optional<QString> lastError() const override { return error; }
    bool isLastErrorToldWhereAsked() const override { return toldWhereAsked && toldWhereAsked == error; }
    void tellLastErrorWhereAsked(const QString& text) override
    {
        if (error != text)
            return;
        toldWhereAsked = text;
        Q_EMIT changed();
    }
    QVariantMap informationDictionary() const override { return info; }
    bool hasUsableCalendarSource() const override { return usable; }
    QList<CalendarGroup> calendarGroups() const override { return groups; }
    bool hasCompletedOnboarding() const override { return onboardingComplete && !flagLocked; }
    std::optional<bool> onboardingCompletion() const override
    {
        return flagLocked ? std::nullopt : std::optional<bool>(onboardingComplete);
    }
    std::optional<QList<CalendarSelectionRecord>> savedCalendarSelection() const override
    {
        return savedSelectionKnown ? savedSelection : std::nullopt;
    }
    bool isSavedCalendarSelectionKnown() const override { return savedSelectionKnown; }
    bool isCalendarListRead() const override { return calendarListRead; }
    bool readSavedCalendarSelectionAgain() override
    {
        if (!settingsLocked)
            savedSelectionKnown = true;
        return savedSelectionKnown;
    }
    // The model has read the settings again (its retry after a lock) and says so.
    void readSettingsAgain()
    {
        readSavedCalendarSelectionAgain();
        Q_EMIT changed();
    }
    QList<CalendarSourceHealthIssue> calendarSourceHealthIssues() const override { return healthIssues; }
    QList<CalendarReconciliationIssue> calendarReconciliationIssues() const override { return reconciliationIssues; }
    QList<CalendarReconciliationIssue> calendarSelectionIssues() const override { return filtered(true); }
    QList<CalendarReconciliationIssue> persistenceReconciliationIssues() const override { return filtered(false); }
    bool isCalendarEnabled(const QString& identifier) const override
    {
        // Settings not read answer their defaults: every calendar.
        if (!savedSelectionKnown || !savedSelection)
            return true;
        return std::any_of(savedSelection->begin(), savedSelection->end(), [&](const CalendarSelectionRecord& record) {
            return record.calendarIdentifier == identifier;
        });
    }

    QCoro::Task<std::optional<QString>> oauthClientID(RemoteCalendarProviderKind provider) override
    {
        calls << QStringLiteral("oauthClientID");
        co_await waitForGate();
        if (clientIDsLocked) {
            error = QStringLiteral("Another program is using the preferences file. Try again in a moment.");
            Q_EMIT changed();
            co_return std::nullopt;
        }
        co_return savedClientIDs.value(provider);
    }
    QCoro::Task<bool> connectRemoteProvider(RemoteCalendarProviderKind provider, QString clientID,
                                            CancellationToken cancellation) override
    {
        calls << QStringLiteral("connectRemoteProvider");
        connectedClientIDs << clientID;
        co_await waitForGate();
        co_return onConnect(provider, clientID, cancellation);
    }
    QCoro::Task<void> removeRemoteAccount(QUuid id) override
    {
        calls << QStringLiteral("removeRemoteAccount ") + id.toString(QUuid::WithoutBraces);
        co_await waitForGate();
        if (onRemoveAccount)
            onRemoveAccount(id);
    }
    QCoro::Task<void> requestCalendarAccess() override
    {
        calls << QStringLiteral("requestCalendarAccess");
        co_await waitForGate();
        if (onRequestAccess)
            onRequestAccess();
    }
    QCoro::Task<void> openCalendarPrivacySettings() override
    {
        calls << QStringLiteral("openCalendarPrivacySettings");
        co_await waitForGate();
        if (privacySettingsFailure) {
            error = privacySettingsFailure;
            toldWhereAsked.reset();
            Q_EMIT changed();
        }
    }
    QCoro::Task<bool> openWebAddress(QUrl address) override
    {
        calls << QStringLiteral("openWebAddress %1").arg(address.toString());
        if (opensWebAddresses)
            co_return true;
        error = DesktopOpenError::webAddressNotOpened(address).message();
        Q_EMIT changed();
        co_return false;
    }
    QCoro::Task<void> reload() override
    {
        calls << QStringLiteral("reload");
        co_await waitForGate();
        if (onReload)
            onReload();
    }
    QCoro::Task<void> refresh() override
    {
        calls << QStringLiteral("refresh");
        co_await waitForGate();
    }
    QCoro::Task<bool> completeOnboarding(QSet<QString> selection) override
    {
        calls << QStringLiteral("completeOnboarding");
        completedSelections << selection;
        co_await waitForGate();
        co_return onCompleteOnboarding(selection);
    }
    QCoro::Task<void> setCalendar(QString identifier, bool enabled) override
    {
        calls << QStringLiteral("setCalendar %1 %2")
                     .arg(identifier, enabled ? QStringLiteral("on") : QStringLiteral("off"));
        co_await waitForGate();
        if (!settingsRefusal)
            co_return;
        if (!settingsRefusal->isEmpty()) {
            error = *settingsRefusal;
            Q_EMIT changed();
            co_return;
        }
        // Saved: the file answers, and the line of what it refused before goes.
        QList<CalendarSelectionRecord> selection = savedSelection.value_or(QList<CalendarSelectionRecord>());
        selection.removeIf(
            [&](const CalendarSelectionRecord& record) { return record.calendarIdentifier == identifier; });
        if (enabled)
            selection.append(CalendarSelectionRecord(identifier, std::nullopt));
        savedSelection = selection;
        error.reset();
        Q_EMIT changed();
    }
    QCoro::Task<bool> discardIncompatibleCalendarData() override
    {
        calls << QStringLiteral("discardIncompatibleCalendarData");
        co_await waitForGate();
        if (onDiscardIncompatibleData)
            onDiscardIncompatibleData();
        co_return true;
    }
    void dismissLastError() override
    {
        error.reset();
        Q_EMIT changed();
    }
    QCoro::Task<bool> openCalendarApp() override
    {
        calls << QStringLiteral("openCalendarApp");
        co_return calendarAppInstalled;
    }

private:
    QCoro::Task<void> waitForGate()
    {
        if (gate.held) {
            auto made = AsyncStream<int>::make();
            gate.waiters.push_back(made.second);
            co_await made.first.next();
        }
    }
    QList<CalendarReconciliationIssue> filtered(bool selection) const
    {
        QList<CalendarReconciliationIssue> result;
        for (const CalendarReconciliationIssue& issue : reconciliationIssues) {
            if ((issue.component() == CalendarReconciliationComponent::calendarSelection) == selection)
                result << issue;
        }
        return result;
    }
};

inline CalendarGroup calendarGroup(const QString& source, const QString& title, QStringList calendarIDs)
{
    QList<CalendarDescriptor> calendars;
    for (const QString& id : calendarIDs) {
        CalendarDescriptor descriptor;
        descriptor.identifier = id;
        descriptor.title = id.toUpper();
        calendars << descriptor;
    }
    return CalendarGroup(source, title, CalendarSourceKind::local, calendars);
}

// More calendars than the smallest onboarding window has room for: six on this computer and eight
// in an account.
inline QList<CalendarGroup> fourteenCalendars()
{
    return {calendarGroup(QStringLiteral("local"), QString(),
                          {QStringLiteral("personal"), QStringLiteral("birthdays"), QStringLiteral("holidays"),
                           QStringLiteral("family"), QStringLiteral("gym"), QStringLiteral("book club")}),
            calendarGroup(QStringLiteral("google"), QStringLiteral("ann@example.com"),
                          {QStringLiteral("work"), QStringLiteral("team offsites"), QStringLiteral("on call"),
                           QStringLiteral("releases"), QStringLiteral("interviews"), QStringLiteral("travel"),
                           QStringLiteral("reading group"), QStringLiteral("conference rooms")})};
}

} // namespace quorvane::testing
