#include "FakeCalendarSetupModel.h"
#include "support/Contrast.h"
#include "support/DarkTheme.h"
#include "windows/OnboardingView.h"
#include "windows/RemoteCalendarAccountsView.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

#include <cmath>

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
