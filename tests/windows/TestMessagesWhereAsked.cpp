// A failure is said where its request was made: in the sheet whose button failed, not on the page
// behind it; a failure that the tray menu, the alert or a sheet tells is on no page.

#include "FakeCalendarSetupModel.h"
#include "windows/CalendarSettings.h"
#include "windows/OnboardingView.h"
#include "windows/RemoteCalendarAccountsView.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

const QString noOnlineAccounts = QStringLiteral(
    "This desktop has no Online Accounts settings to open. Add or remove the desktop's calendars in its calendar "
    "application.");

// Whether a shown label of `root` (outside `except`) says `text`.
bool says(const QWidget& root, const QString& text, const QWidget* except = nullptr)
{
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&root) || (except && except->isAncestorOf(label)))
            continue;
        if (label->text().contains(text))
            return true;
    }
    return false;
}

} // namespace

// "Manage…" of the onboarding's direct-account sheet fails (the desktop has no online-accounts
// settings): the sheet says so under its cards, and the onboarding page behind it does not, then
// or on the next step. Closing the sheet takes the failure with it.
TEST(MessagesWhereAsked, AFailingManageIsToldInTheSheet)
{
    FakeCalendarSetupModel model;
    model.state = CalendarAuthorizationState::fullAccess;
    model.usable = true;
    model.privacySettingsFailure = noOnlineAccounts;
    OnboardingView view(model, [] {});
    view.resize(720, 640);
    view.show();
    view.controller().continueFromWelcome();
    view.controller().setShowsDirectAccountSetup(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.directAccountSheet() != nullptr; }, 30000));
    QDialog* sheet = view.directAccountSheet();
    auto* accounts = sheet->findChild<RemoteCalendarAccountsView*>();
    ASSERT_TRUE(accounts);
    auto* manage = sheet->findChild<QPushButton*>(QStringLiteral("calendarApp"));
    ASSERT_TRUE(manage);
    ASSERT_EQ(manage->text(), QString::fromUtf8("Manage\u2026"));

    manage->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return accounts->failureText() == noOnlineAccounts; }, 30000));
    EXPECT_TRUE(says(*sheet, noOnlineAccounts));
    QCoreApplication::processEvents();
    EXPECT_FALSE(says(view, noOnlineAccounts, sheet)) << "the page behind the sheet";
    EXPECT_EQ(model.lastError(), noOnlineAccounts) << "the tray menu still has the line";

    // Failing again is said again, in the sheet alone.
    manage->click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return model.calls.count(QStringLiteral("openCalendarPrivacySettings")) == 2; }, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(accounts->failureText(), noOnlineAccounts);
    EXPECT_FALSE(says(view, noOnlineAccounts, sheet));

    sheet->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.directAccountSheet() == nullptr; }, 30000));
    EXPECT_EQ(model.lastError(), std::nullopt) << "the failure went with the sheet";
    view.controller().continueAfterAccess();
    QCoreApplication::processEvents();
    EXPECT_FALSE(says(view, noOnlineAccounts));
}

// The pages show the error line unless it is a failure told where its request was made: the
// tray menu's "Check for Updates…", the alert's Join, the sign-in sheet.
TEST(MessagesWhereAsked, APageLeavesOutWhatIsToldElsewhere)
{
    const QString updatePageFailed = QStringLiteral("Could not open https://quorvane.example/update.");
    const struct {
        const char* name;
        bool toldWhereAsked;
    } rows[] = {{"told where asked", true}, {"the pages' own", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeCalendarSetupModel model;
        model.state = CalendarAuthorizationState::fullAccess;
        model.usable = true;
        model.onboardingComplete = true;
        model.groups = {calendarGroup(QStringLiteral("local"), QString(), {QStringLiteral("personal")})};
        model.error = updatePageFailed;
        if (row.toldWhereAsked)
            model.tellLastErrorWhereAsked(updatePageFailed);
        CalendarSettings calendars(model);
        calendars.resize(720, 640);
        calendars.show();
        OnboardingView onboarding(model, [] {});
        onboarding.resize(720, 640);
        onboarding.show();
        onboarding.controller().continueFromWelcome();
        QCoreApplication::processEvents();
        EXPECT_EQ(says(calendars, updatePageFailed), !row.toldWhereAsked) << "the Calendars page";
        EXPECT_EQ(says(onboarding, updatePageFailed), !row.toldWhereAsked) << "the onboarding page";
    }
}
