#pragma once

#include "alert/AlertWindowBackend.h"

#include <QList>
#include <QStringList>

#include <chrono>
#include <memory>

namespace quorvane::testing {

// A window system in memory: screens the test sets up and panels whose state outlives them, so
// that a test can look at a panel the controller has already thrown away.
class FakeAlertWindowBackend final : public AlertWindowBackend {
public:
    struct PanelState {
        AlertScreenDescriptor screen;
        QList<MeetingOccurrence> meetings;
        QRect frame;
        bool visible = false;
        // The window system put the shown panel on screen (false: still mapping it).
        bool exposed = true;
        bool allowsKeyboardFocus = false;
        bool key = false;
        bool destroyed = false;
        // Requests for the keyboard the panel made, and the key holds it was given (zero: a hold
        // ended).
        int focusRequests = 0;
        QList<std::chrono::milliseconds> keyHolds;
        int focusedWindowPosts = 0;
        // What it shows has been drawn on the screen.
        bool drawn = false;
        // Times the panel was drawn anew with other meetings, and hidden.
        int redraws = 0;
        int hides = 0;
        // The control the user chose within the panel (or restored there); none: the keyboard is
        // where the alert put it.
        std::optional<AlertControl> focusedControl;
        std::function<void(const FullScreenAlertAction&)> onViewAction;
        AlertPanelWindow* window = nullptr;

        // The window system draws what the panel shows.
        void draw()
        {
            drawn = visible;
            if (drawn && window && window->onDrawn)
                window->onDrawn();
        }

        // The user clicks on the panel.
        void press() const
        {
            if (window && window->onPressed)
                window->onPressed();
        }

        // The user presses Escape in the panel.
        void pressEscape() const
        {
            if (window && window->onEscape)
                window->onEscape();
        }
    };

    QList<AlertScreenDescriptor> screenList{{QStringLiteral("DP-1"), QRect(0, 0, 1920, 1080)},
                                            {QStringLiteral("HDMI-1"), QRect(1920, 0, 2560, 1440)}};
    std::optional<QString> mainScreen = QStringLiteral("DP-1");
    bool applicationActive = false;
    // Whether a panel ordered front counts as shown (a window system that refuses it: false).
    bool panelsBecomeVisible = true;
    // Whether a shown panel is on screen at once, or only once the test says so.
    bool panelsExposeAtOnce = true;
    std::optional<AlertRunningApplication> frontmost = AlertRunningApplication{4242, 0x3e00007};
    // The window manager's answer to a panel's request for the keyboard: grant it, or keep it
    // with the window that has it. A refusing manager leaves the toolkit calling the program
    // active all the same when `activeDespiteRefusal` is set.
    bool grantsFocus = true;
    bool activeDespiteRefusal = false;
    // Another program holds the keyboard or the pointer grab: the keys go there.
    bool grabbedElsewhere = false;
    qint64 ownProcess = 1000;

    QList<std::shared_ptr<PanelState>> panels;
    QStringList announcements;
    QStringList failures;
    QList<AlertRunningApplication> activated;
    int applicationActivations = 0;

    std::shared_ptr<PanelState> lastPanel() const { return panels.isEmpty() ? nullptr : panels.last(); }

    QList<AlertScreenDescriptor> screens() const override { return screenList; }
    std::optional<QString> mainScreenID() const override { return mainScreen; }

    std::unique_ptr<AlertPanelWindow> makePanel(const AlertScreenDescriptor& screen,
                                                const QList<MeetingOccurrence>& meetings,
                                                std::function<void(const FullScreenAlertAction&)> onViewAction) override
    {
        auto state = std::make_shared<PanelState>();
        state->screen = screen;
        state->meetings = meetings;
        state->onViewAction = std::move(onViewAction);
        state->exposed = panelsExposeAtOnce;
        panels.append(state);
        auto panel = std::make_unique<Panel>(state, *this);
        state->window = panel.get();
        return panel;
    }

    bool isApplicationActive() const override { return applicationActive; }
    void activateApplication() override { ++applicationActivations; }
    std::optional<AlertRunningApplication> frontmostApplication() const override { return frontmost; }
    void activate(const AlertRunningApplication& application) override { activated.append(application); }
    qint64 processIdentifier() const override { return ownProcess; }
    void announce(const QString& text) override { announcements.append(text); }
    void showFailure(const QString& text) override { failures.append(text); }

private:
    class Panel final : public AlertPanelWindow {
    public:
        Panel(std::shared_ptr<PanelState> state, FakeAlertWindowBackend& backend)
            : m_state(std::move(state)), m_backend(backend)
        {
        }
        ~Panel() override
        {
            m_state->destroyed = true;
            m_state->visible = false;
            m_state->key = false;
            m_state->window = nullptr;
        }
        void setFrame(const QRect& frame) override { m_state->frame = frame; }
        void showMeetings(const QList<MeetingOccurrence>& meetings,
                          std::function<void(const FullScreenAlertAction&)> onViewAction) override
        {
            ++m_state->redraws;
            m_state->drawn = false;
            m_state->meetings = meetings;
            m_state->onViewAction = std::move(onViewAction);
            m_state->focusedControl.reset();
        }
        void orderFrontRegardless() override { m_state->visible = m_backend.panelsBecomeVisible; }
        void orderOut() override
        {
            if (m_state->visible)
                ++m_state->hides;
            m_state->drawn = false;
            m_state->visible = false;
            m_state->key = false;
        }
        bool isVisible() const override { return m_state->visible; }
        bool isExposed() const override { return m_state->visible && m_state->exposed; }
        bool isDrawn() const override { return m_state->drawn; }
        bool allowsKeyboardFocus() const override { return m_state->allowsKeyboardFocus; }
        void setAllowsKeyboardFocus(bool allows) override
        {
            m_state->allowsKeyboardFocus = allows;
            if (!allows)
                m_state->key = false;
        }
        void makeKeyAndOrderFront() override
        {
            ++m_state->focusRequests;
            m_state->visible = m_backend.panelsBecomeVisible;
            m_state->key = m_state->visible && m_state->allowsKeyboardFocus && m_backend.grantsFocus;
            if (m_state->key) {
                m_backend.applicationActive = true;
                m_backend.frontmost = AlertRunningApplication{m_backend.ownProcess, 1};
            } else if (m_backend.activeDespiteRefusal) {
                m_backend.applicationActive = true;
            }
        }
        bool isKeyWindow() const override { return m_state->key && !m_backend.grabbedElsewhere; }
        bool isInputGrabbedElsewhere() const override { return m_backend.grabbedElsewhere; }
        void holdKeys(std::chrono::milliseconds duration) override { m_state->keyHolds.append(duration); }
        void postFocusedWindowChanged() override { ++m_state->focusedWindowPosts; }
        std::optional<AlertControl> userChosenControl() const override { return m_state->focusedControl; }
        void restoreUserChosenControl(const AlertControl& control) override { m_state->focusedControl = control; }

    private:
        std::shared_ptr<PanelState> m_state;
        FakeAlertWindowBackend& m_backend;
    };
};

} // namespace quorvane::testing
