/*
 * Tests the General settings page and its controller, each built over the same fake settings model
 * and fake launch-at-login. The stored alert lead time is read in seconds, shown in whole minutes
 * and written back as minutes through the model's recorded updates. `model.publish()` pushes
 * stored values to a page that is already built, and `model.failWrites` makes writes fail so the
 * page must show the stored values again. The launch-at-login fake's state drives both the
 * controller's answers and the page's switch directly.
 */
#include "FakeSettingsWindowModel.h"

#include "windows/GeneralSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;
using State = LaunchAtLoginControlling::State;

// Zero reads "At start time", one minute is singular, and every other count stays in minutes, even
// two hours.
TEST(GeneralSettingsController, LeadTimeLabel)
{
    struct Case {
        int minutes;
        const char* label;
    };
    const Case cases[] = {{0, "At start time"},
                          {1, "1 minute before"},
                          {2, "2 minutes before"},
                          {45, "45 minutes before"},
                          {120, "120 minutes before"}};
    for (const Case& c : cases)
        EXPECT_EQ(GeneralSettingsController::leadTimeLabel(c.minutes), QString::fromUtf8(c.label));
}

// Any page a test builds shares these two fakes with `controller`, so a write through one is read
// by the other; `controller` must stay declared after the members it is built from.
class GeneralPage : public ::testing::Test {
protected:
    FakeSettingsWindowModel model;
    FakeLaunchAtLogin launchAtLogin;
    GeneralSettingsController controller{model, launchAtLogin};
};

TEST_F(GeneralPage, StoredLeadTimeIsShownInWholeMinutesAndSteppingWritesWholeMinutes)
{
    struct Case {
        double storedSeconds;
        int shown;
        bool canDecrease;
        bool canIncrease;
    };
    // Seconds round down to minutes: 90 s shows 1 and 7199 s shows 119. Decreasing stops at 0 and
    // increasing stops at 7200 s, which is 120 minutes.
    const Case cases[] = {{0, 0, false, true}, {90, 1, true, true}, {7199, 119, true, true}, {7200, 120, true, false}};
    for (const Case& c : cases) {
        model.stored.setAlertLeadTime(c.storedSeconds);
        EXPECT_EQ(controller.leadTimeMinutes(), c.shown) << c.storedSeconds;
        EXPECT_EQ(controller.canDecreaseLeadTime(), c.canDecrease) << c.storedSeconds;
        EXPECT_EQ(controller.canIncreaseLeadTime(), c.canIncrease) << c.storedSeconds;
    }

    // 90 s shows as 1; one step up stores 120 s, one step down from there stores 60 s, and from
    // 90 s one step down stores 0.
    model.stored.setAlertLeadTime(90);
    GeneralSettings page(model, launchAtLogin);
    auto* stepper = page.findChild<QSpinBox*>();
    ASSERT_NE(stepper, nullptr);
    EXPECT_EQ(stepper->value(), 1);
    stepper->stepUp();
    EXPECT_EQ(model.stored.alertLeadTime(), 120.0);
    // Storing 90 s again and publishing returns the page to showing 1, so the next step goes from
    // 1 down to 0.
    model.stored.setAlertLeadTime(90);
    model.publish();
    stepper->stepDown();
    EXPECT_EQ(model.stored.alertLeadTime(), 0.0);
    // Exactly two writes: the step up wrote 2 minutes and the step down wrote 0. Each carries no
    // mode and keeps the selection.
    ASSERT_EQ(model.updates.size(), 2);
    EXPECT_EQ(model.updates[0].minutes, 2.0);
    EXPECT_EQ(model.updates[1].minutes, 0.0);
    for (const auto& update : model.updates) {
        EXPECT_FALSE(update.mode.has_value());
        EXPECT_TRUE(update.keepsSelection);
    }
}

TEST_F(GeneralPage, FailedSaveShowsTheStoredValuesAgain)
{
    model.stored.setAlertLeadTime(300);
    GeneralSettings page(model, launchAtLogin);
    auto* stepper = page.findChild<QSpinBox*>();
    // With writes failing, stepping up from 5 minutes leaves 300 s stored, and the stepper returns
    // to 5.
    model.failWrites = true;
    stepper->stepUp();
    EXPECT_EQ(stepper->value(), 5);
    EXPECT_EQ(model.stored.alertLeadTime(), 300.0);
}

namespace {

// What the row that a form labels `title` shows beside its label.
QStringList fieldTexts(QWidget& page, const QString& title)
{
    // Only a label whose text equals `title` exactly and that sits in its parent's form layout
    // gives a row; every other label leaves `row` at -1 and is skipped.
    for (QLabel* label : page.findChildren<QLabel*>()) {
        auto* form = label->text() == title ? qobject_cast<QFormLayout*>(label->parentWidget()->layout()) : nullptr;
        int row = -1;
        QFormLayout::ItemRole role;
        if (form)
            form->getWidgetPosition(label, &row, &role);
        if (row < 0)
            continue;
        // Walks the field cell breadth first, flattening nested layouts. It collects non-empty
        // label texts and spin box texts in the order it meets them.
        QList<QLayoutItem*> items{form->itemAt(row, QFormLayout::FieldRole)};
        QStringList texts;
        while (!items.isEmpty()) {
            QLayoutItem* item = items.takeFirst();
            if (QLayout* layout = item->layout())
                for (int index = 0; index < layout->count(); ++index)
                    items << layout->itemAt(index);
            if (auto* shown = qobject_cast<QLabel*>(item->widget()); shown && !shown->text().isEmpty())
                texts << shown->text();
            if (auto* stepper = qobject_cast<QAbstractSpinBox*>(item->widget()))
                texts << stepper->text();
        }
        return texts;
    }
    // No matching labelled row gives an empty list.
    return {};
}

} // namespace

