#pragma once

#include "records/NotifierSettings.h"
#include "windows/LaunchAtLoginControlling.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace quorvane {

class SettingsWindowModel;

// What the General page shows and what its controls write. It keeps no copy of the settings:
// every read goes to the stored record, every change to the model's settings update, so after a
// failed save the page shows the stored values again, and says why the change was not saved.
// Main thread only.
class GeneralSettingsController : public QObject {
    Q_OBJECT
public:
    static constexpr int maximumLeadTimeMinutes = 120;

    GeneralSettingsController(SettingsWindowModel& model, LaunchAtLoginControlling& launchAtLogin);

    // The settings could not be read yet (another program holds the preferences locked): the
    // lead time and the eligibility are not shown and cannot be changed until they are.
    bool waitsForStoredSettings() const;
    // The stored lead time in whole minutes, truncated (90 s reads as 1).
    int leadTimeMinutes() const;
    // Starts the settings update for `minutes`; the eligibility and the selection stay.
    void setLeadTimeMinutes(int minutes);
    bool canDecreaseLeadTime() const { return leadTimeMinutes() > 0; }
    bool canIncreaseLeadTime() const { return leadTimeMinutes() < maximumLeadTimeMinutes; }
    // "At start time", "1 minute before", "N minutes before".
    static QString leadTimeLabel(int minutes);

    EligibilityMode eligibilityMode() const;
    void setEligibilityMode(EligibilityMode mode);
    // "All timed events", "Meeting-like only".
    static QString eligibilityTitle(EligibilityMode mode);

    // The Startup section.
    bool launchAtLoginOn() const { return m_launchAtLogin.isEnabled(); }
    bool launchAtLoginSwitchEnabled() const;
    void setLaunchAtLogin(bool on) { m_launchAtLogin.setEnabled(on); }
    bool showsApprovalRow() const;
    bool showsUnavailableRow() const;
    std::optional<QString> launchAtLoginError() const { return m_launchAtLogin.errorMessage(); }

    void showTestAlert();

    // Why the page's last change of the lead time or the eligibility was not saved, in the model's
    // words. It goes once a later change is saved, or once the model takes its error line back
    // (what refused it has passed: the file takes writes again).
    std::optional<QString> refusal() const { return m_refusal; }

Q_SIGNALS:
    void refusalChanged();

private:
    void save(QCoro::Task<std::optional<QString>> update);
    static QCoro::Task<void> awaitOutcome(QPointer<GeneralSettingsController> controller, quint64 change,
                                          QCoro::Task<std::optional<QString>> update);
    void setRefusal(std::optional<QString> refusal);
    void forgetRefusalTakenBack();

    SettingsWindowModel& m_model;
    LaunchAtLoginControlling& m_launchAtLogin;
    std::optional<QString> m_refusal;
    // Counts the changes: only the outcome of the latest one is shown.
    quint64 m_changes = 0;
};

} // namespace quorvane
