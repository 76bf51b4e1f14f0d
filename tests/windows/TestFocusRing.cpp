#include "FakeCalendarSetupModel.h"
#include "FakeSettingsWindowModel.h"
#include "support/Contrast.h"
#include "support/DarkTheme.h"
#include "support/FakeURLOpener.h"
#include "support/RunTask.h"
#include "windows/AboutView.h"
#include "windows/CalendarSettings.h"
#include "windows/FocusRing.h"
#include "windows/OAuthConnectionView.h"
#include "windows/OnboardingView.h"
#include "windows/SettingsNavigation.h"
#include "windows/SettingsView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace quorvane;
using namespace quorvane::testing;

// Wherever the keyboard is, the user sees it: every Tab stop of the setup and settings windows,
// and of the sheets and message boxes they open, shows a ring that stands 3:1 or more from what
// was there before it had the focus, in the light palette and in a dark one.
namespace {

struct Window {
    const char* name;
    // Opens the window to tab through; what it stands over goes into `keep`.
    std::function<QWidget*(std::vector<std::unique_ptr<QWidget>>& keep)> open;
};

bool isChoice(const QWidget* widget)
{
    return qobject_cast<const QCheckBox*>(widget) || qobject_cast<const QRadioButton*>(widget);
}

// The four sides of `widget`, `distance` pixels outside it.
QList<QPoint> around(QWidget* widget, QWidget* window, int distance)
{
    const QRect area(widget->mapTo(window, QPoint()), widget->size());
    return {QPoint(area.center().x(), area.top() - distance), QPoint(area.center().x(), area.bottom() + distance),
            QPoint(area.left() - distance, area.center().y()), QPoint(area.right() + distance, area.center().y())};
}

// Where the ring is drawn: just outside a button or a field, whose frame stands inside it; a
// little further off a check box, whose box reaches its very edge.
QList<QPoint> ringPoints(QWidget* widget, QWidget* window)
{
    return around(widget, window, isChoice(widget) ? 4 : 2);
}

// Tabs through `window` until the focus comes back to where it started, checking each stop.
void expectEveryStopShows(QWidget& window, const char* name)
{
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 30000)) << name;
    QTest::keyClick(&window, Qt::Key_Tab);
    QWidget* first = QApplication::focusWidget();
    ASSERT_NE(first, nullptr) << name;
    QWidget* current = first;
    for (int stop = 0; stop < 60; ++stop) {
        SCOPED_TRACE(QStringLiteral("%1, stop %2: %3 %4")
                         .arg(QString::fromUtf8(name))
                         .arg(stop)
                         .arg(QString::fromUtf8(current->metaObject()->className()), current->accessibleName())
                         .toStdString());
        EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(current), nullptr);
        const QImage focused = window.grab().toImage();
        current->clearFocus();
        QCoreApplication::processEvents();
        const QImage unfocused = window.grab().toImage();
        current->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const qreal ratio = focused.devicePixelRatio();
        const auto change = [&](const QPoint& point) -> std::optional<double> {
            const QPoint pixel = (QPointF(point) * ratio).toPoint();
            if (!focused.rect().contains(pixel))
                return std::nullopt;
            return contrast(focused.pixelColor(pixel), unfocused.pixelColor(pixel));
        };
        for (const QPoint& point : ringPoints(current, &window)) {
            if (const std::optional<double> ratioThere = change(point))
                EXPECT_GE(*ratioThere, 3.0) << point.x() << "," << point.y();
        }
        // A check box's ring keeps clear of its box.
        if (isChoice(current)) {
            for (const QPoint& point : around(current, &window, 1)) {
                if (const std::optional<double> ratioThere = change(point))
                    EXPECT_LT(*ratioThere, 1.1) << "the ring touches the box at " << point.x() << "," << point.y();
            }
        }
        QTest::keyClick(current, Qt::Key_Tab);
        QWidget* next = QApplication::focusWidget();
        ASSERT_NE(next, nullptr);
        // One press, one stop: a control never holds the focus for a second, unseen stop.
        EXPECT_NE(next, current);
        if (next == first)
            return;
        current = next;
    }
    ADD_FAILURE() << name << ": the focus never came back to where it started";
}

// A window that a window of the setup opens, once it shows; the owner where it never does.
QWidget* opened(QWidget* owner, const std::function<QWidget*()>& dialog)
{
    EXPECT_TRUE(processEventsUntil([&] { return dialog() && dialog()->isVisible(); }));
    return dialog() ? dialog() : owner;
}

QWidget* about(std::vector<std::unique_ptr<QWidget>>& keep)
{
    auto view = std::make_unique<AboutView>(
        QVariantMap{{"CFBundleShortVersionString", "1.0"}},
        [](const QString& key) { return std::optional<QUrl>(QUrl(QStringLiteral("https://zentrel.com/") + key)); },
        [](QUrl) { return answerOpening(true); });
    view->resize(460, 310);
    keep.push_back(std::move(view));
    return keep.back().get();
}

// The setup and settings windows over one set of models, with two local calendars.
struct SetupWindows {
    FakeCalendarSetupModel calendars;
    FakeSettingsWindowModel settings;
    FakeLaunchAtLogin launchAtLogin;
    SettingsNavigation navigation;