TEST_F(GeneralPage, TheLeadTimeIsSaidOnceInTheColumnOfTheRowsBelow)
{
    GeneralSettings page(model, launchAtLogin);
    page.resize(640, 600);
    page.show();
    auto* stepper = page.findChild<QSpinBox*>();
    auto* picker = page.findChild<QComboBox*>();
    ASSERT_NE(stepper, nullptr);
    ASSERT_NE(picker, nullptr);
    std::optional<QRect> place;
    // These values cover the zero, singular, plural and top-of-range labels, each published and
    // processed before the row is read.
    for (const int minutes : {0, 1, 2, 45, 100, 120}) {
        SCOPED_TRACE(minutes);
        model.stored.setAlertLeadTime(minutes * 60.0);
        model.publish();
        QCoreApplication::processEvents();
        // Joined, the row's texts must equal the one label exactly, so nothing beside the stepper
        // says the lead time a second time.
        EXPECT_EQ(fieldTexts(page, QStringLiteral("Show alert")).join(QStringLiteral(" | ")).toStdString(),
                  GeneralSettingsController::leadTimeLabel(minutes).toStdString());
        // Neither the control nor its text moves as the text changes.
        auto* text = stepper->findChild<QLineEdit*>();
        ASSERT_NE(text, nullptr);
        const QRect shown(text->mapTo(&page, QPoint()), text->size());
        // The first value records where the text field sits; every later value must leave it in
        // that same place.
        EXPECT_EQ(shown, place.value_or(shown));
        place = shown;
        EXPECT_TRUE(text->alignment() & Qt::AlignLeft);
        // The field must be wide enough for the text it shows at every value.
        EXPECT_GE(text->width(), text->fontMetrics().horizontalAdvance(stepper->text()));
    }
    // The stepper and the picker start at the same x, one column.
    EXPECT_EQ(stepper->mapTo(&page, QPoint()).x(), picker->mapTo(&page, QPoint()).x());
}

TEST_F(GeneralPage, ChoosingMeetingLikeStoresOnlyTheMode)
{
    GeneralSettings page(model, launchAtLogin);
    auto* picker = page.findChild<QComboBox*>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("All timed events"));
    EXPECT_EQ(picker->itemText(1), QStringLiteral("Meeting-like only"));
    EXPECT_EQ(picker->accessibleName(), QStringLiteral("Eligible events"));
    // Emitting `activated` stands in for a user's choice; the single update carries only the mode,
    // with no minutes.
    Q_EMIT picker->activated(1);
    ASSERT_EQ(model.updates.size(), 1);
    EXPECT_EQ(model.updates[0].mode, EligibilityMode::meetingLike);
    EXPECT_FALSE(model.updates[0].minutes.has_value());
    EXPECT_TRUE(model.updates[0].keepsSelection);
    EXPECT_EQ(model.stored.eligibilityMode, EligibilityMode::meetingLike);
}

TEST_F(GeneralPage, StartupRowsFollowTheController)
{
    struct Case {
        State state;
        bool on;
        bool switchEnabled;
        bool unavailableRow;
    };
    // `requiresApproval` still counts as on; only `unavailable` disables the switch and shows the
    // unavailable row.
    const Case cases[] = {{State::disabled, false, true, false},
                          {State::enabled, true, true, false},
                          {State::requiresApproval, true, true, false},
                          {State::unavailable, false, false, true}};
    GeneralSettings page(model, launchAtLogin);
    auto* toggle = page.findChild<QCheckBox*>();
    ASSERT_NE(toggle, nullptr);
    for (const Case& c : cases) {
        // Setting the fake's state alone must update both the controller and the checkbox, with no
        // publish.
        launchAtLogin.set(c.state);
        EXPECT_EQ(controller.launchAtLoginOn(), c.on);
        EXPECT_EQ(controller.showsUnavailableRow(), c.unavailableRow);
        EXPECT_EQ(toggle->isChecked(), c.on);
        EXPECT_EQ(toggle->isEnabled(), c.switchEnabled);
    }
}

TEST_F(GeneralPage, RegistrationFailureStaysVisibleUntilTheNextSwitch)
{
    GeneralSettings page(model, launchAtLogin);
    page.show();
    auto* toggle = page.findChild<QCheckBox*>();
    // The failing switch is attempted once and the box stays unchecked. The error stays through a
    // refresh and goes only when the next switch succeeds.
    launchAtLogin.failure = QStringLiteral("Permission denied");
    toggle->click();
    EXPECT_EQ(launchAtLogin.switches, QList<bool>{true});
    EXPECT_FALSE(toggle->isChecked());
    const auto showsError = [&page] {
        for (QLabel* label : page.findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Permission denied"))
                return label->isVisible();
        return false;
    };
    EXPECT_TRUE(showsError());
    launchAtLogin.refresh();
    EXPECT_TRUE(showsError());
    launchAtLogin.failure.reset();
    toggle->click();
    EXPECT_FALSE(showsError());
    EXPECT_TRUE(toggle->isChecked());
}

TEST_F(GeneralPage, TestAlertAsksTheModel)
{
    // One request of the controller reaches the model as one test alert.
    controller.showTestAlert();
    EXPECT_EQ(model.testAlerts, 1);
}
