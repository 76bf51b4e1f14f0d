#pragma once

#include "platform/AlertPresentationSessionMonitoring.h"

#include <QDBusConnection>

#include <memory>

namespace quorvane {

class DesktopSessionObserver;

// Keeps the three facts behind alert availability and tells its listener when their conjunction
// changes. The desktop's notices reach it through observe(); tests call the handlers directly.
class WorkspaceAlertPresentationSessionMonitor final : public AlertPresentationSessionMonitoring {
public:
    explicit WorkspaceAlertPresentationSessionMonitor(bool isSessionActive = true, bool isSystemAwake = true,
                                                      bool areScreensAwake = true);
    ~WorkspaceAlertPresentationSessionMonitor() override;

    WorkspaceAlertPresentationSessionMonitor(const WorkspaceAlertPresentationSessionMonitor&) = delete;
    WorkspaceAlertPresentationSessionMonitor& operator=(const WorkspaceAlertPresentationSessionMonitor&) = delete;

    // Follows logind on `systemBus` (sleep, and whether this program's session is the active one)
    // and the screensaver on `sessionBus` (screens blanked or locked). Without logind the session
    // stays active and awake, so that alerts are never withheld for good.
    void observe(const QDBusConnection& systemBus, const QDBusConnection& sessionBus);

    bool isPresentationAvailable() const override { return m_isSessionActive && m_isSystemAwake && m_areScreensAwake; }
    void setOnPresentationAvailabilityChange(AvailabilityHandler handler) override { m_listener = std::move(handler); }

    bool isSessionActive() const { return m_isSessionActive; }
    bool isSystemAwake() const { return m_isSystemAwake; }
    bool areScreensAwake() const { return m_areScreensAwake; }

    void sessionDidResignActive() { set(m_isSessionActive, false); }
    void sessionDidBecomeActive() { set(m_isSessionActive, true); }
    void systemWillSleep() { set(m_isSystemAwake, false); }
    void systemDidWake() { set(m_isSystemAwake, true); }
    // A locked screen counts as asleep too: a locker covers the alert, which would then go unseen.
    void screensDidSleep() { set(m_areScreensAwake, false); }
    void screensDidWake() { set(m_areScreensAwake, true); }

private:
    void set(bool& flag, bool value);

    bool m_isSessionActive;
    bool m_isSystemAwake;
    bool m_areScreensAwake;
    AvailabilityHandler m_listener;
    std::unique_ptr<DesktopSessionObserver> m_observer;
};

} // namespace quorvane
