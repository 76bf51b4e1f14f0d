#include "alert/QtAlertWindowBackend.h"

#include "alert/FullScreenAlertPanel.h"
#include "alert/FullScreenMeetingAlertView.h"
#include "platform/X11Desktop.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace quorvane {
namespace {

QString screenID(const QScreen* screen, qsizetype index)
{
    return screen->name().isEmpty() ? QString::number(index) : screen->name();
}

// One panel as the controller sees it. The widget outlives this wrapper by a turn of the event
// loop: the controller lets go of a panel from inside the panel's own button handlers.
class QtAlertPanelWindow final : public AlertPanelWindow {
public:
    QtAlertPanelWindow(FullScreenAlertPanel* panel, std::function<Date()> now,
                       std::function<AlertAccessibilitySettings()> settings)
        : m_panel(panel), m_now(std::move(now)), m_settings(std::move(settings))
    {
        m_panel->onEscape = [this] {
            if (onEscape)
                onEscape();
        };
        m_panel->onBecameKey = [this] {
            if (m_panel->allowsKeyboardFocus())
                postFocusedWindowChanged();
        };
        m_panel->hasKeyboard = [this] { return isKeyWindow(); };
        m_panel->onPressed = [this] {
            if (onPressed)
                onPressed();
        };
        m_panel->onDrawn = [this] {
            if (onDrawn)
                onDrawn();
        };
        if (X11Desktop::isAvailable())
            m_panel->keysDown = [] { return X11Desktop::keysDown(); };
    }

    ~QtAlertPanelWindow() override
    {
        m_panel->onEscape = nullptr;
        m_panel->onBecameKey = nullptr;
        m_panel->hasKeyboard = nullptr;
        m_panel->onPressed = nullptr;
        m_panel->onDrawn = nullptr;
        m_panel->keysDown = nullptr;
        m_panel->hide();
        m_panel->deleteLater();
    }

    void setFrame(const QRect& frame) override
    {
        m_frame = frame;
        m_panel->setGeometry(frame);
    }

    void showMeetings(const QList<MeetingOccurrence>& meetings,
                      std::function<void(const FullScreenAlertAction&)> onViewAction) override
    {
        m_panel->setView(new FullScreenMeetingAlertView(meetings, std::move(onViewAction), m_now, m_settings, m_panel));
    }

    void orderFrontRegardless() override
    {
        if (!m_panel->isVisible()) {
            const bool x11 = X11Desktop::isAvailable();
            const WId window = m_panel->winId(); // the native window, before it is shown
            // The window manager learns the states only here, before mapping: told afterwards,
            // mutter drops full screen and leaves the window under its top bar.
            if (x11)
                X11Desktop::setAlertWindowStates(window);
            // Where the window system does not place windows by position (Wayland), the screen
            // is what decides.
            if (QScreen* screen = QGuiApplication::screenAt(m_frame.center()); screen && m_panel->windowHandle())
                m_panel->windowHandle()->setScreen(screen);
            m_panel->setGeometry(m_frame);
            // Full screen without showFullScreen(), which would also ask for the keyboard.
            m_panel->setWindowState(m_panel->windowState() | Qt::WindowFullScreen);
            m_panel->show();
        }
        m_panel->raise();
    }

    void orderOut() override { m_panel->hide(); }
    bool isVisible() const override { return m_panel->isVisible(); }
    bool isExposed() const override { return m_panel->windowHandle() && m_panel->windowHandle()->isExposed(); }
    bool isDrawn() const override { return m_panel->isDrawn(); }
    bool allowsKeyboardFocus() const override { return m_panel->allowsKeyboardFocus(); }
    void setAllowsKeyboardFocus(bool allows) override { m_panel->setAllowsKeyboardFocus(allows); }

    void makeKeyAndOrderFront() override
    {
        if (!m_panel->isVisible())
            orderFrontRegardless();
        m_panel->raise();
        // On X11 the request names a pager as its source and carries the server's time, which
        // focus-stealing prevention lets through where Qt's own request is refused.
        if (X11Desktop::isAvailable())
            X11Desktop::activateWindow(m_panel->winId());
        else
            m_panel->activateWindow();
    }

    bool isKeyWindow() const override
    {
        // Qt calls the window active also when the window manager kept the keyboard elsewhere;
        // the X server knows where keys go.
        // Under another program's grab the keys go to that program, whatever has the focus.
        if (X11Desktop::isAvailable())
            return m_panel->isVisible() && X11Desktop::hasInputFocus(m_panel->winId()) && !isInputGrabbedElsewhere();
        return m_panel->isActiveWindow();
    }

    bool isInputGrabbedElsewhere() const override
    {
        // A menu of the alert's own holds the grab while it is open: the keys are the alert's.
        return X11Desktop::isAvailable() && !QApplication::activePopupWidget() && X11Desktop::isInputGrabbedElsewhere();
    }

    void holdKeys(std::chrono::milliseconds duration) override { m_panel->holdKeys(duration); }

