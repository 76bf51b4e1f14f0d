#pragma once

#include "alert/AlertWindowBackend.h"
#include "alert/FullScreenAlertViewModel.h"
#include "records/Date.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QScreen;

namespace quorvane {

class FullScreenAlertPanel;

// The alert's windows on the desktop through Qt, with the X11 window manager where there is one.
// Screens are named by their output; one without a name by its place in the screen list.
class QtAlertWindowBackend final : public QObject, public AlertWindowBackend {
    Q_OBJECT
public:
    // `now` is the clock the view's countdown reads; `settings` the accessibility settings it
    // follows.
    QtAlertWindowBackend(std::function<Date()> now, std::function<AlertAccessibilitySettings()> settings,
                         QObject* parent = nullptr);

    QList<AlertScreenDescriptor> screens() const override;
    std::optional<QString> mainScreenID() const override;
    std::unique_ptr<AlertPanelWindow>
    makePanel(const AlertScreenDescriptor& screen, const QList<MeetingOccurrence>& meetings,
              std::function<void(const FullScreenAlertAction&)> onViewAction) override;
    bool isApplicationActive() const override;
    void activateApplication() override {}
    std::optional<AlertRunningApplication> frontmostApplication() const override;
    void activate(const AlertRunningApplication& application) override;
    qint64 processIdentifier() const override;
    void announce(const QString& text) override;
    void showFailure(const QString& text) override;

    // The panel on screen, for tests and the benchmark.
    FullScreenAlertPanel* currentPanel() const;

private:
    void watchScreen(QScreen* screen);
    void screensChanged();

    std::function<Date()> m_now;
    std::function<AlertAccessibilitySettings()> m_settings;
    QPointer<FullScreenAlertPanel> m_current;
    bool m_applicationActive = false;
};

} // namespace quorvane
