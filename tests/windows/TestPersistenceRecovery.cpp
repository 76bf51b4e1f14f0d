/*
 * Tests the persistence recovery page: readFailureDescription turns each read failure into user
 * text, and PersistenceRecoveryController, built over a FakeSettingsWindowModel, turns the model's
 * unreadable stores into cards, composes reset confirmations and passes a reset to the model only
 * on confirm. Each test reassigns model.unreadable and then reads cards() again, so the controller
 * is expected to read the model on each call rather than keep a copy. A reset is a two-step
 * exchange: askToReset records a pending component, then confirm or cancel resolves it. The last
 * test drives the same flow through PersistenceRecoveryView's buttons and message box.
 */
#include "FakeSettingsWindowModel.h"

#include "windows/PersistenceRecoveryView.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;
using Component = PersistenceComponent;

// The three schema version cases show the number is printed as given, so 7, -3 and 1234567 each
// appear verbatim in the sentence.
TEST(PersistenceRecovery, ReadFailureDescriptions)
{
    struct Case {
        PersistenceReadFailure failure;
        const char* text;
    };
    const Case cases[] = {
        {PersistenceReadFailure::unsupportedSchemaVersion(7),
         "This record uses unsupported schema version 7. A newer compatible app may be able to read it without "
         "resetting."},
        {PersistenceReadFailure::unsupportedSchemaVersion(-3),
         "This record uses unsupported schema version -3. A newer compatible app may be able to read it without "
         "resetting."},
        {PersistenceReadFailure::unsupportedSchemaVersion(1234567),
         "This record uses unsupported schema version 1234567. A newer compatible app may be able to read it without "
         "resetting."},
        {PersistenceReadFailure::invalidStoredType(), "The stored value has an unexpected format."},
        {PersistenceReadFailure::malformedEnvelope(), "The stored record is malformed."},
        {PersistenceReadFailure::invalidPayload(), "The record version is recognized, but its contents are invalid."},
        {PersistenceReadFailure::unreadableStorage(),
         "The preferences file that holds this record is damaged: what it holds could not be read."},
    };
    // Streaming c.text after the check names the failing case in the gtest output, since all cases
    // share one loop.
    for (const Case& c : cases)
        EXPECT_EQ(readFailureDescription(c.failure), QString::fromUtf8(c.text)) << c.text;
}

class RecoveryPage : public ::testing::Test {
protected:
    FakeSettingsWindowModel model;
    // Members initialise in declaration order, so model exists before controller binds to it.
    PersistenceRecoveryController controller{model};
};

TEST_F(RecoveryPage, OneCardPerUnreadableStoreInOrder)
{
    // One delivery issue yields one card whose reason is the invalidPayload description checked in
    // the first test.
    model.unreadable = {PersistenceIssue(Component::delivery, PersistenceReadFailure::invalidPayload())};
    ASSERT_EQ(controller.cards().size(), 1);
    const auto card = controller.cards().first();
    EXPECT_EQ(card.displayName, QStringLiteral("Reminder history and snoozes"));
    EXPECT_EQ(card.reason, QStringLiteral("The record version is recognized, but its contents are invalid."));
    EXPECT_EQ(card.resetWarning,
              QStringLiteral("Resetting removes snoozes and reminder history, so reminders may repeat."));

    // Reassigning the list checks that cards follow the model's order: settings, exclusions,
    // delivery.
    model.unreadable = {PersistenceIssue(Component::settings, PersistenceReadFailure::malformedEnvelope()),
                        PersistenceIssue(Component::exclusions, PersistenceReadFailure::invalidStoredType()),
                        PersistenceIssue(Component::delivery, PersistenceReadFailure::invalidPayload())};
    QStringList names;
    for (const auto& each : controller.cards())
        names << each.displayName;
    EXPECT_EQ(names, (QStringList{"Settings", "Meeting exclusions", "Reminder history and snoozes"}));
}

TEST_F(RecoveryPage, ConfirmationComposition)
{
    model.unreadable = {PersistenceIssue(Component::settings, PersistenceReadFailure::malformedEnvelope()),
                        PersistenceIssue(Component::exclusions, PersistenceReadFailure::malformedEnvelope()),
                        PersistenceIssue(Component::delivery, PersistenceReadFailure::unsupportedSchemaVersion(9))};
    // No reset has been asked for yet, so the title is the generic one rather than a per-component
    // one.
    EXPECT_EQ(controller.confirmation().title, QStringLiteral("Reset stored data?"));
    struct Case {
        Component component;
        const char* title;
        const char* message;
    };
    const Case cases[] = {
        {Component::settings, "Reset Settings?",
         "Resetting restores default alert preferences and calendar selection. This overwrites only the unreadable "
         "settings data and cannot be undone."},
        {Component::exclusions, "Reset Meeting exclusions?",
         "Resetting removes every exclusion, so previously excluded meetings may alert. This overwrites only the "
         "unreadable meeting exclusions data and cannot be undone."},
        {Component::delivery, "Reset Reminder history and snoozes?",
         "Resetting removes snoozes and reminder history, so reminders may repeat. This overwrites only the "
         "unreadable reminder history and snoozes data and cannot be undone."},
    };
    // Each case cancels before the next ask, so every confirmation is built from a fresh request,
    // and the final check proves that no amount of asking and cancelling reaches the model.
    for (const Case& c : cases) {
        controller.askToReset(c.component);
        EXPECT_EQ(controller.confirmation().title, QString::fromUtf8(c.title));
        EXPECT_EQ(controller.confirmation().message, QString::fromUtf8(c.message));
        controller.cancel();
    }
    EXPECT_TRUE(model.resets.isEmpty());
}

