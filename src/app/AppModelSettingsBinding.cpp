/*
 * Adapts the application model, its settings and exclusion stores, and the launch-at-login
 * controller to the two interfaces the settings window reads. AppModelSettingsBinding reads
 * records and read state straight from the shared stores, forwards recovery, refresh, settings,
 * exclusion and test-alert calls to AppModel, and relays the model's change signal as its own.
 * LaunchAtLoginBinding forwards to the controller in the same way, turning its two change signals
 * into one and mapping its state onto the interface's enum.
 */
#include "app/AppModelSettingsBinding.h"

#include "app/AppModel.h"
#include "app/LaunchAtLoginController.h"
#include "records/ExclusionStore.h"
#include "records/SettingsStore.h"

namespace quorvane {

// The model is held by reference, so it must outlive the binding; the stores are shared pointers,
// so they stay alive as long as the binding does.
AppModelSettingsBinding::AppModelSettingsBinding(AppModel& model, std::shared_ptr<SettingsStore> settingsStore,
                                                 std::shared_ptr<ExclusionStore> exclusionStore,
                                                 QString preferencesFilePath, QObject* parent)
    : SettingsWindowModel(parent), m_model(model), m_settingsStore(std::move(settingsStore)),
      m_exclusionStore(std::move(exclusionStore)), m_preferencesFilePath(std::move(preferencesFilePath))
{
    // A signal-to-signal connection: each change the model announces is re-emitted as the window
    // model's change.
    connect(&m_model, &AppModel::changed, this, &SettingsWindowModel::changed);
}

QList<PersistenceIssue> AppModelSettingsBinding::unreadableStoredDataComponents() const
{
    return m_model.unreadableStoredDataComponents();
}

std::optional<QString> AppModelSettingsBinding::lastError() const
{
    // A failure told where its request was made (the tray menu, the alert, a sheet) is none of
    // the settings pages'.
    if (m_model.isLastErrorToldWhereAsked())
        return std::nullopt;
    // Otherwise the model's last error, empty or not, is passed on unchanged.
    return m_model.lastError();
}

std::optional<QString> AppModelSettingsBinding::standingStoredDataFaultLine() const
{
    return m_model.standingStoredDataFaultLine();
}

NotifierSettings AppModelSettingsBinding::settings() const
{
    return m_settingsStore->settings();
}

QList<ExclusionRecord> AppModelSettingsBinding::exclusionRecords() const
{
    return m_exclusionStore->records();
}

// A store whose read is still busy reports false here, whatever records it currently holds.
bool AppModelSettingsBinding::areSettingsRead() const
{
    return !m_settingsStore->readState().isBusy();
}

bool AppModelSettingsBinding::areExclusionsRead() const
{
    return !m_exclusionStore->readState().isBusy();
}

// Awaited rather than returned because the model's refresh answers an optional OperationFailure;
// that answer is dropped and only completion reaches the caller.
QCoro::Task<void> AppModelSettingsBinding::refresh()
{
    co_await m_model.refresh();
}

QCoro::Task<void> AppModelSettingsBinding::resetUnreadableStoredData(PersistenceComponent component)
{
    // The task types match, so the model's task is handed back without an extra coroutine frame.
    return m_model.resetUnreadableStoredData(component);
}

QCoro::Task<std::optional<QString>>
AppModelSettingsBinding::updateSettings(std::optional<double> alertLeadTimeMinutes,
                                        std::optional<EligibilityMode> eligibilityMode,
                                        std::optional<std::optional<QList<CalendarSelectionRecord>>> selectedCalendars)
{
    // The model's optional message text is the answer, passed back unchanged; only the calendar
    // list is moved.
    return m_model.updateSettings(alertLeadTimeMinutes, eligibilityMode, std::move(selectedCalendars));
}

QCoro::Task<void> AppModelSettingsBinding::removeExclusion(ExclusionRecord record)
{
    // Only the record's id reaches the model.
    return m_model.removeExclusion(record.id);
}

bool AppModelSettingsBinding::showTestAlert()
{
    return m_model.showTestAlert();
}

LaunchAtLoginBinding::LaunchAtLoginBinding(LaunchAtLoginController& controller, QObject* parent)
    : LaunchAtLoginControlling(parent), m_controller(controller)
{
    // Both controller signals feed the one changed signal, so a listener rereads state and error
    // message together.
    connect(&m_controller, &LaunchAtLoginController::stateChanged, this, &LaunchAtLoginControlling::changed);
    connect(&m_controller, &LaunchAtLoginController::errorMessageChanged, this, &LaunchAtLoginControlling::changed);
}

LaunchAtLoginControlling::State LaunchAtLoginBinding::state() const
{
    // Maps the controller's state case by case; unavailable, and any value outside the listed
    // cases, falls through to State::unavailable.
    switch (m_controller.state()) {
    case LaunchAtLoginController::State::disabled:
        return State::disabled;
    case LaunchAtLoginController::State::enabled:
        return State::enabled;
    case LaunchAtLoginController::State::requiresApproval:
        return State::requiresApproval;
    case LaunchAtLoginController::State::unavailable:
        break;
    }
    return State::unavailable;
}

std::optional<QString> LaunchAtLoginBinding::errorMessage() const
{
    return m_controller.errorMessage();
}

void LaunchAtLoginBinding::refresh()
{
    m_controller.refresh();
}

void LaunchAtLoginBinding::setEnabled(bool enabled)
{
    m_controller.setEnabled(enabled);
}

} // namespace quorvane
