#pragma once

#include "windows/SettingsNavigation.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace quorvane {

class LaunchAtLoginController;
class WindowContentMaking;

// The onboarding, settings and About windows: each made on demand, at most one of each, brought
// forward when asked for again, and released when the user closes it, so the next request makes
// a fresh one. It also decides whether onboarding is needed and what reopening the program
// shows. Main thread only.
class WindowCoordinator : public QObject {
    Q_OBJECT
public:
    enum class Window { onboarding, settings, about };

    struct Geometry {
        QString title;
        QSize contentSize;
        QSize minimumSize;
    };
    static Geometry geometry(Window window);

    // Decides whether onboarding is needed and hands the answer to its argument once, at once or
    // later, when what it decides from has to be read first.
    using OnboardingDecider = std::function<void(std::function<void(bool onboardingNeeded)>)>;

    // `isOnboardingComplete` and `hasUsableCalendarSource` are asked each time a decision is
    // made (the model's onboarding flag and its usable-source state), unless a decider is set.
    WindowCoordinator(LaunchAtLoginController& launchAtLogin, std::function<bool()> isOnboardingComplete,
                      std::function<bool()> hasUsableCalendarSource, std::unique_ptr<WindowContentMaking> content,
                      QObject* parent = nullptr);
    ~WindowCoordinator() override;

    // Reopening decides through `decider` from now on. Until it can answer, reopening shows the
    // settings window, which waits for the stored data itself; an answer that onboarding is
    // needed then brings the onboarding window as well.
    void setOnboardingDecider(OnboardingDecider decider) { m_decideOnboarding = std::move(decider); }

    void showOnboarding();
    void showOnboardingIfNeeded();
    // The onboarding when it is needed, the settings otherwise, and the settings while that cannot
    // be decided yet; each request brings a window forward at once, one decision for all.
    void handleReopen();
    void showSettings(SettingsSection section);
    void showAbout();

    // Another launch asked this instance to come forward: the open windows are raised, and with
    // none visible it does what reopening does.
    void activateFromAnotherLaunch();
    bool hasVisibleWindow() const;

    SettingsNavigation& settingsNavigation() { return m_settingsNavigation; }
    // The open window, if any.
    QWidget* window(Window window) const;

private:
    QPointer<QWidget>& field(Window window);
    void bringForward(Window window);
    QWidget* makeWindow(Window window);
    void windowWillClose(QWidget* window);
    bool onboardingNeeded() const;
    void showAfterReopen(bool onboardingNeeded);

    LaunchAtLoginController& m_launchAtLogin;
    std::function<bool()> m_isOnboardingComplete;
    std::function<bool()> m_hasUsableCalendarSource;
    OnboardingDecider m_decideOnboarding;
    bool m_awaitsReopenDecision = false;
    std::unique_ptr<WindowContentMaking> m_content;
    SettingsNavigation m_settingsNavigation;
    QPointer<QWidget> m_onboardingWindow;
    QPointer<QWidget> m_settingsWindow;
    QPointer<QWidget> m_aboutWindow;
};

} // namespace quorvane
