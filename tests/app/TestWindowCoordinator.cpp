/*
 * Tests WindowCoordinator, which creates, raises and releases the onboarding, settings and About
 * windows. The fixture builds the coordinator from four parts: a launch-at-login controller over a
 * counting login item, two lambdas that read the fixture's onboarded and usable-source flags at
 * each call, and a FakeContent factory. FakeContent counts what it builds and keeps what it was
 * handed. Tests drive the coordinator through its show, reopen and activation calls and close
 * windows directly. They then call settle so Qt's deferred deletions run before checking the
 * window count again. Because the flags are read when needed, tests flip them between calls to
 * steer which window a reopen picks.
 */
#include "app/LaunchAtLoginController.h"
#include "app/WindowContentMaking.h"
#include "app/WindowCoordinator.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvane;
using Window = WindowCoordinator::Window;

namespace {

// Always reports enabled and counts each status read, so tests can see when showing the settings
// refreshes the launch-at-login state.
class CountingLoginItem : public LoginItemRegistering {
public:
    Status status() const override
    {
        ++reads;
        return Status::enabled;
    }
    void registerItem() override {}
    void unregisterItem() override {}
    // mutable because status() is const yet must count.
    mutable int reads = 0;
};

// Empty views that remember what they were given.
class FakeContent : public WindowContentMaking {
public:
    // Keeps the finish callback so a test can call it exactly as the onboarding view's own finish
    // would.
    QWidget* makeOnboarding(std::function<void()> onFinish) override
    {
        ++made;
        finishOnboarding = std::move(onFinish);
        return new QLabel(QStringLiteral("onboarding"));
    }
    QWidget* makeSettings(SettingsNavigation& navigation) override
    {
        ++made;
        // Records the section selected at the moment of building, which shows whether the
        // coordinator sets the section before or after making the view.
        sectionWhenMade = navigation.selectedSection();
        return new QLabel(QStringLiteral("settings"));
    }
    QWidget* makeAbout() override
    {
        ++made;
        return new QLabel(QStringLiteral("about"));
    }

    // One counter for all three kinds, so tests compare running totals such as 1 + 3 * 2.
    int made = 0;
    std::function<void()> finishOnboarding;
    std::optional<SettingsSection> sectionWhenMade;
};

class Coordinated : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto content = std::make_unique<FakeContent>();
        // The raw pointer is kept before ownership moves into the coordinator; tests read the
        // fake's counters through it afterwards.
        m_content = content.get();
        m_coordinator = std::make_unique<WindowCoordinator>(
            m_launchAtLogin, [this] { return m_onboarded; }, [this] { return m_usableSource; }, std::move(content));
    }

    // Runs the deferred deletions of closed windows.
    static void settle()
    {
        // Runs the pending deleteLater deletions, so a closed window is really gone before the
        // next check or show.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // Members initialise in declaration order, so the login item must stay above m_launchAtLogin,
    // which is built from it.
    std::shared_ptr<CountingLoginItem> m_loginItem = std::make_shared<CountingLoginItem>();
    LaunchAtLoginController m_launchAtLogin{m_loginItem};
    bool m_onboarded = true;
    bool m_usableSource = true;
    FakeContent* m_content = nullptr;
    // Declared last, so it is destroyed first, before the launch-at-login controller and flags it
    // was given.
    std::unique_ptr<WindowCoordinator> m_coordinator;
};

} // namespace

TEST_F(Coordinated, EachWindowHasItsTitleAndSizes)
{
    struct Case {
        Window window;
        // A pointer to member lets one loop call either parameterless show method.
        void (WindowCoordinator::*show)();
        const char* title;
        QSize size;
        QSize minimum;
    };
    const Case cases[] = {
        {Window::onboarding, &WindowCoordinator::showOnboarding, "Welcome to Quorvane", {720, 640}, {680, 580}},
        {Window::about, &WindowCoordinator::showAbout, "About Quorvane", {460, 310}, {460, 310}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.title);
        (m_coordinator.get()->*row.show)();
        QWidget* window = m_coordinator->window(row.window);
        ASSERT_TRUE(window);
        EXPECT_EQ(window->windowTitle(), QString::fromUtf8(row.title));
        EXPECT_EQ(window->size(), row.size);
        EXPECT_EQ(window->minimumSize(), row.minimum);
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->isWindow());
    }
    // Settings stay outside the table because showSettings takes a section and does not fit the
    // void() member-pointer type.
    m_coordinator->showSettings(SettingsSection::general);
    QWidget* settings = m_coordinator->window(Window::settings);
    EXPECT_EQ(settings->windowTitle(), QStringLiteral("Quorvane Settings"));
    EXPECT_EQ(settings->size(), QSize(720, 560));
    EXPECT_EQ(settings->minimumSize(), QSize(620, 480));
}