TEST_F(RecoveryPage, DamagedPreferencesFileSaysWhatTheResetReachesAndWhereTheFileIsKept)
{
    // All three stores fail with unreadableStorage, which marks them as living in one damaged
    // preferences file.
    model.unreadable = {PersistenceIssue(Component::settings, PersistenceReadFailure::unreadableStorage()),
                        PersistenceIssue(Component::exclusions, PersistenceReadFailure::unreadableStorage()),
                        PersistenceIssue(Component::delivery, PersistenceReadFailure::unreadableStorage())};
    // With a damaged file, neither the explanation nor the confirmation may claim other data is
    // left alone, and the message instead names the calendar accounts and where the damaged copy
    // is kept.
    EXPECT_FALSE(controller.explanation().contains(QStringLiteral("remain untouched")));
    controller.askToReset(Component::exclusions);
    const QString message = controller.confirmation().message;
    EXPECT_FALSE(message.contains(QStringLiteral("overwrites only")));
    EXPECT_TRUE(message.contains(QStringLiteral("connected calendar accounts"))) << message.toStdString();
    EXPECT_TRUE(
        message.contains(QStringLiteral("/home/ada/.config/com.zentrel.Quorvane as preferences.sqlite3.damaged-")))
        << message.toStdString();

    // One confirmation resets every store that lived in the damaged file, the chosen one first.
    controller.confirm();
    // The chosen store is reset first, then the others in the model's order, and each successful
    // reset removes its issue from model.unreadable.
    EXPECT_EQ(model.resets, (QList<Component>{Component::exclusions, Component::settings, Component::delivery}));
    EXPECT_TRUE(model.unreadable.isEmpty());
}

TEST_F(RecoveryPage, AFailedResetOfTheDamagedFileStopsTheOthers)
{
    model.unreadable = {PersistenceIssue(Component::settings, PersistenceReadFailure::unreadableStorage()),
                        PersistenceIssue(Component::delivery, PersistenceReadFailure::unreadableStorage())};
    // With failWrites set, the first reset fails and the remaining store is never tried, so both
    // cards stay and errorLine carries the model's message.
    model.failWrites = true;
    controller.askToReset(Component::settings);
    controller.confirm();
    EXPECT_EQ(model.resets, QList<Component>{Component::settings});
    EXPECT_EQ(controller.cards().size(), 2);
    EXPECT_EQ(controller.errorLine(), QStringLiteral("The preferences could not be written."));
}

TEST_F(RecoveryPage, OnlyAConfirmedResetReachesTheModel)
{
    model.unreadable = {PersistenceIssue(Component::settings, PersistenceReadFailure::malformedEnvelope()),
                        PersistenceIssue(Component::delivery, PersistenceReadFailure::invalidPayload())};
    // Cancelling clears the pending component and records no reset; a later confirm resets exactly
    // once, clears the pending component and leaves the settings card.
    controller.askToReset(Component::delivery);
    controller.cancel();
    EXPECT_FALSE(controller.pendingReset().has_value());
    EXPECT_TRUE(model.resets.isEmpty());
    controller.askToReset(Component::delivery);
    controller.confirm();
    EXPECT_EQ(model.resets, QList<Component>{Component::delivery});
    EXPECT_FALSE(controller.pendingReset().has_value());
    EXPECT_EQ(controller.cards().size(), 1);
}

TEST_F(RecoveryPage, ConfirmationDialogAndErrorRow)
{
    model.unreadable = {PersistenceIssue(Component::exclusions, PersistenceReadFailure::invalidPayload())};
    // The view is built on the same model; its visible button text is generic, so the accessible
    // name adds the display name to tell cards apart.
    PersistenceRecoveryView view(model);
    view.show();
    QPushButton* resetButton = nullptr;
    for (QPushButton* button : view.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Reset…"))
            resetButton = button;
    ASSERT_NE(resetButton, nullptr);
    EXPECT_EQ(resetButton->accessibleName(), QStringLiteral("Reset Meeting exclusions…"));

    // Writes fail before the click so that the confirmed reset produces the error row checked
    // below.
    model.failWrites = true;
    resetButton->click();
    QMessageBox* box = view.confirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Reset Meeting exclusions?"));
    QStringList buttons;
    QAbstractButton* reset = nullptr;
    for (QAbstractButton* button : box->buttons()) {
        buttons << button->text();
        // The destructive button is found by its role, not its text, so the check that follows
        // confirms its label separately.
        if (box->buttonRole(button) == QMessageBox::DestructiveRole)
            reset = button;
    }
    EXPECT_TRUE(buttons.contains(QStringLiteral("Cancel")));
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->text(), QStringLiteral("Reset"));
    reset->click();
    EXPECT_EQ(model.resets, QList<Component>{Component::exclusions});

    // The failure shows as the model's error line, selectable, and the card stays.
    QLabel* error = nullptr;
    for (QLabel* label : view.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("The preferences could not be written."))
            error = label;
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    // The error label must be selectable with the mouse, letting the user copy the message.
    EXPECT_TRUE(error->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The fixture's controller reads the same model, so the failed reset leaves its single card in
    // place.
    EXPECT_EQ(controller.cards().size(), 1);
}
