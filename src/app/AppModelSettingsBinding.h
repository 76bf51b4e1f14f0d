/*
 * Declares the two adapters the settings window is given: one over the application model and its
 * stores, one over the launch-at-login controller. Both are final Q_OBJECT subclasses of
 * window-side interfaces and hold their sources by reference, so those sources must outlive them;
 * only the stores are shared.
 */
#pragma once

#include "windows/LaunchAtLoginControlling.h"
#include "windows/SettingsWindowModel.h"

#include <memory>

namespace quorvane {

class AppModel;
class ExclusionStore;
class LaunchAtLoginController;
class SettingsStore;

// The application model as the settings window sees it: its stores' current records, its
// recovery and settings operations, and its change announcements.
class AppModelSettingsBinding final : public SettingsWindowModel {
    Q_OBJECT
public:
    // The preferences file path is only stored and handed back; parent follows Qt's object
    // ownership.
    AppModelSettingsBinding(AppModel& model, std::shared_ptr<SettingsStore> settingsStore,
                            std::shared_ptr<ExclusionStore> exclusionStore, QString preferencesFilePath,
                            QObject* parent = nullptr);

    QList<PersistenceIssue> unreadableStoredDataComponents() const override;
    std::optional<QString> lastError() const override;
    std::optional<QString> standingStoredDataFaultLine() const override;
    NotifierSettings settings() const override;
    QList<ExclusionRecord> exclusionRecords() const override;
    bool areSettingsRead() const override;
    bool areExclusionsRead() const override;
    // Returns a copy of the path given at construction.
    QString preferencesFilePath() const override { return m_preferencesFilePath; }

    QCoro::Task<void> refresh() override;
    QCoro::Task<void> resetUnreadableStoredData(PersistenceComponent component) override;
    QCoro::Task<std::optional<QString>>
    updateSettings(std::optional<double> alertLeadTimeMinutes, std::optional<EligibilityMode> eligibilityMode,
                   std::optional<std::optional<QList<CalendarSelectionRecord>>> selectedCalendars) override;
    QCoro::Task<void> removeExclusion(ExclusionRecord record) override;
    bool showTestAlert() override;

private:
    // Not owned: every model call goes through this reference.
    AppModel& m_model;
    // Read directly for current records and read state, without going through the model.
    std::shared_ptr<SettingsStore> m_settingsStore;
    std::shared_ptr<ExclusionStore> m_exclusionStore;
    QString m_preferencesFilePath;
};

// The launch-at-login controller as the General page sees it.
class LaunchAtLoginBinding final : public LaunchAtLoginControlling {
    Q_OBJECT
public:
    explicit LaunchAtLoginBinding(LaunchAtLoginController& controller, QObject* parent = nullptr);

    State state() const override;
    std::optional<QString> errorMessage() const override;
    void refresh() override;
    void setEnabled(bool enabled) override;

private:
    // Not owned; the controller must outlive this binding.
    LaunchAtLoginController& m_controller;
};

} // namespace quorvane