TEST_F(Coordinated, SettingsAreMadeOnceSwitchSectionAndRefreshLaunchAtLoginFirst)
{
    m_coordinator->showSettings(SettingsSection::calendars);
    QWidget* first = m_coordinator->window(Window::settings);
    EXPECT_EQ(m_content->sectionWhenMade, SettingsSection::calendars);
    // The first show reads the login item once, and the controller then reports the enabled state
    // it found.
    EXPECT_EQ(m_loginItem->reads, 1);
    EXPECT_EQ(m_launchAtLogin.state(), LaunchAtLoginController::State::enabled);

    m_coordinator->showSettings(SettingsSection::general);
    EXPECT_EQ(m_coordinator->window(Window::settings), first) << "one window, brought forward";
    EXPECT_EQ(m_coordinator->settingsNavigation().selectedSection(), SettingsSection::general);
    // Still one build: the second show reuses and raises the existing window, only switching its
    // section.
    EXPECT_EQ(m_content->made, 1);
    // The login item is read again even though no new view was made, so every showSettings
    // refreshes the state.
    EXPECT_EQ(m_loginItem->reads, 2);

    QPointer<QWidget> closed = first;
    first->close();
    // Closing clears the coordinator's slot at once, before the deferred deletion has run.
    EXPECT_EQ(m_coordinator->window(Window::settings), nullptr);
    settle();
    EXPECT_TRUE(closed.isNull()) << "a closed window is released";
    m_coordinator->showSettings(SettingsSection::exclusions);
    EXPECT_NE(m_coordinator->window(Window::settings), nullptr);
    // After release, the next show builds a fresh view, and it is made with the newly asked-for
    // section.
    EXPECT_EQ(m_content->made, 2);
    EXPECT_EQ(m_content->sectionWhenMade, SettingsSection::exclusions);
}

TEST_F(Coordinated, FinishingOnboardingClosesItsWindowAndAMinimisedWindowIsRestored)
{
    m_coordinator->showOnboarding();
    ASSERT_TRUE(m_content->finishOnboarding);
    // Invoked as the onboarding view would, and the coordinator closes the window in response.
    m_content->finishOnboarding();
    EXPECT_EQ(m_coordinator->window(Window::onboarding), nullptr);
    settle();
    m_coordinator->showOnboarding();
    EXPECT_EQ(m_content->made, 2);

    QWidget* window = m_coordinator->window(Window::onboarding);
    // A minimised window is restored by the next show rather than rebuilt, so made stays at 2.
    window->showMinimized();
    m_coordinator->showOnboarding();
    EXPECT_FALSE(window->windowState() & Qt::WindowMinimized);
    EXPECT_EQ(m_content->made, 2);
}

TEST_F(Coordinated, ReopeningAndActivationShowOnboardingOrSettingsByTheOnboardingRule)
{
    struct Case {
        const char* name;
        bool onboarded;
        bool usableSource;
        Window expected;
    };
    // Settings open only when the user is onboarded and a usable source exists; either flag false
    // leads to onboarding.
    const Case cases[] = {
        {"onboarded with a source", true, true, Window::settings},
        {"onboarded, no usable source", true, false, Window::onboarding},
        {"not onboarded", false, true, Window::onboarding},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        m_onboarded = row.onboarded;
        m_usableSource = row.usableSource;
        m_coordinator->handleReopen();
        QWidget* shown = m_coordinator->window(row.expected);
        ASSERT_TRUE(shown);
        EXPECT_TRUE(m_coordinator->hasVisibleWindow());
        shown->close();
        settle();
        EXPECT_FALSE(m_coordinator->hasVisibleWindow());

        // Activation by a second launch follows the same rule once no window is visible.
        m_coordinator->activateFromAnotherLaunch();
        ASSERT_TRUE(m_coordinator->window(row.expected));
        m_coordinator->window(row.expected)->close();
        settle();
    }

    m_onboarded = true;
    m_usableSource = true;
    m_coordinator->showOnboardingIfNeeded();
    EXPECT_EQ(m_coordinator->window(Window::onboarding), nullptr);
    m_coordinator->showAbout();
    m_coordinator->activateFromAnotherLaunch();
    EXPECT_EQ(m_coordinator->window(Window::settings), nullptr) << "a visible window is only raised";
    // 7 builds in all: each of the three rows builds its window twice (on reopen, then on
    // activation after closing), plus the About window. showOnboardingIfNeeded builds nothing
    // because both flags are true. The final activation only raises About.
    EXPECT_EQ(m_content->made, 1 + 3 * 2);
}

