#pragma once

#include "windows/LaunchAtLoginControlling.h"
#include "windows/SettingsWindowModel.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvane::testing {

// The model the settings pages see, answering at once and recording every call. Writes act
// like the real model: a settings update stores the clamped lead time, a failing one leaves the
// record and sets the error line; each write announces a change.
class FakeSettingsWindowModel : public SettingsWindowModel {
public:
    struct SettingsUpdate {
        std::optional<double> minutes;
        std::optional<EligibilityMode> mode;
        bool keepsSelection = true;
    };

    QList<PersistenceIssue> unreadableStoredDataComponents() const override { return unreadable; }
    std::optional<QString> lastError() const override { return error; }
    // While busy the stores answer their defaults, as the real ones do.
    NotifierSettings settings() const override { return settingsBusy ? NotifierSettings() : stored; }
    QList<ExclusionRecord> exclusionRecords() const override
    {
        return exclusionsBusy ? QList<ExclusionRecord>() : exclusions;
    }
    bool areSettingsRead() const override { return !settingsBusy; }
    bool areExclusionsRead() const override { return !exclusionsBusy; }
    QString preferencesFilePath() const override
    {
        return QStringLiteral("/home/ada/.config/com.zentrel.Quorvane/preferences.sqlite3");
    }

    QCoro::Task<void> refresh() override
    {
        ++refreshes;
        co_return;
    }
    QCoro::Task<void> resetUnreadableStoredData(PersistenceComponent component) override
    {
        resets.append(component);
        if (failWrites) {
            setError(QStringLiteral("The preferences could not be written."));
            co_return;
        }
        unreadable.removeIf([component](const PersistenceIssue& issue) { return issue.component == component; });
        setError(std::nullopt);
    }
    QCoro::Task<std::optional<QString>>
    updateSettings(std::optional<double> minutes, std::optional<EligibilityMode> mode,
                   std::optional<std::optional<QList<CalendarSelectionRecord>>> selection) override
    {
        updates.append({minutes, mode, !selection.has_value()});
        if (failWrites || refusal) {
            standing = refusal;
            setError(refusal.value_or(QStringLiteral("The settings could not be saved.")));
            co_return std::optional<QString>(error);
        }
        if (minutes)
            stored.setAlertLeadTime(*minutes * 60.0);
        if (mode)
            stored.eligibilityMode = *mode;
        Q_EMIT changed();
        co_return std::nullopt;
    }
    QCoro::Task<void> removeExclusion(ExclusionRecord record) override
    {
        removals.append(record.id);
        if (failWrites) {
            setError(QStringLiteral("The exclusions could not be saved."));
            co_return;
        }
        exclusions.removeIf([&](const ExclusionRecord& stored) { return stored.id == record.id; });
        Q_EMIT changed();
    }
    bool showTestAlert() override
    {
        ++testAlerts;
        return true;
    }

    void setError(std::optional<QString> text)
    {
        error = std::move(text);
        Q_EMIT changed();
    }
    void publish() { Q_EMIT changed(); }
    // The preferences file answers again: the model takes back the line of what it refused.
    void fileAnswers()
    {
        if (error == refusal)
            error.reset();
        refusal.reset();
        standing.reset();
        Q_EMIT changed();
    }
    std::optional<QString> standingStoredDataFaultLine() const override { return standing; }

    QList<PersistenceIssue> unreadable;
    std::optional<QString> error;
    NotifierSettings stored;
    QList<ExclusionRecord> exclusions;
    // Another program held the preferences locked when these were read: what is above stands in.
    bool settingsBusy = false;
    bool exclusionsBusy = false;
    bool failWrites = false;
    // The preferences file refuses settings saves for now, for this reason (another program holds
    // it, the disk is full); the model's error line says it.
    std::optional<QString> refusal;
    // The refusal the model stands by while what refused it lasts, also behind a later line.
    std::optional<QString> standing;

    int refreshes = 0;
    int testAlerts = 0;
    QList<PersistenceComponent> resets;
    QList<SettingsUpdate> updates;
    QList<QUuid> removals;
};

class FakeLaunchAtLogin : public LaunchAtLoginControlling {
public:
    State state() const override { return current; }
    std::optional<QString> errorMessage() const override { return error; }
    void refresh() override
    {
        ++refreshes;
        Q_EMIT changed();
    }
    void setEnabled(bool enabled) override
    {
        switches.append(enabled);
        error = failure;
        if (!failure)
            current = enabled ? State::enabled : State::disabled;
        Q_EMIT changed();
    }
    void set(State state, std::optional<QString> message = std::nullopt)
    {
        current = state;
        error = std::move(message);
        Q_EMIT changed();
    }

    State current = State::disabled;
    std::optional<QString> error;
    std::optional<QString> failure;
    int refreshes = 0;
    QList<bool> switches;
};

} // namespace quorvane::testing
