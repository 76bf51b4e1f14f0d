/*
 * Turns the General page's edits into calls on the settings model and keeps the reason the latest
 * change was refused. Both setters do nothing until the model has read the stored settings. Each
 * accepted edit goes through `save`, which clears the shown refusal, gives the change a number and
 * runs the model's update detached; when the update finishes, its refusal is kept only if no later
 * change has started. Each model change drops a kept refusal that the model no longer reports, and
 * the launch-at-login answers come straight from that controller's state.
 */
#include "windows/GeneralSettingsController.h"

#include "windows/SettingsWindowModel.h"
#include "windows/WindowTasks.h"

#include <QCoreApplication>

#include <cmath>

namespace quorvane {

GeneralSettingsController::GeneralSettingsController(SettingsWindowModel& model,
                                                     LaunchAtLoginControlling& launchAtLogin)
    : m_model(model), m_launchAtLogin(launchAtLogin)
{
    connect(&m_model, &SettingsWindowModel::changed, this, &GeneralSettingsController::forgetRefusalTakenBack);
}

bool GeneralSettingsController::waitsForStoredSettings() const
{
    return !m_model.areSettingsRead();
}

int GeneralSettingsController::leadTimeMinutes() const
{
    // The stored lead time is divided by 60 and truncated toward zero, so 150 gives 2.5, shown as
    // 2.
    return static_cast<int>(std::trunc(m_model.settings().alertLeadTime() / 60.0));
}

void GeneralSettingsController::setLeadTimeMinutes(int minutes)
{
    if (waitsForStoredSettings())
        return;
    save(m_model.updateSettings(static_cast<double>(minutes), std::nullopt, std::nullopt));
}

QString GeneralSettingsController::leadTimeLabel(int minutes)
{
    if (minutes == 0)
        return QCoreApplication::translate("GeneralSettings", "At start time");
    if (minutes == 1)
        return QCoreApplication::translate("GeneralSettings", "1 minute before");
    return QCoreApplication::translate("GeneralSettings", "%1 minutes before").arg(QString::number(minutes));
}

EligibilityMode GeneralSettingsController::eligibilityMode() const
{
    return m_model.settings().eligibilityMode;
}

void GeneralSettingsController::setEligibilityMode(EligibilityMode mode)
{
    if (waitsForStoredSettings())
        return;
    save(m_model.updateSettings(std::nullopt, mode, std::nullopt));
}

QString GeneralSettingsController::eligibilityTitle(EligibilityMode mode)
{
    switch (mode) {
    case EligibilityMode::allTimedEvents:
        return QCoreApplication::translate("GeneralSettings", "All timed events");
    case EligibilityMode::meetingLike:
        break;
    }
    // `meetingLike`, and any value outside the two named cases, falls through to this title.
    return QCoreApplication::translate("GeneralSettings", "Meeting-like only");
}

bool GeneralSettingsController::launchAtLoginSwitchEnabled() const
{
    return m_launchAtLogin.state() != LaunchAtLoginControlling::State::unavailable;
}

bool GeneralSettingsController::showsApprovalRow() const
{
    return m_launchAtLogin.state() == LaunchAtLoginControlling::State::requiresApproval;
}

bool GeneralSettingsController::showsUnavailableRow() const
{
    return m_launchAtLogin.state() == LaunchAtLoginControlling::State::unavailable;
}

void GeneralSettingsController::save(QCoro::Task<std::optional<QString>> update)
{
    // A new change answers the line of the last one; a refusal says so again at once.
    setRefusal(std::nullopt);
    // The number is taken before the update runs. After two quick saves numbered 1 and 2, the
    // first one finishes while `m_changes` is already 2, so its outcome is dropped.
    runDetached(awaitOutcome(this, ++m_changes, std::move(update)));
}

QCoro::Task<void> GeneralSettingsController::awaitOutcome(QPointer<GeneralSettingsController> controller,
                                                          quint64 change, QCoro::Task<std::optional<QString>> update)
{
    std::optional<QString> refusal = co_await std::move(update);
    // The QPointer is null if the controller was destroyed during the wait, and then nothing is
    // touched.
    if (controller && change == controller->m_changes)
        controller->setRefusal(std::move(refusal));
}

void GeneralSettingsController::setRefusal(std::optional<QString> refusal)
{
    // An unchanged refusal emits nothing, so the page does not redraw for it.
    if (refusal == m_refusal)
        return;
    m_refusal = std::move(refusal);
    Q_EMIT refusalChanged();
}

void GeneralSettingsController::forgetRefusalTakenBack()
{
    // The model no longer says it, nor stands by it behind a later line: what stood in the way
    // has passed.
    if (m_refusal && m_model.lastError() != m_refusal && m_model.standingStoredDataFaultLine() != m_refusal)
        setRefusal(std::nullopt);
}

void GeneralSettingsController::showTestAlert()
{
    // Whether it showed is the model's business: a real alert on screen takes precedence.
    static_cast<void>(m_model.showTestAlert());
}

} // namespace quorvane