// Reopening while what it decides from cannot be read yet (another program holds the preferences
// locked): a window at once, the settings, which wait for the stored data themselves; each further
// reopen brings it forward again under the one decision asked for; once the decision comes, the
// onboarding joins it where it is needed, and nothing else pops up.
TEST_F(Coordinated, ReopeningDuringALockShowsTheWaitingWindowAtOnce)
{
    m_onboarded = false;
    std::vector<std::function<void(bool)>> asked;
    // The decider stores each callback without answering, so the decision stays pending until the
    // test invokes it.
    m_coordinator->setOnboardingDecider([&asked](std::function<void(bool)> decide) { asked.push_back(decide); });
    for (const bool needed : {true, false}) {
        SCOPED_TRACE(needed ? "needed" : "not needed");
        m_coordinator->handleReopen();
        QWidget* settings = m_coordinator->window(Window::settings);
        ASSERT_TRUE(settings) << "nothing shown while the decision waits";
        EXPECT_TRUE(settings->isVisible());
        // The window shown while waiting opens on the general section.
        EXPECT_EQ(m_coordinator->settingsNavigation().selectedSection(), SettingsSection::general);

        // Hidden (as when minimised to nothing) and asked for again, by both kinds of reopen.
        for (const std::function<void()>& reopen : std::vector<std::function<void()>>{
                 [&] { m_coordinator->handleReopen(); }, [&] { m_coordinator->activateFromAnotherLaunch(); }}) {
            // Hiding the window stands for a window the user can no longer see, so each reopen
            // must show it again.
            settings->hide();
            reopen();
            EXPECT_EQ(m_coordinator->window(Window::settings), settings);
            EXPECT_TRUE(settings->isVisible()) << "a reopen was swallowed";
        }
        // Three reopens, yet only one decision was asked for: later reopens reuse the pending one.
        ASSERT_EQ(asked.size(), 1u);

        // std::exchange empties the list before answering, so the next pass starts from zero and
        // checks again for exactly one request.
        std::exchange(asked, {}).front()(needed);
        // Onboarding joins only when the answer says it is needed; the waiting settings window
        // stays in both cases.
        EXPECT_EQ(m_coordinator->window(Window::onboarding) != nullptr, needed);
        for (const Window window : {Window::onboarding, Window::settings}) {
            if (m_coordinator->window(window))
                m_coordinator->window(window)->close();
        }
        settle();
    }

    // A decider that can answer at once decides as before: the window the rule names, alone.
    for (const bool needed : {true, false}) {
        // An immediate answer makes the reopen behave as the flag rule does, showing exactly one
        // of the two windows.
        m_coordinator->setOnboardingDecider([needed](std::function<void(bool)> decide) { decide(needed); });
        m_coordinator->handleReopen();
        EXPECT_EQ(m_coordinator->window(Window::onboarding) != nullptr, needed);
        EXPECT_EQ(m_coordinator->window(Window::settings) != nullptr, !needed);
        for (const Window window : {Window::onboarding, Window::settings}) {
            if (m_coordinator->window(window))
                m_coordinator->window(window)->close();
        }
        settle();
    }
}

// Escape closes the settings and About windows, as the desktop's own; the onboarding keeps the
// user's progress until they finish it or close it on purpose.
TEST_F(Coordinated, EscapeClosesSettingsAndAboutButNotTheOnboarding)
{
    const struct {
        Window window;
        std::function<void()> show;
        bool closes;
    } cases[] = {
        {Window::settings, [&] { m_coordinator->showSettings(SettingsSection::general); }, true},
        {Window::about, [&] { m_coordinator->showAbout(); }, true},
        {Window::onboarding, [&] { m_coordinator->showOnboarding(); }, false},
    };
    for (const auto& c : cases) {
        c.show();
        QWidget* window = m_coordinator->window(c.window);
        ASSERT_NE(window, nullptr);
        // Waits up to 30000 ms for the window to be exposed, so the key events reach a real window
        // handle.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 30000));
        const std::string title = window->windowTitle().toStdString();
        // Shift+Escape must leave every window open, so only a plain Escape is treated as the
        // close key.
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape, Qt::ShiftModifier);
        settle();
        ASSERT_NE(m_coordinator->window(c.window), nullptr) << "a modified Escape is not the window's";
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
        settle();
        // The title was copied earlier because the window may already be deleted here.
        EXPECT_EQ(m_coordinator->window(c.window) == nullptr, c.closes) << title;
    }
}