    SetupWindows()
    {
        calendars.state = CalendarAuthorizationState::fullAccess;
        calendars.usable = true;
        calendars.groups = {
            calendarGroup(QStringLiteral("local"), QString(), {QStringLiteral("personal"), QStringLiteral("work")})};
    }

    std::unique_ptr<QWidget> settingsWindow(SettingsSection section)
    {
        navigation.setSelectedSection(section);
        auto view = std::make_unique<SettingsView>(settings, launchAtLogin, navigation);
        view->setPageMaker(SettingsPage::calendars, [this](SettingsWindowModel&, LaunchAtLoginControlling&) {
            return new CalendarSettings(calendars);
        });
        view->resize(720, 640);
        return view;
    }

    OnboardingView* onboardingCalendars(std::vector<std::unique_ptr<QWidget>>& keep)
    {
        auto view = std::make_unique<OnboardingView>(calendars, [] {});
        view->controller().continueFromWelcome();
        view->resize(720, 640);
        view->show();
        keep.push_back(std::move(view));
        return static_cast<OnboardingView*>(keep.back().get());
    }

    std::vector<Window> windows()
    {
        return {
            {"the onboarding's calendars",
             [this](std::vector<std::unique_ptr<QWidget>>& keep) { return onboardingCalendars(keep); }},
            {"the onboarding's direct-account sheet",
             [this](std::vector<std::unique_ptr<QWidget>>& keep) {
                 OnboardingView* view = onboardingCalendars(keep);
                 view->controller().setShowsDirectAccountSetup(true);
                 return opened(view, [view] { return view->directAccountSheet(); });
             }},
            {"the confirmation to finish without calendars",
             [this](std::vector<std::unique_ptr<QWidget>>& keep) {
                 OnboardingView* view = onboardingCalendars(keep);
                 view->controller().clearCalendarSelection();
                 view->controller().finishSetup();
                 return opened(view, [view]() -> QWidget* { return view->findChild<QMessageBox*>(); });
             }},
            {"the sign-in sheet",
             [this](std::vector<std::unique_ptr<QWidget>>& keep) {
                 keep.push_back(std::make_unique<OAuthConnectionView>(
                     calendars, RemoteOAuthConnectionRequest{RemoteCalendarProviderKind::microsoft,
                                                             QStringLiteral("client"), false}));
                 return keep.back().get();
             }},
            {"the General page",
             [this](std::vector<std::unique_ptr<QWidget>>& keep) {
                 keep.push_back(settingsWindow(SettingsSection::general));
                 return keep.back().get();
             }},
            {"the Calendars page",
             [this](std::vector<std::unique_ptr<QWidget>>& keep) {
                 keep.push_back(settingsWindow(SettingsSection::calendars));
                 return keep.back().get();
             }},
            {"About", about},
        };
    }
};

} // namespace

TEST(FocusRing, EveryTabStopOfTheSetupWindowsShowsARing)
{
    SetupWindows setup;
    const std::vector<Window> windows = setup.windows();
    inLightAndDark([&](const QString& theme) {
        SCOPED_TRACE(theme.isEmpty() ? "light" : "dark");
        for (const Window& window : windows) {
            std::vector<std::unique_ptr<QWidget>> keep;
            expectEveryStopShows(*window.open(keep), window.name);
        }
    });
}

TEST(FocusRing, StandsOutFromTheWindowItsFieldsAndItsButtons)
{
    struct Case {
        const char* name;
        QColor window, base, button, highlight;
        bool dark;
    };
    // The desktops' own palettes as the GTK and Qt themes hand them to the program.
    const Case cases[] = {
        {"Adwaita", QColor(0xf6, 0xf5, 0xf4), Qt::white, QColor(0xed, 0xed, 0xed), QColor(0x35, 0x84, 0xe4), false},
        {"Adwaita dark", QColor(0x35, 0x35, 0x35), QColor(0x2d, 0x2d, 0x2d), QColor(0x32, 0x32, 0x32),
         QColor(0x15, 0x53, 0x9e), true},
        {"Adwaita dark, accent", QColor(0x24, 0x24, 0x24), QColor(0x1e, 0x1e, 0x1e), QColor(0x30, 0x30, 0x30),
         QColor(0x35, 0x84, 0xe4), true},
        {"Breeze", QColor(0xef, 0xf0, 0xf1), Qt::white, QColor(0xfc, 0xfc, 0xfc), QColor(0x3d, 0xae, 0xe9), false},
        {"Breeze dark", QColor(0x20, 0x23, 0x26), QColor(0x14, 0x16, 0x18), QColor(0x29, 0x2c, 0x30),
         QColor(0x3d, 0xae, 0xe9), true},
        {"pale selection", Qt::white, Qt::white, Qt::white, QColor(0xdd, 0xee, 0xff), false},
    };
    for (const Case& c : cases) {
        QPalette palette;
        palette.setColor(QPalette::Window, c.window);
        palette.setColor(QPalette::Base, c.base);
        palette.setColor(QPalette::Button, c.button);
        palette.setColor(QPalette::Highlight, c.highlight);
        palette.setColor(QPalette::WindowText, c.dark ? Qt::white : Qt::black);
        const QColor ring = FocusRing::color(palette);
        for (const QColor& ground : {c.window, c.base, c.button})
            EXPECT_GE(contrast(ring, ground), 3.0) << c.name << " on " << ground.name().toStdString();
    }
}
