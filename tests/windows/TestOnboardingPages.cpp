/*
 * Builds OnboardingView on a FakeCalendarSetupModel and checks what each page shows and how it
 * reacts to keys and window sizes. `textsIn` gathers the text and place of each visible label and
 * button below a root widget, `readingOrder` sorts them into rows top to bottom and then left to
 * right, and `pageTexts` splits off the header from the page below it. The OnboardingPages fixture
 * shows a view at 720x640 with three calendars in two groups and drives its controller to a page
 * before reading it. HostedView instead puts the view in an activated window of its own and types
 * keys through the window handle, so key delivery follows the focus as on the desktop. The tests
 * compare page texts word for word per step and access state, open the direct-account sheet and
 * the empty-selection confirmation, and check the Return and Space rules under two styles, along
 * with centring, scrolling and the bottom row's position.
 */
#include "FakeCalendarSetupModel.h"
#include "windows/OnboardingView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

// Failures print the texts themselves.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

using namespace quorvane;
using namespace quorvane::testing;
using State = CalendarAuthorizationState;

// What each onboarding page shows, word for word: the header's texts, then the page's titles,
// labels and buttons in reading order (top to bottom, left to right within a row).
namespace {

// `place` is in the root widget's coordinates, which is what the reading-order sort compares.
struct Shown {
    QRect place;
    QString text;
};

QList<Shown> textsIn(QWidget& root)
{
    QList<Shown> shown;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        // isVisibleTo counts a widget hidden by any ancestor up to the root as not shown, without
        // depending on whether the root itself is on screen.
        if (!widget->isVisibleTo(&root))
            continue;
        QString text;
        // Only labels and buttons (including check boxes) carry text here; anything else, and any
        // empty text, is left out.
        if (const auto* label = qobject_cast<QLabel*>(widget))
            text = label->text();
        else if (const auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        if (!text.isEmpty())
            shown.append({QRect(widget->mapTo(&root, QPoint()), widget->size()), text});
    }
    return shown;
}

// The page's texts in reading order: rows by their middle, each row from the left.
QStringList readingOrder(QList<Shown> shown)
{
    // Sorting by vertical centre first lets items of different heights in one row still group
    // together.
    std::sort(shown.begin(), shown.end(),
              [](const Shown& a, const Shown& b) { return a.place.center().y() < b.place.center().y(); });
    QList<QList<Shown>> rows;
    for (const Shown& item : shown) {
        // An item joins the current row when its centre lies within 6 px of that row's first item.
        // Centres 100 and 105 share a row, while 100 and 107 start a new one; the distance is
        // always measured to the first item, never the last.
        if (!rows.isEmpty() && std::abs(rows.last().constFirst().place.center().y() - item.place.center().y()) <= 6)
            rows.last().append(item);
        else
            rows.append({item});
    }
    QStringList texts;
    for (QList<Shown>& row : rows) {
        std::sort(row.begin(), row.end(), [](const Shown& a, const Shown& b) { return a.place.x() < b.place.x(); });
        for (const Shown& item : row)
            texts << item.text;
    }
    return texts;
}

// The header (its name and subtitle column, then the step counter) and the page below it.
struct PageTexts {
    QStringList header;
    QStringList page;
};

PageTexts pageTexts(OnboardingView& view)
{
    // Pending show and layout events are processed first, so the geometry read below is the one
    // drawn.
    QCoreApplication::processEvents();
    PageTexts texts;
    QWidget* header = view.findChild<QWidget*>(QStringLiteral("onboardingHeader"));
    QList<Shown> inHeader = textsIn(*header);
    // The header is ordered by x alone. stable_sort keeps the name and subtitle, which share a
    // column, in findChildren order, ahead of the step counter on the right.
    std::stable_sort(inHeader.begin(), inHeader.end(),
                     [](const Shown& a, const Shown& b) { return a.place.x() < b.place.x(); });
    for (const Shown& item : inHeader)
        texts.header << item.text;
    QList<Shown> below;
    // An item counts as page content when its top lies at or below the header's bottom edge.
    for (const Shown& item : textsIn(view))
        if (item.place.top() >= header->geometry().bottom())
            below.append(item);
    texts.page = readingOrder(below);
    return texts;
}

class OnboardingPages : public ::testing::Test {
protected:
    // Three calendars in two groups: two local ones and one in an account-named group.
    void SetUp() override
    {
        model.groups = {
            calendarGroup(QStringLiteral("local"), QString(),
                          {QStringLiteral("personal"), QStringLiteral("birthdays")}),
            calendarGroup(QStringLiteral("google"), QStringLiteral("ann@example.com"), {QStringLiteral("work")})};
    }

