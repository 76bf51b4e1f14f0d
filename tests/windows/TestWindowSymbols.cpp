#include "FakeCalendarSetupModel.h"
#include "windows/CalendarSettings.h"
#include "windows/OnboardingView.h"
#include "windows/SetupWidgets.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QStyle>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;
using State = CalendarAuthorizationState;

namespace {

// The pictures the style offers as stand-ins for missing theme icons: a floppy disk, a folder,
// a network drive, a large tick and so on, none of which says what the windows mean.
bool isStandIn(const QPixmap& shown)
{
    const QStyle::StandardPixmap standIns[] = {
        QStyle::SP_DialogSaveButton, QStyle::SP_DirHomeIcon, QStyle::SP_DriveNetIcon, QStyle::SP_DialogApplyButton,
        QStyle::SP_FileDialogDetailedView, QStyle::SP_FileDialogContentsView, QStyle::SP_FileDialogInfoView,
        QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical, QStyle::SP_MessageBoxInformation,
        QStyle::SP_DialogYesButton, QStyle::SP_BrowserReload, QStyle::SP_TitleBarCloseButton,
    };
    const QImage image = shown.toImage().convertToFormat(QImage::Format_ARGB32);
    for (const QStyle::StandardPixmap standIn : standIns) {
        const QImage candidate = QApplication::style()->standardIcon(standIn).pixmap(shown.size()).toImage().convertToFormat(
            QImage::Format_ARGB32);
        if (candidate == image)
            return true;
    }
    return false;
}

void expectNoStandIns(QWidget& window, const char* where)
{
    int pictures = 0;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->pixmap().isNull() || !label->isVisibleTo(&window))
            continue;
        ++pictures;
        EXPECT_FALSE(isStandIn(label->pixmap())) << where << ": a " << label->width() << " px picture";
    }
    EXPECT_GT(pictures, 0) << where;
}

} // namespace

// Every symbol the windows draw themselves is bundled and draws something.
TEST(WindowSymbols, EveryBundledSymbolDraws)
{
    const char* names[] = {"arrow-circlepath", "bell", "bell-slash", "calendar", "calendar-circle",
                           "calendar-exclamation", "calendar-plus", "checkmark-circle", "checkmark-circle-fill",
                           "envelope-circle", "exclamationmark-circle-fill", "exclamationmark-triangle-fill",
                           "externaldrive-exclamation", "eye", "g-circle", "gearshape", "lock-shield", "person-plus",
                           "xmark-circle"};
    for (const char* name : names) {
        const QImage image = SetupWidgets::symbol(QString::fromLatin1(name), Qt::red).pixmap(24, 24).toImage();
        int covered = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                covered += image.pixelColor(x, y).alpha() > 128 ? 1 : 0;
        EXPECT_GT(covered, 20) << name;
    }
}

// Where the icon theme has no picture, the windows show their own symbols, never the style's
// stand-ins.
TEST(WindowSymbols, NoWindowShowsTheStylesStandInPictures)
{
    FakeCalendarSetupModel model;
    model.error = QStringLiteral("The desktop calendar service could not be reached.");
    model.groups = {calendarGroup(QStringLiteral("local"), QString(), {QStringLiteral("personal")})};
    {
        OnboardingView welcome(model, [] {});
        expectNoStandIns(welcome, "welcome page");
        OnboardingView access(model, [] {});
        access.controller().continueFromWelcome();
        QCoreApplication::processEvents();
        expectNoStandIns(access, "access page");
    }
    model.state = State::fullAccess;
    model.onboardingComplete = true;
    OnboardingView complete(model, [] {});
    complete.controller().continueFromWelcome();
    complete.controller().completeSetup();
    QCoreApplication::processEvents();
    expectNoStandIns(complete, "complete page");

    model.groups.clear();
    model.accounts = {RemoteCalendarAccountMetadata(QUuid::createUuid(), RemoteCalendarProviderKind::microsoft,
                                                    QStringLiteral("id"), std::nullopt, std::nullopt,
                                                    QStringLiteral("ann@contoso.example"), std::nullopt, Date())};
    CalendarSettings settings(model);
    expectNoStandIns(settings, "calendars settings");
}
