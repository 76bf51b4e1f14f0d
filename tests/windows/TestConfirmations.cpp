/*
 * Checks the confirmation boxes the windows open over fake calendar and settings models. The first
 * test checks that each box puts its question in bold above a message wide enough to read in a few
 * lines. The second checks, under five dialog button layouts, that the keyboard starts on Cancel
 * and that Return answers it. Each case opens a real widget, waits with processEventsUntil for its
 * QMessageBox to become visible, inspects it through Qt's named message-box labels or its focus,
 * then rejects it or presses Return. The second test swaps the application style for each layout
 * and restores the previous style by name at the end.
 */
#include "FakeCalendarSetupModel.h"
#include "FakeSettingsWindowModel.h"
#include "support/RunTask.h"
#include "windows/CalendarSettings.h"
#include "windows/CalendarSettingsController.h"
#include "windows/OnboardingController.h"
#include "windows/OnboardingView.h"
#include "windows/PersistenceRecoveryView.h"
#include "windows/RemoteCalendarAccountsController.h"
#include "windows/RemoteCalendarAccountsView.h"
#include "windows/SetupWidgets.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace quorvane;
using namespace quorvane::testing;

// Every confirmation of the windows asks its question inside the box, in bold above its message
// (a window manager may draw no title bar on a box attached to its window), and is wide enough
// that its message reads as a few lines rather than a narrow column of words.
namespace {

// One box to inspect: name feeds SCOPED_TRACE, title and message are the expected texts, and open
// builds the box on the owner given by the loop.
struct Case {
    const char* name;
    QString title;
    QString message;
    // Opens the confirmation over `owner` and returns it.
    std::function<QMessageBox*(QWidget& owner)> open;
};

} // namespace