    // The view at the onboarding window's own size, brought to a page.
    std::unique_ptr<OnboardingView> show(const std::function<void(OnboardingController&)>& bringTo)
    {
        // A fresh view per call; the finish callback does nothing here.
        auto view = std::make_unique<OnboardingView>(model, [] {});
        view->resize(720, 640);
        view->show();
        // The page is driven after show(), so the view follows the controller's changes as it
        // would on screen.
        bringTo(view->controller());
        QCoreApplication::processEvents();
        return view;
    }

    FakeCalendarSetupModel model;
};

// The view in a window of its own, as the program hosts it, shown and given the keyboard.
struct HostedView {
    QWidget window;
    OnboardingView* view;

    HostedView(
        FakeCalendarSetupModel& model, std::function<void()> onFinish = [] {})
    {
        // Made first and placed in its window after, as the program does.
        view = new OnboardingView(model, std::move(onFinish));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        window.resize(720, 640);
        window.show();
        window.activateWindow();
        // EXPECT rather than ASSERT, since a constructor cannot return early; without an active
        // window the typed keys below would reach nothing.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // A key as the desktop delivers it: to whatever has the keyboard in the window.
    void type(Qt::Key key)
    {
        // Sending the key to the window handle lets Qt route it to the focus widget, instead of
        // forcing it onto a chosen widget.
        QTest::keyClick(window.windowHandle(), key);
        QCoreApplication::processEvents();
    }

    // The title of the button (or check box) that has the keyboard, if one has.
    static QString focused()
    {
        // Check boxes are QAbstractButton too, so a focused box yields its text; any other focus
        // widget, or none, yields an empty string.
        const auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        return button ? button->text() : QString();
    }

    template<typename Widget = QAbstractButton>
    Widget* shown(const QString& text) const
    {
        // Returns the first widget on screen with that exact text, or nullptr when none is.
        for (Widget* widget : view->findChildren<Widget*>())
            if (widget->isVisible() && widget->text() == text)
                return widget;
        return nullptr;
    }

    // Once the step's page is shown.
    bool reaches(OnboardingStep step) const
    {
        // Polls for up to 30 s while processing events, for flows that end in a task; the extra
        // processEvents lets the view build the new page before it is inspected.
        const bool reached = QTest::qWaitFor([&] { return view->controller().step() == step; }, 30000);
        QCoreApplication::processEvents();
        return reached;
    }
};

const QString welcomeLead = QStringLiteral(
    "Quorvane takes over your active display just before an eligible event begins, then gets out of the way when you "
    "dismiss, join, or snooze it.");
const QString calendarsLead = QStringLiteral(
    "Only timed events in checked calendars can trigger a full-screen alert. You can change this later in Settings.");
const QStringList accessPoints = {
    QStringLiteral("Reads calendar names, meeting times, attendee status, location, notes, and conferencing links."),
    QStringLiteral("Does not modify Desktop Calendar or transmit those local event details."),
    QStringLiteral("You can disconnect calendar accounts in the desktop's Online Accounts settings at any time."),
};

} // namespace

TEST_F(OnboardingPages, Welcome)
{
    auto view = show([](OnboardingController&) {});
    // The window never gets smaller than its pages are drawn for.
    EXPECT_EQ(view->minimumSize(), QSize(680, 580));
    const PageTexts texts = pageTexts(*view);
    EXPECT_EQ(texts.header, (QStringList{"Quorvane", "Welcome", "Step 1 of 3"}));
    // Every label showing the counter must carry the longer accessible name.
    for (QLabel* label : view->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Step 1 of 3"))
            EXPECT_EQ(label->accessibleName(), QStringLiteral("Setup step 1 of 3"));
    EXPECT_EQ(
        texts.page,
        (QStringList{
            "Never miss the start",
            welcomeLead,
            "Flexible calendar sources",
            "Use calendars already in Desktop Calendar, then optionally connect Google Calendar or Outlook directly "
            "from Settings.",
            "Private by design",
            "There is no analytics service. Direct connections are read-only, use the provider's browser sign-in, "
            "and keep refresh tokens in the system keyring.",
            "Full access, read-only behavior",
            "The desktop calendar service offers no read-only access to event details. Quorvane reads through the "
            "desktop's own calendar access but never creates, edits, or deletes events.",
            "Continue",
        }));
}

TEST_F(OnboardingPages, AccessInEveryState)
{
    struct Case {
        State state;
        bool usable;
        bool flag;
        // An optional error line, shown after the three access points and before the buttons.
        std::optional<QString> error;
        QString status;
        QStringList buttons;
    };
    // The ellipsis is one character, written as a Unicode escape.
    const QString connect = QString::fromUtf8("Connect Google or Outlook\u2026");
    const Case cases[] = {
        {State::notDetermined,
         false,
         false,
         std::nullopt,
         "Allow Quorvane to read events from the accounts and calendars already synchronized with Desktop Calendar. "
         "Quorvane will connect to the desktop calendar service next.",
         {"Back", connect, "Allow Calendar Access"}},
        {State::denied,
         false,
         false,
         QStringLiteral("The desktop calendar service could not be reached."),
         "Calendar access was denied. Check that the desktop calendar service is running and lets Quorvane connect, "
         "then check again.",
         {"Back", connect, "Open Online Accounts", "Check Again"}},
        {State::restricted,
         false,
         true,
         std::nullopt,
         "The desktop calendar service is not available on this computer. It is required before meetings from Desktop "
         "Calendar can be monitored.",
         {connect, "Open Online Accounts", "Check Again"}},
        {State::writeOnly,
         false,
         false,
         std::nullopt,
         "The current access can add events but cannot read them. Check the desktop calendar service, then check again.",
         {"Back", connect, "Open Online Accounts", "Check Again"}},
        {State::unknown,
         false,
         false,
         std::nullopt,
         "The desktop calendar service returned an unfamiliar state. Check that it is running, then try again.",
         {"Back", connect, "Open Online Accounts", "Check Again"}},
        {State::fullAccess,
         true,
         false,
         std::nullopt,
         "Calendar access is ready. Continue to choose which calendars can trigger alerts.",
         {"Back", connect, "Choose Calendars"}},
        {State::fullAccess,
         true,
         true,
         std::nullopt,
         "Calendar access is ready. Continue to choose which calendars can trigger alerts.",
         {connect, "Resume"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        model.state = c.state;
        model.usable = c.usable;
        model.onboardingComplete = c.flag;
        model.error = c.error;
        auto view = show([](OnboardingController& controller) {
            // In the usable case continue skips to calendars, and Back returns to access, so every
            // case is read on the access page.
            controller.continueFromWelcome();
            // With a usable source the welcome page leads on to the calendars; their Back returns.
            if (controller.step() == OnboardingStep::calendars)
                controller.backToAccess();
        });
        const PageTexts texts = pageTexts(*view);
        EXPECT_EQ(texts.header, (QStringList{"Quorvane", "Calendar access", "Step 2 of 3"}));
        // Expected order: page title, the state's status, the three fixed points, the error if
        // any, then the buttons from left to right.
        QStringList expected{"Connect your calendars", c.status};
        expected << accessPoints;
        if (c.error)
            expected << *c.error;
        expected << c.buttons;
        EXPECT_EQ(texts.page, expected);
    }
}

TEST_F(OnboardingPages, CalendarsWithAndWithoutCalendars)
{
    model.state = State::fullAccess;
    model.usable = true;
    auto view = show([](OnboardingController& controller) {
        controller.continueFromWelcome();
        // Unticking one of three calendars gives the "2 of 3 selected" counter below.
        controller.setCalendar(QStringLiteral("birthdays"), false);
    });
    PageTexts texts = pageTexts(*view);
    EXPECT_EQ(texts.header, (QStringList{"Quorvane", "Choose calendars", "Step 3 of 3"}));
    EXPECT_EQ(texts.page, (QStringList{"Choose calendars to monitor", calendarsLead, "2 of 3 selected", "Select All",
                                       "Clear", "On This Computer", "PERSONAL", "BIRTHDAYS", "ann@example.com", "WORK",
                                       "Back", "Refresh", "Finish Setup"}));
    // Every calendar check box shares one accessible description.
    for (QCheckBox* box : view->findChildren<QCheckBox*>())
        EXPECT_EQ(box->accessibleDescription(),
                  QStringLiteral("Controls whether this calendar can trigger meeting alerts"));

    // The second view is built fresh with no calendars and an error; assigning it destroys the
    // first view.
    model.groups.clear();
    model.error = QStringLiteral("The calendar list could not be loaded.");
    view = show([](OnboardingController& controller) { controller.continueFromWelcome(); });
    texts = pageTexts(*view);
    // "Refresh" appears twice: once in the empty-list card and once in the bottom row.
    EXPECT_EQ(texts.page,
              (QStringList{"Choose calendars to monitor", calendarsLead, "No calendars found",
                           "Add an account or local calendar in Desktop Calendar, connect Google or Outlook directly, "
                           "then refresh. You can also finish now and enable calendars later.",
                           "Open Calendar", QString::fromUtf8("Connect Google or Outlook\u2026"), "Refresh",
                           "The calendar list could not be loaded.", "Back", "Refresh",
                           QString::fromUtf8("Finish Without Calendars\u2026")}));
}

TEST_F(OnboardingPages, Complete)
{
    model.state = State::fullAccess;
    model.usable = true;
    auto view = show([&](OnboardingController& controller) {
        controller.continueFromWelcome();
        // The flag is set before completing, as in each test here that reaches complete.
        model.onboardingComplete = true;
        controller.completeSetup();
    });
    const PageTexts texts = pageTexts(*view);
    // The complete page's header has no step counter, matching stepNumber's empty result for
    // complete.
    EXPECT_EQ(texts.header, (QStringList{"Quorvane", "Setup complete"}));
    EXPECT_EQ(texts.page, (QStringList{QString::fromUtf8("You\u2019re all set"),
                                       "Quorvane is running in the system tray. Use the calendar-and-clock icon to see "
                                       "upcoming meetings, change settings, or quit.",
                                       "Done"}));
}

TEST_F(OnboardingPages, DirectAccountSheetAndEmptySelectionConfirmation)
{
    model.state = State::fullAccess;
    model.usable = true;
    auto view = show([](OnboardingController& controller) {
        controller.continueFromWelcome();
        controller.setShowsDirectAccountSetup(true);
    });
    QCoreApplication::processEvents();
    // Asking the controller to show direct account setup must give the view a sheet dialog.
    QDialog* sheet = view->directAccountSheet();
    ASSERT_NE(sheet, nullptr);
    QCoreApplication::processEvents();
    const QStringList sheetTexts = readingOrder(textsIn(*sheet));
    ASSERT_GE(sheetTexts.size(), 3);
    // Only the sheet's first two texts and its last button are fixed; whatever lies between is not
    // compared.
    EXPECT_EQ(sheetTexts.mid(0, 2),
              (QStringList{"Connect a direct calendar account",
                           "Google and Outlook connections are read-only. Provider refresh tokens are stored in the "
                           "system keyring."}));
    EXPECT_EQ(sheetTexts.last(), QStringLiteral("Done"));
    // Rejecting the sheet closes it before the empty-selection flow is tried.
    sheet->reject();
    QCoreApplication::processEvents();

    view->controller().clearCalendarSelection();
    view->controller().finishSetup();
    QMessageBox* confirmation = nullptr;
    // The confirmation may be a child of the view or a top-level box, and it may appear only after
    // events run, so up to 20 rounds are tried for either.
    for (int i = 0; i < 20 && !confirmation; ++i) {
        QCoreApplication::processEvents();
        confirmation = view->findChild<QMessageBox*>();
        if (!confirmation)
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible())
                    confirmation = box;
    }
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->windowTitle(), QStringLiteral("Finish without monitored calendars?"));
    // The title and the main text repeat the same question.
    EXPECT_EQ(confirmation->text(), QStringLiteral("Finish without monitored calendars?"));
    EXPECT_EQ(confirmation->informativeText(),
              QStringLiteral("No meetings will trigger an alert until you enable at least one calendar in Settings."));
    // The desktop's button order decides where each stands.
    QStringList buttons;
    for (QAbstractButton* button : confirmation->buttons())
        buttons << button->text();
    // Sorted before comparing, because the style decides the buttons' order.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Cancel", "Finish Without Calendars"}));
    confirmation->reject();
}

// Return (or the keypad's Enter) runs the page's main button from wherever the keyboard is on the
// page: the control that has the focus, or a calendar's check box that the user just ticked.
TEST_F(OnboardingPages, ReturnRunsEachPagesMainButton)
{
    bool finished = false;
    model.state = State::denied;
    // The view is shown on its own without a hosting window; `press` delivers keys straight to a
    // widget.
    OnboardingView view(model, [&] { finished = true; });
    view.resize(720, 640);
    view.show();
    QCoreApplication::processEvents();
    const auto press = [&](QWidget* target, Qt::Key key = Qt::Key_Return) {
        QCoreApplication::processEvents();
        // The key goes to the given widget, else to the view's focus widget, else to the view
        // itself.
        QTest::keyClick(target ? target : view.focusWidget() ? view.focusWidget() : &view, key);
        QCoreApplication::processEvents();
    };
    const auto firstBox = [&] {
        const QList<QCheckBox*> boxes = view.findChildren<QCheckBox*>();
        for (QCheckBox* box : boxes)
            if (box->isVisible())
                return box;
        return static_cast<QCheckBox*>(nullptr);
    };

    // Denied access is not usable, so continuing from welcome stops on access.
    press(nullptr);
    ASSERT_EQ(view.controller().step(), OnboardingStep::access);

    // Denied access: "Check Again", also with the keyboard on the page itself.
    model.onReload = [&] {
        model.state = State::fullAccess;
        model.usable = true;
    };
    // The keypad's Enter, sent to the page rather than to any button, must count as Return.
    press(&view, Qt::Key_Enter);
    EXPECT_TRUE(model.calls.contains(QStringLiteral("reload")));
    ASSERT_EQ(view.controller().step(), OnboardingStep::calendars);
    // Cleared so that the Refresh below only reloads, without changing the model.
    model.onReload = nullptr;

    // While the calendars reload the finish button is disabled, and Return with it.
    model.gate.held = true;
    for (QPushButton* button : view.findChildren<QPushButton*>())
        if (button->isVisible() && button->text() == QStringLiteral("Refresh"))
            button->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(view.controller().isWorking());
    press(firstBox());
    // With the finish button disabled, Return on a check box completes nothing.
    EXPECT_FALSE(model.calls.contains(QStringLiteral("completeOnboarding")));
    model.gate.release();
    ASSERT_FALSE(view.controller().isWorking());

    QCheckBox* box = firstBox();
    ASSERT_NE(box, nullptr);
    // Two clicks tick and untick the box, leaving the selection as it was while the box has just
    // been used.
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::mouseClick(box, Qt::LeftButton);
    press(box);
    EXPECT_TRUE(model.calls.contains(QStringLiteral("completeOnboarding")));
    ASSERT_EQ(view.controller().step(), OnboardingStep::complete);

    // On complete, Return runs Done, which calls the finish callback.
    press(nullptr);
    EXPECT_TRUE(finished);
}

// A modified Return is not the page's to take.
TEST_F(OnboardingPages, ShiftReturnLeavesThePageAsItIs)
{
    auto view = show([](OnboardingController&) {});
    // Shift+Return goes to the view itself; welcome's Continue must not run.
    QTest::keyClick(view.get(), Qt::Key_Return, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->controller().step(), OnboardingStep::welcome);
}

// A wide window keeps every page's lines at a readable width, centred, header included; at the
// window's smallest size the pages use its whole width as before.
TEST_F(OnboardingPages, AWideWindowKeepsThePagesReadableAndCentred)
{
    model.state = State::fullAccess;
    model.usable = true;
    // Welcome, access (reached through calendars and back), calendars and complete, in that order.
    const std::function<void(OnboardingController&)> pages[] = {
        [](OnboardingController&) {},
        [](OnboardingController& c) {
            c.continueFromWelcome();
            c.backToAccess();
        },
        [](OnboardingController& c) { c.continueFromWelcome(); },
        [&](OnboardingController& c) {
            c.continueFromWelcome();
            model.onboardingComplete = true;
            c.completeSetup();
        },
    };
    for (const auto& bringTo : pages) {
        // Reset for each page because the complete page's builder sets the flag.
        model.onboardingComplete = false;
        auto view = show(bringTo);
        SCOPED_TRACE(OnboardingController::stepTitle(view->controller().step()).toStdString());
        for (const int width : {680, 1900}) {
            view->resize(width, 1000);
            QCoreApplication::processEvents();
            // Start from the widest possible extremes so the first label or button narrows them.
            int left = width;
            int right = 0;
            for (QWidget* widget : view->findChildren<QWidget*>()) {
                // Only visible labels and buttons are measured; frames and containers may span the
                // full width.
                if (!widget->isVisibleTo(view.get())
                    || (!qobject_cast<QLabel*>(widget) && !qobject_cast<QAbstractButton*>(widget)))
                    continue;
                const QRect place(widget->mapTo(view.get(), QPoint()), widget->size());
                left = std::min(left, place.left());
                right = std::max(right, place.right() + 1);
            }
            // Centred (the header's and the pages' margins differ by a few pixels) and no wider
            // than the readable column; at the smallest size the margins stay those of the pages.
            EXPECT_NEAR(width - right, left, 4) << width;
            // At 1900 px the column begins at (1900 - 760) / 2 = 570, so left must lie in
            // 570..604. At 680 px the difference is negative, clamped to 0, so left lies in 0..34.
            EXPECT_GE(left, std::max(0, (width - 760) / 2)) << width;
            EXPECT_LE(left, std::max(0, (width - 760) / 2) + 34) << width;
        }
    }
}

// With more calendars than the window has room for, the list scrolls inside its own rounded
// frame, between the selection bar and the bottom bar, which stay in view.
TEST_F(OnboardingPages, ManyCalendarsScrollInsideTheirFrame)
{
    model.state = State::fullAccess;
    model.usable = true;
    // Enough calendars to overflow 680x580; the count of 14 is asserted below.
    model.groups = fourteenCalendars();
    auto view = show([](OnboardingController& c) { c.continueFromWelcome(); });
    view->resize(680, 580);
    QCoreApplication::processEvents();
    ASSERT_EQ(view->controller().step(), OnboardingStep::calendars);
    ASSERT_EQ(view->findChildren<QCheckBox*>().size(), 14);

    const auto placeOf = [&](const QWidget* widget) {
        return QRect(widget->mapTo(view.get(), QPoint()), widget->size());
    };
    QScrollArea* list = nullptr;
    // Keeps the last visible scroll area; the page is expected to show one, the calendar list.
    for (QScrollArea* scroll : view->findChildren<QScrollArea*>())
        if (scroll->isVisibleTo(view.get()))
            list = scroll;
    ASSERT_NE(list, nullptr);
    // The rounded frame holds the scroll area, not the other way round.
    auto* frame = qobject_cast<QFrame*>(list->parentWidget());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->objectName(), QStringLiteral("setupCard"));
    const QRect framePlace = placeOf(frame);
    // At 680 px the frame keeps 30 px from both window edges.
    EXPECT_EQ(framePlace.left(), 30);
    EXPECT_EQ(view->width() - framePlace.right() - 1, 30);
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_TRUE(bar->isVisibleTo(view.get())) << "14 calendars fit at 680x580?";
    // Shrinking the frame by one pixel on each side keeps the bar off its border.
    EXPECT_TRUE(framePlace.adjusted(1, 1, -1, -1).contains(placeOf(bar))) << "the scroll bar is outside the frame";

    // The bottom bar, its dividing line and the finish button stay below the frame, in the window.
    QPushButton* finish = nullptr;
    for (QPushButton* button : view->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Finish Setup"))
            finish = button;
    ASSERT_NE(finish, nullptr);
    // Each visible horizontal divider lower than the frame's top must lie wholly below the frame,
    // with none inside or across it.
    for (const QFrame* line : view->findChildren<QFrame*>())
        if (line->frameShape() == QFrame::HLine && line->isVisibleTo(view.get())
            && placeOf(line).top() > framePlace.top())
            EXPECT_GT(placeOf(line).top(), framePlace.bottom());
    EXPECT_GT(placeOf(finish).top(), framePlace.bottom());
    // The finish button is still inside the window despite the long list.
    EXPECT_LE(placeOf(finish).bottom(), view->height());

    // A few calendars: the frame is as tall as its list, with no scroll bar.
    model.setGroups({calendarGroup(QStringLiteral("local"), QString(), {QStringLiteral("personal")})});
    const auto scrollsLeft = [&] {
        for (QScrollArea* scroll : view->findChildren<QScrollArea*>())
            if (scroll->isVisibleTo(view.get()) && scroll->verticalScrollBar()->isVisibleTo(view.get()))
                return true;
        return false;
    };
    // The scroll bar may disappear only after later layout passes, so the check waits up to 30 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !scrollsLeft(); }, 30000));
}

// At first start and on every later page the keyboard is on the page's main button: Return and
// Space run it without a Tab first.
TEST_F(OnboardingPages, EachPageOpensWithTheKeyboardOnItsMainButton)
{
    // Each key gets a fresh hosted view, so both start from the first page with nothing typed
    // before.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Space");
        HostedView hosted(model);
        EXPECT_EQ(HostedView::focused(), QStringLiteral("Continue"));
        hosted.type(key);
        EXPECT_TRUE(hosted.reaches(OnboardingStep::access));
    }

    // One keyboard-only run through every page to the finish callback.
    bool finished = false;
    HostedView hosted(model, [&] { finished = true; });
    hosted.type(Qt::Key_Return);
    ASSERT_TRUE(hosted.reaches(OnboardingStep::access));
    EXPECT_EQ(HostedView::focused(), QStringLiteral("Allow Calendar Access"));
    // The access request grants full access and usability, so Allow leads on to calendars.
    model.onRequestAccess = [&] {
        model.state = State::fullAccess;
        model.usable = true;
    };
    hosted.type(Qt::Key_Return);
    ASSERT_TRUE(hosted.reaches(OnboardingStep::calendars));
    // Every calendar starts ticked, so Return on Finish Setup completes without the
    // empty-selection confirmation.
    EXPECT_EQ(HostedView::focused(), QStringLiteral("Finish Setup"));
    hosted.type(Qt::Key_Return);
    ASSERT_TRUE(hosted.reaches(OnboardingStep::complete));
    EXPECT_EQ(HostedView::focused(), QStringLiteral("Done"));
    hosted.type(Qt::Key_Return);
    EXPECT_TRUE(finished);
}

// One rule under every style: a focused button takes Return and Space, a focused check box
// toggles with Space only, and Return anywhere but on a button runs the page's main button.
TEST_F(OnboardingPages, ReturnAndSpaceFollowTheDesktopsRule)
{
    struct Case {
        const char* name;
        OnboardingStep page;
        QString focus; // a button's or check box's title; empty: no button
        Qt::Key key;
        OnboardingStep leadsTo;
        QStringList calls;
        // Only checked where the calendars page stays where it was, which is the Space toggle and
        // none of the other cases.
        bool boxTicked = true;
    };
    // The check box of the calendar "personal".
    const QString box = QStringLiteral("PERSONAL");
    const Case cases[] = {
        {.name = "Return on Back goes back",
         .page = OnboardingStep::access,
         .focus = QStringLiteral("Back"),
         .key = Qt::Key_Return,
         .leadsTo = OnboardingStep::welcome,
         .calls = {}},
        {.name = "Space on Back goes back",
         .page = OnboardingStep::access,
         .focus = QStringLiteral("Back"),
         .key = Qt::Key_Space,
         .leadsTo = OnboardingStep::welcome,
         .calls = {}},
        {.name = "Return on a side button runs it",
         .page = OnboardingStep::access,
         .focus = QStringLiteral("Open Online Accounts"),
         .key = Qt::Key_Return,
         .leadsTo = OnboardingStep::access,
         .calls = {QStringLiteral("openCalendarPrivacySettings")}},
        {.name = "Return on no button runs the main one",
         .page = OnboardingStep::access,
         .focus = QString(),
         .key = Qt::Key_Return,
         .leadsTo = OnboardingStep::access,
         .calls = {QStringLiteral("reload")}},
        {.name = "Space on a check box toggles it",
         .page = OnboardingStep::calendars,
         .focus = box,
         .key = Qt::Key_Space,
         .leadsTo = OnboardingStep::calendars,
         .calls = {},
         .boxTicked = false},
        {.name = "Return on a check box finishes",
         .page = OnboardingStep::calendars,
         .focus = box,
         .key = Qt::Key_Return,
         .leadsTo = OnboardingStep::complete,
         .calls = {QStringLiteral("completeOnboarding")}},
        {.name = "Return on Back of the calendars page goes back",
         .page = OnboardingStep::calendars,
         .focus = QStringLiteral("Back"),
         .key = Qt::Key_Return,
         .leadsTo = OnboardingStep::access,
         .calls = {}},
    };
    // The current style is remembered so it can be put back after both styles have run.
    const QString beforeName = QApplication::style()->name();
    for (const QString& styleName : {QStringLiteral("Fusion"), QStringLiteral("Windows")}) {
        QApplication::setStyle(QStyleFactory::create(styleName));
        for (const Case& c : cases) {
            SCOPED_TRACE(styleName.toStdString() + ": " + c.name);
            // Calls, the flag and the reload hook are reset per case, since the fixture's model is
            // shared.
            model.calls.clear();
            model.onboardingComplete = false;
            model.onReload = nullptr;
            // Denied access offers Back, the settings and "Check Again"; reached from the welcome.
            model.state = c.page == OnboardingStep::access ? State::denied : State::fullAccess;
            model.usable = c.page != OnboardingStep::access;
            HostedView hosted(model);
            hosted.view->controller().continueFromWelcome();
            ASSERT_TRUE(hosted.reaches(c.page));
            if (c.focus.isEmpty()) {
                // With no button named, the focus goes to the view itself, so Return has no button
                // to press.
                hosted.view->setFocus();
            } else {
                QAbstractButton* target = hosted.shown(c.focus);
                ASSERT_NE(target, nullptr);
                // TabFocusReason gives the focus as if the user had tabbed there.
                target->setFocus(Qt::TabFocusReason);
            }
            QCoreApplication::processEvents();
            hosted.type(c.key);
            EXPECT_TRUE(hosted.reaches(c.leadsTo));
            EXPECT_EQ(model.calls, c.calls);
            // The box state is only known to matter where the key left the calendars page in
            // place.
            if (c.page == OnboardingStep::calendars && c.leadsTo == OnboardingStep::calendars)
                EXPECT_EQ(hosted.view->controller().isCalendarSelected(QStringLiteral("personal")), c.boxTicked);
        }
    }
    QApplication::setStyle(QStyleFactory::create(beforeName));
}

// The row of buttons at the bottom stands at the same place on every page: the main button the
// same distance from the window's right and bottom edges, the first button from its left edge.
TEST_F(OnboardingPages, TheBottomRowStaysInPlaceFromPageToPage)
{
    model.state = State::fullAccess;
    model.usable = true;
    const struct {
        const char* name;
        std::function<void(OnboardingController&)> bringTo;
        QString first, main;
    } pages[] = {
        {"welcome", [](OnboardingController&) {}, QString(), QStringLiteral("Continue")},
        {"access",
         [](OnboardingController& c) {
             c.continueFromWelcome();
             c.backToAccess();
         },
         QStringLiteral("Back"), QStringLiteral("Choose Calendars")},
        {"calendars", [](OnboardingController& c) { c.continueFromWelcome(); }, QStringLiteral("Back"),
         QStringLiteral("Finish Setup")},
        {"complete",
         [&](OnboardingController& c) {
             c.continueFromWelcome();
             model.onboardingComplete = true;
             c.completeSetup();
         },
         QString(), QStringLiteral("Done")},
    };
    std::optional<QMargins> mainPlace;
    std::optional<int> firstLeft;
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        model.onboardingComplete = false;
        auto view = show(page.bringTo);
        view->resize(680, 600);
        QCoreApplication::processEvents();
        const auto placeOf = [&](const QString& text) -> std::optional<QRect> {
            for (QPushButton* button : view->findChildren<QPushButton*>())
                if (button->isVisibleTo(view.get()) && button->text() == text)
                    return QRect(button->mapTo(view.get(), QPoint()), button->size());
            return std::nullopt;
        };
        const std::optional<QRect> main = placeOf(page.main);
        ASSERT_TRUE(main.has_value());
        // Only the right and bottom distances of the main button are kept; left and top stay 0 so
        // QMargins can be compared whole.
        const QMargins fromEdges(0, 0, view->width() - main->right() - 1, view->height() - main->bottom() - 1);
        if (!mainPlace)
            mainPlace = fromEdges;
        EXPECT_EQ(fromEdges, *mainPlace);
        if (!page.first.isEmpty()) {
            const std::optional<QRect> first = placeOf(page.first);
            ASSERT_TRUE(first.has_value());
            if (!firstLeft)
                firstLeft = first->left();
            EXPECT_EQ(first->left(), *firstLeft);
            // The first button's left inset equals the main button's right inset, so the bottom
            // row is symmetric in the window.
            EXPECT_EQ(first->left(), fromEdges.right());
        }
    }
}
