#pragma once

#include "windows/GeneralSettingsController.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;

namespace quorvane {

// The General page: lead time, eligible events, start at login, and the display the alert
// covers with a test alert. It redraws from the stored settings whenever the model or the
// launch-at-login controller announces a change.
class GeneralSettings : public QWidget {
    Q_OBJECT
public:
    GeneralSettings(SettingsWindowModel& model, LaunchAtLoginControlling& launchAtLogin, QWidget* parent = nullptr);

    GeneralSettingsController& controller() { return m_controller; }

private:
    void redraw();

    GeneralSettingsController m_controller;
    // Says that the alert settings wait for the preferences file another program holds locked.
    QLabel* m_waiting = nullptr;
    QSpinBox* m_leadTime = nullptr;
    QComboBox* m_eligibility = nullptr;
    // Why the last change of the lead time or the eligibility was not saved.
    QWidget* m_refusal = nullptr;
    QLabel* m_refusalText = nullptr;
    QCheckBox* m_launchAtLogin = nullptr;
    QLabel* m_unavailable = nullptr;
    QLabel* m_loginError = nullptr;
};

} // namespace quorvane