    void postFocusedWindowChanged() override
    {
        QAccessibleEvent event(m_panel, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }

    std::optional<AlertControl> userChosenControl() const override
    {
        return m_panel->view() ? m_panel->view()->userChosenControl() : std::nullopt;
    }

    void restoreUserChosenControl(const AlertControl& control) override
    {
        if (m_panel->view())
            m_panel->view()->focusControl(control);
    }

private:
    FullScreenAlertPanel* m_panel;
    std::function<Date()> m_now;
    std::function<AlertAccessibilitySettings()> m_settings;
    QRect m_frame;
};

} // namespace

QtAlertWindowBackend::QtAlertWindowBackend(std::function<Date()> now,
                                           std::function<AlertAccessibilitySettings()> settings, QObject* parent)
    : QObject(parent), m_now(std::move(now)), m_settings(std::move(settings))
{
    m_applicationActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        const bool active = state == Qt::ApplicationActive;
        if (active == m_applicationActive)
            return;
        m_applicationActive = active;
        const auto& listener = active ? onApplicationDidBecomeActive : onApplicationDidResignActive;
        if (listener)
            listener();
    });
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watchScreen(screen);
        screensChanged();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &QtAlertWindowBackend::screensChanged);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &QtAlertWindowBackend::screensChanged);
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
}

void QtAlertWindowBackend::watchScreen(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, this, &QtAlertWindowBackend::screensChanged);
}

void QtAlertWindowBackend::screensChanged()
{
    if (onScreensChanged)
        onScreensChanged();
}

QList<AlertScreenDescriptor> QtAlertWindowBackend::screens() const
{
    QList<AlertScreenDescriptor> descriptors;
    const auto all = QGuiApplication::screens();
    for (qsizetype i = 0; i < all.size(); ++i)
        descriptors.append({screenID(all[i], i), all[i]->geometry()});
    return descriptors;
}

std::optional<QString> QtAlertWindowBackend::mainScreenID() const
{
    // Qt knows only this program's windows; the screen the user works on is the one holding the
    // window manager's active window, else the one under the pointer, else the primary one.
    const auto all = QGuiApplication::screens();
    const auto idOf = [&](const QScreen* screen) -> std::optional<QString> {
        const auto index = all.indexOf(const_cast<QScreen*>(screen));
        return index < 0 ? std::nullopt : std::optional<QString>(screenID(screen, index));
    };
    if (const auto active = X11Desktop::activeWindow(); active && active->frame) {
        const QPoint centre = active->frame->center();
        for (const QScreen* screen : all) {
            const QRect native(screen->geometry().topLeft(), screen->geometry().size() * screen->devicePixelRatio());
            if (native.contains(centre))
                return idOf(screen);
        }
    }
    if (const QScreen* pointer = QGuiApplication::screenAt(QCursor::pos()))
        return idOf(pointer);
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        return idOf(primary);
    return std::nullopt;
}

std::unique_ptr<AlertPanelWindow>
QtAlertWindowBackend::makePanel(const AlertScreenDescriptor& screen, const QList<MeetingOccurrence>& meetings,
                                std::function<void(const FullScreenAlertAction&)> onViewAction)
{
    // Translucency shows only where a compositing manager runs. Without one a translucent window
    // is drawn over black, and the X server keeps a copy of the full-screen window besides, which
    // it allocates and fills before the first frame (about 10 ms): there the panel is opaque and
    // draws the black itself.
    const bool composited = !X11Desktop::isAvailable() || X11Desktop::hasCompositingManager();
    auto* panel = new FullScreenAlertPanel(composited ? FullScreenAlertPanel::Backdrop::translucent
                                                      : FullScreenAlertPanel::Backdrop::opaque);
    panel->setGeometry(screen.frame);
    auto window = std::make_unique<QtAlertPanelWindow>(panel, m_now, m_settings);
    window->showMeetings(meetings, std::move(onViewAction));
    m_current = panel;
    return window;
}

FullScreenAlertPanel* QtAlertWindowBackend::currentPanel() const
{
    return m_current;
}

bool QtAlertWindowBackend::isApplicationActive() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

std::optional<AlertRunningApplication> QtAlertWindowBackend::frontmostApplication() const
{
    const auto active = X11Desktop::activeWindow();
    if (!active)
        return std::nullopt;
    return AlertRunningApplication{active->processIdentifier.value_or(0), active->window};
}

void QtAlertWindowBackend::activate(const AlertRunningApplication& application)
{
    X11Desktop::activateWindow(application.window);
}

qint64 QtAlertWindowBackend::processIdentifier() const
{
    return QCoreApplication::applicationPid();
}

void QtAlertWindowBackend::announce(const QString& text)
{
    if (m_current && m_current->view())
        m_current->view()->announce(text);
}

void QtAlertWindowBackend::showFailure(const QString& text)
{
    if (m_current && m_current->view())
        m_current->view()->showFailure(text);
}

} // namespace quorvane
