#include "FakeCalendarSetupModel.h"
#include "FakeSettingsWindowModel.h"
#include "support/Contrast.h"
#include "support/DarkTheme.h"
#include "support/FakeURLOpener.h"
#include "windows/AboutContent.h"
#include "windows/AboutView.h"
#include "windows/OAuthConnectionView.h"
#include "windows/OnboardingView.h"
#include "windows/RemoteCalendarAccountsView.h"
#include "windows/SettingsNavigation.h"
#include "windows/SettingsView.h"
#include "windows/WindowStyle.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace quorvane;
using namespace quorvane::testing;

// The marks a user must see to know a state (a check box's box, the "Connected" tick) stand out
// from the field they sit on by at least 3:1, the contrast asked of such marks, in the light
// palette and in a dark one.
namespace {

// The strongest contrast between a pixel of `area` (in `window`'s coordinates) and `field`.
double strongestContrast(QWidget& window, const QRect& area, const QColor& field)
{
    const QImage image = window.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    double strongest = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            strongest = std::max(strongest, contrast(image.pixelColor(x, y), field));
    return strongest;
}

QRect indicatorArea(QCheckBox* box, QWidget& window)
{
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    return QRect(box->mapTo(&window, indicator.topLeft()), indicator.size());
}

template<typename Body>
void inBothThemes(Body body)
{
    {
        SCOPED_TRACE("light");
        body();
    }
    DarkTheme dark;
    SCOPED_TRACE("dark");
    body();
}

} // namespace

TEST(ReadableInDarkTheme, UntickedCalendarBoxesOfTheOnboardingShow)
{
    inBothThemes([] {
        FakeCalendarSetupModel model;
        model.state = CalendarAuthorizationState::fullAccess;
        model.usable = true;
        model.groups = {calendarGroup(QStringLiteral("local"), QString(),
                                      {QStringLiteral("personal"), QStringLiteral("birthdays")})};
        OnboardingView view(model, [] {});
        view.resize(720, 640);
        view.controller().continueFromWelcome();
        view.controller().clearCalendarSelection();
        view.show();
        QCoreApplication::processEvents();
        const QList<QCheckBox*> boxes = view.findChildren<QCheckBox*>();
        ASSERT_EQ(boxes.size(), 2);
        for (QCheckBox* box : boxes) {
            ASSERT_FALSE(box->isChecked());
            EXPECT_GE(strongestContrast(view, indicatorArea(box, view), box->palette().color(QPalette::Base)), 3.0)
                << box->text().toStdString();
        }
    });
}

TEST(ReadableInDarkTheme, TheConnectedTickOfTheDesktopCalendarShows)
{
    // The icon theme a GNOME desktop hands the program, where installed: its symbolic icons are
    // drawn in a fixed dark grey.
    const QString previousTheme = QIcon::themeName();
    const QStringList previousPaths = QIcon::themeSearchPaths();
    QIcon::setThemeSearchPaths(previousPaths + QStringList{QStringLiteral("/usr/share/icons")});
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    inBothThemes([] {
        FakeCalendarSetupModel model;
        model.state = CalendarAuthorizationState::fullAccess;
        RemoteCalendarAccountsView view(model);
        view.resize(720, 200);
        view.show();
        QCoreApplication::processEvents();
        QLabel* tick = nullptr;
        for (QLabel* label : view.findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("Connected")) {
                // The tick stands just before the status in its row.
                for (QLabel* other : view.findChildren<QLabel*>())
                    if (!other->pixmap().isNull() && other->parentWidget() == label->parentWidget()
                        && std::abs(other->geometry().center().y() - label->geometry().center().y()) < 8
                        && other->geometry().right() < label->geometry().left())
                        tick = other;
            }
        }
        ASSERT_NE(tick, nullptr);
        EXPECT_GE(strongestContrast(view, QRect(tick->mapTo(&view, QPoint()), tick->size()),
                                    view.palette().color(QPalette::Base)),
                  3.0);
    });
    QIcon::setThemeName(previousTheme);
    QIcon::setThemeSearchPaths(previousPaths);
}