TEST(Confirmations, AskTheirQuestionInBoldAboveAMessageOfReadableWidth)
{
    // One unreadable exclusions component gives the recovery view a Reset… button to press.
    FakeSettingsWindowModel model;
    model.unreadable = {PersistenceIssue(PersistenceComponent::exclusions, PersistenceReadFailure::invalidPayload())};
    const Case cases[] = {
        {.name = "a question asked by a page",
         .title = QStringLiteral("Finish without monitored calendars?"),
         .message = QStringLiteral("No meetings will trigger an alert until you enable at least one calendar in "
                                   "Settings."),
         .open = [](QWidget& owner) -> QMessageBox* {
             // The owner is passed as the box's parent, which is how findChild finds the box next;
             // the answer callback ignores its result.
             SetupWidgets::openConfirmation(
                 QMessageBox::Question, QStringLiteral("Finish without monitored calendars?"),
                 QStringLiteral("No meetings will trigger an alert until you enable at least one calendar in "
                                "Settings."),
                 QStringLiteral("Finish Without Calendars"), QMessageBox::AcceptRole, &owner, [](bool) {});
             // The owner is a fresh widget in each loop pass, so the first QMessageBox child is
             // the box just opened.
             return owner.findChild<QMessageBox*>();
         }},
        {.name = "the reset of unreadable stored data",
         .title = QStringLiteral("Reset Meeting exclusions?"),
         .message = QStringLiteral("Resetting removes every exclusion, so previously excluded meetings may alert. "
                                   "This overwrites only the unreadable meeting exclusions data and cannot be undone."),
         .open = [&model](QWidget& owner) -> QMessageBox* {
             // Parented to the owner, so the page and its confirmation go away with the owner at
             // the end of the pass.
             auto* page = new PersistenceRecoveryView(model, &owner);
             page->show();
             // Clicks each visible-labelled Reset… button, which is what opens the confirmation.
             for (QPushButton* button : page->findChildren<QPushButton*>())
                 if (button->text() == QStringLiteral("Reset…"))
                     button->click();
             return page->confirmation();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget owner;
        // A roomy owner, so a box attached to it is not squeezed below the width checked further
        // down.
        owner.resize(720, 560);
        owner.show();
        QMessageBox* box = c.open(owner);
        ASSERT_NE(box, nullptr);
        // Showing may happen only once the event loop runs, so the test waits rather than checking
        // at once.
        ASSERT_TRUE(processEventsUntil([box] { return box->isVisible(); }));
        EXPECT_EQ(box->text(), c.title);
        EXPECT_EQ(box->informativeText(), c.message);
        // QMessageBox gives these object names to the labels for its text and its informative
        // text.
        auto* heading = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_NE(heading, nullptr);
        ASSERT_NE(message, nullptr);
        EXPECT_GE(heading->font().weight(), QFont::DemiBold);
        // The heading's bottom edge above the message's top edge means they stack vertically, not
        // side by side.
        EXPECT_LT(heading->geometry().bottom(), message->geometry().top());
        // About 60 characters to a line: even the longest message takes a few lines, not a column.
        EXPECT_GE(message->width(), message->fontMetrics().averageCharWidth() * 50);
        // At most four lines plus a few pixels of slack: at a line spacing of 16 pixels that is 68
        // pixels.
        EXPECT_LE(message->height(), message->fontMetrics().lineSpacing() * 4 + 4);
        // Rejecting closes the box without accepting, ready for the next case.
        box->reject();
    }
}

// Return in a confirmation answers "Cancel", the safe choice, and the keyboard starts on it,
// whatever order the style puts the buttons in: Qt's own style and each platform theme order
// them their own way, and a box without a default gives Return to the first button it meets.
namespace {

// Fusion with the button order of one desktop.
class ButtonOrderStyle : public QProxyStyle {
public:
    // Wraps Fusion, which QProxyStyle takes ownership of, and changes only the dialog button
    // layout.
    explicit ButtonOrderStyle(int layout)
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), m_layout(layout)
    {
    }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override
    {
        // Every other hint falls through to Fusion, so only the order of dialog buttons differs
        // between passes.
        if (hint == SH_DialogButtonLayout)
            return m_layout;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

private:
    // A QDialogButtonBox::ButtonLayout value, stored as int because styleHint returns int.
    int m_layout;
};

// One confirmation to trigger: ask builds the window and makes it open the box, and wentAhead
// reads the model to see whether the confirmed action ran.
struct Asking {
    const char* name;
    // Makes the window that asks, and has it ask.
    std::function<std::unique_ptr<QWidget>()> ask;
    // Whether the window went ahead with what it asked about.
    std::function<bool()> wentAhead;
};

// Every window's confirmation, each asked afresh over the two models.
std::vector<Asking> everyConfirmation(FakeCalendarSetupModel& calendars, FakeSettingsWindowModel& settings)
{
    // Each lambda captures both models by reference, so the list must not outlive them; the calls
    // lists keep accumulating across the loop, so wentAhead stays false only while no earlier pass
    // went ahead.
    return {
        {"finishing without calendars",
         [&]() -> std::unique_ptr<QWidget> {
             calendars.state = CalendarAuthorizationState::fullAccess;
             calendars.usable = true;
             calendars.groups = {calendarGroup(QStringLiteral("local"), QString(), {QStringLiteral("personal")})};
             auto view = std::make_unique<OnboardingView>(calendars, [] {});
             view->controller().continueFromWelcome();
             // Clearing every tick before finishing is what makes Finish Setup ask about finishing
             // without calendars.
             view->controller().clearCalendarSelection();
             view->controller().finishSetup();
             return view;
         },
         [&] { return calendars.calls.contains(QStringLiteral("completeOnboarding")); }},
        {"removing incompatible calendar data",
         [&]() -> std::unique_ptr<QWidget> {
             // An unmatched selection issue is removable, so requestRemoval opens the confirmation
             // instead of doing nothing.
             calendars.reconciliationIssues = {CalendarReconciliationIssue(
                 CalendarReconciliationRecord::calendarSelection({QStringLiteral("old"), std::nullopt}),
                 CalendarReconciliationReason::noMatch)};
             auto page = std::make_unique<CalendarSettings>(calendars);
             page->controller().requestRemoval();
             return page;
         },
         [&] { return calendars.calls.contains(QStringLiteral("discardIncompatibleCalendarData")); }},
        {"disconnecting an account",
         [&]() -> std::unique_ptr<QWidget> {
             calendars.accounts = {RemoteCalendarAccountMetadata(
                 QUuid::createUuid(), RemoteCalendarProviderKind::google, QStringLiteral("acct"), std::nullopt,
                 std::nullopt, QStringLiteral("ann@example.com"), std::nullopt, Date())};
             auto view = std::make_unique<RemoteCalendarAccountsView>(calendars);
             // Asking to disconnect the first listed account is what opens the confirmation.
             view->controller().requestDisconnect(calendars.accounts.first());
             return view;
         },
         [&] { return !calendars.calls.filter(QStringLiteral("removeRemoteAccount")).isEmpty(); }},
        {"resetting unreadable stored data",
         [&]() -> std::unique_ptr<QWidget> {
             settings.unreadable = {
                 PersistenceIssue(PersistenceComponent::exclusions, PersistenceReadFailure::invalidPayload())};
             auto page = std::make_unique<PersistenceRecoveryView>(settings);
             page->show();
             for (QPushButton* button : page->findChildren<QPushButton*>())
                 if (button->text() == QStringLiteral("Reset…"))
                     button->click();
             return page;
         },
         [&] { return !settings.resets.isEmpty(); }},
    };
}

} // namespace

TEST(Confirmations, ReturnAnswersCancelWhateverTheButtonOrder)
{
    FakeCalendarSetupModel calendars;
    FakeSettingsWindowModel settings;
    const std::vector<Asking> askings = everyConfirmation(calendars, settings);
    const std::pair<const char*, int> orders[] = {
        {"Windows", QDialogButtonBox::WinLayout},     {"macOS", QDialogButtonBox::MacLayout},
        {"KDE", QDialogButtonBox::KdeLayout},         {"GNOME", QDialogButtonBox::GnomeLayout},
        {"Android", QDialogButtonBox::AndroidLayout},
    };
    // Saved by name so the previous style can be rebuilt through the style factory once all
    // layouts have run.
    const QString previousStyle = QApplication::style()->name();
    for (const auto& [orderName, order] : orders) {
        // QApplication takes ownership of the new style and deletes the one it replaces, so
        // nothing leaks between passes.
        QApplication::setStyle(new ButtonOrderStyle(order));
        for (const Asking& asking : askings) {
            SCOPED_TRACE(std::string(orderName) + " order, " + asking.name);
            // Owned here, so each window and its box are destroyed at the end of the pass.
            std::unique_ptr<QWidget> window = asking.ask();
            window->resize(720, 560);
            window->show();
            QMessageBox* box = nullptr;
            ASSERT_TRUE(
                processEventsUntil([&] { return (box = window->findChild<QMessageBox*>()) && box->isVisible(); }));
            // The widget holding focus inside the box must be a push button, the one the keyboard
            // starts on.
            auto* cancel = qobject_cast<QPushButton*>(box->focusWidget());
            ASSERT_NE(cancel, nullptr) << "the keyboard is on no button";
            EXPECT_EQ(cancel->text().toStdString(), "Cancel");
            EXPECT_EQ(box->buttonRole(cancel), QMessageBox::RejectRole);
            // Making Cancel both the default and the escape button means Return and Escape both
            // decline, whatever order the layout draws.
            EXPECT_EQ(box->defaultButton(), cancel);
            EXPECT_EQ(box->escapeButton(), cancel);
            QTest::keyClick(box->focusWidget(), Qt::Key_Return);
            EXPECT_TRUE(processEventsUntil(
                [&] { return window->findChildren<QMessageBox*>().isEmpty() || !box->isVisible(); }));
            // One more pass lets a queued reaction to the answer run before the model is checked.
            QCoreApplication::processEvents();
            EXPECT_FALSE(asking.wentAhead());
        }
    }
    QApplication::setStyle(QStyleFactory::create(previousStyle));
}
