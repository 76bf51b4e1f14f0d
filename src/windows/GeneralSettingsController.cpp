#include "windows/GeneralSettingsController.h"

#include "windows/SettingsWindowModel.h"
#include "windows/WindowTasks.h"

#include <QCoreApplication>

#include <cmath>

namespace quorvane {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("GeneralSettings", text);
}

} // namespace

bool GeneralSettingsController::waitsForStoredSettings() const
{
    return !m_model.areSettingsRead();
}

int GeneralSettingsController::leadTimeMinutes() const
{
    return static_cast<int>(std::trunc(m_model.settings().alertLeadTime() / 60.0));
}

void GeneralSettingsController::setLeadTimeMinutes(int minutes)
{
    if (waitsForStoredSettings())
        return;
    runDetached(m_model.updateSettings(static_cast<double>(minutes), std::nullopt, std::nullopt));
}

QString GeneralSettingsController::leadTimeLabel(int minutes)
{
    if (minutes == 0)
        return tr("At start time");
    if (minutes == 1)
        return tr("1 minute before");
    return tr("%1 minutes before").arg(QString::number(minutes));
}

EligibilityMode GeneralSettingsController::eligibilityMode() const
{
    return m_model.settings().eligibilityMode;
}

void GeneralSettingsController::setEligibilityMode(EligibilityMode mode)
{
    if (waitsForStoredSettings())
        return;
    runDetached(m_model.updateSettings(std::nullopt, mode, std::nullopt));
}

QString GeneralSettingsController::eligibilityTitle(EligibilityMode mode)
{
    switch (mode) {
    case EligibilityMode::allTimedEvents:
        return tr("All timed events");
    case EligibilityMode::meetingLike:
        break;
    }
    return tr("Meeting-like only");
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

void GeneralSettingsController::showTestAlert()
{
    // Whether it showed is the model's business: a real alert on screen takes precedence.
    static_cast<void>(m_model.showTestAlert());
}

} // namespace quorvane