// What tells the user where they are and what they can read, measured as drawn, in the light
// palette and in the dark one that Qt's GTK theme hands the program under GNOME's dark style: a
// selected state stands 3:1 from what is around it, text 4.5:1 from what it is drawn on.
namespace {

// The colour most of `area`'s pixels have.
QColor commonestColour(const QImage& image, const QRect& area)
{
    QMap<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb commonest = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            std::tie(commonest, most) = std::pair(it.key(), it.value());
    return QColor::fromRgb(commonest);
}

// The strongest contrast between a pixel of `area` of `image` and `ground`.
double strongestContrastIn(const QImage& image, const QRect& area, const QColor& ground)
{
    double strongest = 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            strongest = std::max(strongest, contrast(image.pixelColor(x, y), ground));
    return strongest;
}

QImage drawn(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// How far the selected section's tab stands from an unselected one (`fromWindow` false) or from
// the window, in its lowest rows, under its title, where a style marks the selection.
double selectedSectionContrast(bool fromWindow)
{
    FakeSettingsWindowModel model;
    FakeLaunchAtLogin launchAtLogin;
    SettingsNavigation navigation{SettingsSection::calendars};
    SettingsView view(model, launchAtLogin, navigation);
    view.resize(720, 560);
    view.show();
    QCoreApplication::processEvents();
    auto* tabs = view.findChild<QTabBar*>();
    const QImage image = drawn(*tabs);
    const auto lowRows = [&](int index) {
        const QRect tab = tabs->tabRect(index);
        return QRect(tab.left() + 4, tab.bottom() - 3, tab.width() - 8, 4);
    };
    const QColor ground = fromWindow ? view.palette().color(QPalette::Window) : commonestColour(image, lowRows(0));
    return strongestContrastIn(image, lowRows(tabs->currentIndex()), ground);
}

// `measure` over the onboarding's calendars page with one calendar, ticked.
double onCalendarsPage(const std::function<double(OnboardingView&)>& measure)
{
    FakeCalendarSetupModel model;
    model.state = CalendarAuthorizationState::fullAccess;
    model.usable = true;
    model.groups = {calendarGroup(QStringLiteral("local"), QString(), {QStringLiteral("personal")})};
    OnboardingView view(model, [] {});
    view.resize(720, 640);
    view.controller().continueFromWelcome();
    view.controller().selectAllCalendars();
    view.show();
    QCoreApplication::processEvents();
    return measure(view);
}

// How far the fill of a ticked calendar box stands from the list it sits on.
double tickedBoxContrast(OnboardingView& view)
{
    QCheckBox* box = view.findChild<QCheckBox*>();
    const QImage image = drawn(view);
    return contrast(commonestColour(image, indicatorArea(box, view)), box->palette().color(QPalette::Base));
}

// How far the strongest pixels of the button titled `title` in `window` stand from the window.
double buttonTextContrast(QWidget& window, const QString& title)
{
    window.show();
    QCoreApplication::processEvents();
    for (QPushButton* button : window.findChildren<QPushButton*>())
        if (button->text() == title)
            return strongestContrastIn(drawn(*button), button->rect(), window.palette().color(QPalette::Window));
    ADD_FAILURE() << "no button " << title.toStdString();
    return 0;
}

double labelTextContrast(QLabel* label, QPalette::ColorRole ground)
{
    return contrast(label->palette().color(QPalette::WindowText), label->parentWidget()->palette().color(ground));
}

} // namespace

TEST(ReadableInDarkTheme, SelectedStatesAndTextsStandOutInBothPalettes)
{
    struct Row {
        const char* name;
        double least;
        std::function<double()> measure;
    };
    const Row rows[] = {
        {"the selected settings section, from the other sections", 3.0, [] { return selectedSectionContrast(false); }},
        {"the selected settings section, from the window", 3.0, [] { return selectedSectionContrast(true); }},
        {"a ticked calendar box, from its list", 3.0, [] { return onCalendarsPage(tickedBoxContrast); }},
        {"the sign-in sheet's setup link", 4.5,
         [] {
             FakeCalendarSetupModel model;
             OAuthConnectionView sheet(model, {RemoteCalendarProviderKind::google, QString(), false});
             return buttonTextContrast(sheet, QStringLiteral("Open setup instructions"));
         }},
        {"the onboarding's Select All link", 4.5,
         [] {
             return onCalendarsPage(
                 [](OnboardingView& view) { return buttonTextContrast(view, QStringLiteral("Select All")); });
         }},
        {"the About window's caption", 4.5,
         [] {
             AboutView about(
                 std::nullopt, [](const QString&) { return std::nullopt; }, [](QUrl) { return answerOpening(true); });
             for (QLabel* label : about.findChildren<QLabel*>())
                 if (label->text() == AboutContent::caption())
                     return labelTextContrast(label, QPalette::Window);
             return 0.0;
         }},
        {"secondary text, on the window", 4.5,
         [] {
             QWidget window;
             return labelTextContrast(WindowStyle::label(QStringLiteral("Secondary"), &window), QPalette::Window);
         }},
        {"secondary text, on a list", 4.5,
         [] {
             QWidget window;
             return labelTextContrast(WindowStyle::label(QStringLiteral("Secondary"), &window), QPalette::Base);
         }},
        {"error text, on the window and on a list", 4.5,
         [] {
             const QPalette palette = QApplication::palette();
             return std::min(contrast(WindowStyle::errorColor(), palette.color(QPalette::Window)),
                             contrast(WindowStyle::errorColor(), palette.color(QPalette::Base)));
         }},
        {"warning text, on the window and on a list", 4.5,
         [] {
             const QPalette palette = QApplication::palette();
             return std::min(contrast(WindowStyle::warningColor(), palette.color(QPalette::Window)),
                             contrast(WindowStyle::warningColor(), palette.color(QPalette::Base)));
         }},
    };
    inBothThemes([&rows] {
        for (const Row& row : rows)
            EXPECT_GE(row.measure(), row.least) << row.name;
    });
}
