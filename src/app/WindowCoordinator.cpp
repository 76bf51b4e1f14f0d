#include "app/WindowCoordinator.h"

#include "app/LaunchAtLoginController.h"
#include "app/WindowContentMaking.h"
#include "windows/WindowTeardown.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace quorvane {

namespace {

// A top-level window that hosts one view and tells its owner when it is really closing.
class HostWindow : public QWidget {
public:
    HostWindow(QWidget* content, bool closesWithEscape, std::function<void(QWidget*)> onClose)
        : QWidget(nullptr, Qt::Window), m_closesWithEscape(closesWithEscape), m_onClose(std::move(onClose))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
    }

    // Going from here on, before the toolkit hides the window and deletes its widgets: the sheets
    // given up on the way change the model, and the views in the window must not draw again.
    ~HostWindow() override { WindowTeardown::begin(this); }

protected:
    // Escape reaches the window only when no control in it used the key.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (m_closesWithEscape && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            event->accept();
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent* event) override
    {
        QWidget::closeEvent(event);
        if (event->isAccepted() && m_onClose)
            m_onClose(this);
    }

private:
    bool m_closesWithEscape;
    std::function<void(QWidget*)> m_onClose;
};

void centre(QWidget* window)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    window->move(available.center() - QPoint(window->width() / 2, window->height() / 2));
}

} // namespace

WindowCoordinator::Geometry WindowCoordinator::geometry(Window window)
{
    switch (window) {
    case Window::onboarding:
        return {QCoreApplication::translate("WindowCoordinator", "Welcome to Quorvane"), QSize(720, 640),
                QSize(680, 580)};
    case Window::settings:
        // No smaller than the settings view itself, so its pages are never cut off.
        return {QCoreApplication::translate("WindowCoordinator", "Quorvane Settings"), QSize(720, 560),
                QSize(620, 480)};
    case Window::about:
        return {QCoreApplication::translate("WindowCoordinator", "About Quorvane"), QSize(460, 310), QSize(460, 310)};
    }
    return {};
}

WindowCoordinator::WindowCoordinator(LaunchAtLoginController& launchAtLogin, std::function<bool()> isOnboardingComplete,
                                     std::function<bool()> hasUsableCalendarSource,
                                     std::unique_ptr<WindowContentMaking> content, QObject* parent)
    : QObject(parent), m_launchAtLogin(launchAtLogin), m_isOnboardingComplete(std::move(isOnboardingComplete)),
      m_hasUsableCalendarSource(std::move(hasUsableCalendarSource)), m_content(std::move(content)),
      m_settingsNavigation(SettingsSection::general)
{
}

WindowCoordinator::~WindowCoordinator()
{
    for (QPointer<QWidget>* window : {&m_onboardingWindow, &m_settingsWindow, &m_aboutWindow})
        delete window->data();
}

QPointer<QWidget>& WindowCoordinator::field(Window window)
{
    switch (window) {
    case Window::onboarding:
        return m_onboardingWindow;
    case Window::settings:
        return m_settingsWindow;
    case Window::about:
        break;
    }
    return m_aboutWindow;
}

QWidget* WindowCoordinator::window(Window window) const
{
    return const_cast<WindowCoordinator*>(this)->field(window).data();
}

bool WindowCoordinator::onboardingNeeded() const
{
    return !m_isOnboardingComplete() || !m_hasUsableCalendarSource();
}

void WindowCoordinator::showOnboarding()
{
    bringForward(Window::onboarding);
}

void WindowCoordinator::showOnboardingIfNeeded()
{
    if (onboardingNeeded())
        showOnboarding();
}

void WindowCoordinator::handleReopen()
{
    if (!m_decideOnboarding) {
        showAfterReopen(onboardingNeeded());
        return;
    }
    // Each reopen shows a window at once. While an earlier decision is still awaited, the window
    // that waits for it comes forward again.
    if (m_awaitsReopenDecision) {
        showSettings(SettingsSection::general);
        return;
    }
    m_awaitsReopenDecision = true;
    const auto asking = std::make_shared<bool>(true);
    m_decideOnboarding([self = QPointer<WindowCoordinator>(this), asking](bool needed) {
        if (!self)
            return;
        self->m_awaitsReopenDecision = false;
        // A later answer, once the data reads, only adds the onboarding where it is needed: the
        // settings window is there already, and nothing pops up then for a user who has it.
        if (*asking)
            self->showAfterReopen(needed);
        else if (needed)
            self->showOnboarding();
    });
    *asking = false;
    // What the rule decides from cannot be read yet (another program holds the preferences
    // locked): the settings window opens now and waits for the stored data itself.
    if (m_awaitsReopenDecision)
        showSettings(SettingsSection::general);
}

void WindowCoordinator::showAfterReopen(bool onboardingNeeded)
{
    if (onboardingNeeded)
        showOnboarding();
    else
        showSettings(SettingsSection::general);
}

void WindowCoordinator::showSettings(SettingsSection section)
{
    // The user may have changed the autostart entry elsewhere since the window last looked.
    m_launchAtLogin.refresh();
    m_settingsNavigation.setSelectedSection(section);
    bringForward(Window::settings);
}

void WindowCoordinator::showAbout()
{
    bringForward(Window::about);
}

bool WindowCoordinator::hasVisibleWindow() const
{
    for (const QPointer<QWidget>* window : {&m_onboardingWindow, &m_settingsWindow, &m_aboutWindow})
        if (*window && (*window)->isVisible() && !(*window)->isMinimized())
            return true;
    return false;
}

void WindowCoordinator::activateFromAnotherLaunch()
{
    if (!hasVisibleWindow()) {
        handleReopen();
        return;
    }
    for (const Window window : {Window::about, Window::settings, Window::onboarding})
        if (field(window))
            bringForward(window);
}

QWidget* WindowCoordinator::makeWindow(Window window)
{
    QWidget* content = nullptr;
    switch (window) {
    case Window::onboarding: {
        QPointer<WindowCoordinator> self(this);
        content = m_content->makeOnboarding([self] {
            if (self && self->m_onboardingWindow)
                self->m_onboardingWindow->close();
        });
        break;
    }
    case Window::settings:
        content = m_content->makeSettings(m_settingsNavigation);
        break;
    case Window::about:
        content = m_content->makeAbout();
        break;
    }
    const Geometry shape = geometry(window);
    // Escape closes the settings and About windows, as the desktop's own do; the onboarding keeps
    // the user's progress until they finish or close it on purpose.
    auto* host =
        new HostWindow(content, window != Window::onboarding, [this](QWidget* closing) { windowWillClose(closing); });
    host->setWindowTitle(shape.title);
    host->resize(shape.contentSize);
    host->setMinimumSize(shape.minimumSize);
    centre(host);
    return host;
}

void WindowCoordinator::bringForward(Window window)
{
    QPointer<QWidget>& slot = field(window);
    if (!slot)
        slot = makeWindow(window);
    QWidget* shown = slot.data();
    if (shown->isMinimized())
        shown->setWindowState(shown->windowState() & ~Qt::WindowMinimized);
    shown->show();
    shown->raise();
    shown->activateWindow();
}

void WindowCoordinator::windowWillClose(QWidget* window)
{
    for (QPointer<QWidget>* slot : {&m_onboardingWindow, &m_settingsWindow, &m_aboutWindow}) {
        if (slot->data() == window) {
            slot->clear();
            // Released once the close has finished; the next request makes a new window.
            window->deleteLater();
        }
    }
}

} // namespace quorvane
