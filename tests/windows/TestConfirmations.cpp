#include "FakeSettingsWindowModel.h"
#include "support/RunTask.h"
#include "windows/PersistenceRecoveryView.h"
#include "windows/SetupWidgets.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>

using namespace quorvane;
using namespace quorvane::testing;

// Every confirmation of the windows asks its question inside the box, in bold above its message
// (a window manager may draw no title bar on a box attached to its window), and is wide enough
// that its message reads as a few lines rather than a narrow column of words.
namespace {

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
    FakeSettingsWindowModel model;
    model.unreadable = {PersistenceIssue(PersistenceComponent::exclusions, PersistenceReadFailure::invalidPayload())};
    const Case cases[] = {
        {.name = "a question asked by a page",
         .title = QStringLiteral("Finish without monitored calendars?"),
         .message = QStringLiteral("No meetings will trigger an alert until you enable at least one calendar in "
                                   "Settings."),
         .open = [](QWidget& owner) -> QMessageBox* {
             SetupWidgets::openConfirmation(
                 QMessageBox::Question, QStringLiteral("Finish without monitored calendars?"),
                 QStringLiteral("No meetings will trigger an alert until you enable at least one calendar in "
                                "Settings."),
                 QStringLiteral("Finish Without Calendars"), QMessageBox::AcceptRole, &owner, [](bool) {});
             return owner.findChild<QMessageBox*>();
         }},
        {.name = "the reset of unreadable stored data",
         .title = QStringLiteral("Reset Meeting exclusions?"),
         .message = QStringLiteral("Resetting removes every exclusion, so previously excluded meetings may alert. "
                                   "This overwrites only the unreadable meeting exclusions data and cannot be undone."),
         .open = [&model](QWidget& owner) -> QMessageBox* {
             auto* page = new PersistenceRecoveryView(model, &owner);
             page->show();
             for (QPushButton* button : page->findChildren<QPushButton*>())
                 if (button->text() == QStringLiteral("Reset…"))
                     button->click();
             return page->confirmation();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget owner;
        owner.resize(720, 560);
        owner.show();
        QMessageBox* box = c.open(owner);
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(processEventsUntil([box] { return box->isVisible(); }));
        EXPECT_EQ(box->text(), c.title);
        EXPECT_EQ(box->informativeText(), c.message);
        auto* heading = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_NE(heading, nullptr);
        ASSERT_NE(message, nullptr);
        EXPECT_GE(heading->font().weight(), QFont::DemiBold);
        EXPECT_LT(heading->geometry().bottom(), message->geometry().top());
        // About 60 characters to a line: even the longest message takes a few lines, not a column.
        EXPECT_GE(message->width(), message->fontMetrics().averageCharWidth() * 50);
        EXPECT_LE(message->height(), message->fontMetrics().lineSpacing() * 4 + 4);
        box->reject();
    }
}
