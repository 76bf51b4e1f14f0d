/*
 * Tests the calendar settings controller and the two calendar pages against a
 * FakeCalendarSetupModel. It covers the texts built from reconciliation issues, the removal
 * confirmation, group titles, health issue text, enabling a calendar, dismissing an error, and how
 * source failures land on calendar rows. Each test sets fields on the fake model, builds a
 * controller or page over it, then reads texts back or checks the model's recorded calls. The
 * helpers in the anonymous namespaces build one issue per reconciliation component and a fixed set
 * of failing sources for the table-driven failure test.
 */
#include "FakeCalendarSetupModel.h"
#include "records/RemoteCalendarIdentityNamespace.h"
#include "windows/CalendarSettings.h"
#include "windows/CalendarSettingsController.h"
#include "windows/OnboardingView.h"

#include <QCheckBox>
#include <QLabel>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// Every record built by issue() shares this identity, so issues differ only in their component.
MeetingIdentity identity()
{
    return MeetingIdentity(QStringLiteral("local"), QStringLiteral("cal"), QStringLiteral("event"), Date(800000000));
}

// Builds one issue for the given component, always with reason noMatch, so a case varies only the
// kind of record; each exclusion record gets a fresh random UUID, so two exclusion issues never
// share an id.
CalendarReconciliationIssue issue(CalendarReconciliationComponent component)
{
    using Record = CalendarReconciliationRecord;
    using C = CalendarReconciliationComponent;
    const auto reason = CalendarReconciliationReason::noMatch;
    switch (component) {
    case C::calendarSelection:
        return {Record::calendarSelection({QStringLiteral("cal"), std::nullopt}), reason};
    case C::exclusion:
        return {Record::exclusion(QUuid::createUuid(), identity()), reason};
    case C::delivery:
        return {Record::delivery(identity()), reason};
    case C::snooze:
        return {Record::snooze(identity()), reason};
    case C::persistentIdentity:
        return {Record::persistentIdentity(identity()), reason};
    }
    // Reached only when component holds a value outside the five listed cases; a delivery issue
    // keeps every path returning a value.
    return {Record::delivery(identity()), reason};
}

} // namespace

// The message names each kind once, in a fixed order that does not follow the input order, and
// duplicate kinds collapse into one phrase.
TEST(CalendarSettingsController, ComposesTheRemovalMessageFromTheIssueKinds)
{
    using C = CalendarReconciliationComponent;
    // Every expected message ends with this sentence, followed by the other two where they apply.
    const QString tail = QStringLiteral(". All other settings, exclusions, reminder history, and snoozes stay intact.");
    // The cases expect this warning only when snoozes or reminder history are among the kinds;
    // selection-only and saved-item cases go without it.
    const QString repeat = QStringLiteral(" Removing reminder history or snoozes may cause a reminder to repeat.");
    const QString end = QStringLiteral(" This cannot be undone.");
    struct Case {
        QList<C> kinds;
        QString expected;
    };
    // Trace of the third case: snooze, delivery, selection, delivery gives selection first, then
    // reminder history, then snoozes, with delivery said once; because snoozes and history are
    // present, the repeat warning comes before the end.
    const Case cases[] = {
        {{C::exclusion, C::snooze},
         "This will only remove the incompatible meeting exclusions, remove the incompatible snoozes" + tail + repeat
             + end},
        {{C::calendarSelection},
         "This will only replace the unresolved calendar selection with the calendars currently shown" + tail + end},
        {{C::snooze, C::delivery, C::calendarSelection, C::delivery},
         "This will only replace the unresolved calendar selection with the calendars currently shown, remove the "
         "incompatible reminder history, remove the incompatible snoozes"
             + tail + repeat + end},
        {{C::persistentIdentity}, "This will only remove the incompatible saved items" + tail + end},
    };
    // Each case builds a fresh issue list, so nothing carries over between cases.
    for (const Case& c : cases) {
        QList<CalendarReconciliationIssue> issues;
        for (C kind : c.kinds)
            issues << issue(kind);
        EXPECT_EQ(CalendarSettingsController::incompatibleDataMessage(issues), c.expected);
    }
}

TEST(CalendarSettingsController, ReviewTextAndRemovalFollowTheIssues)
{
    using C = CalendarReconciliationComponent;
    // The page reads the model's fields when asked, so each reassignment of reconciliationIssues
    // below changes the next reviewText() without a refresh.
    FakeCalendarSetupModel model;
    CalendarSettingsController page(model);

    model.reconciliationIssues = {issue(C::calendarSelection)};
    EXPECT_EQ(page.reviewText(), QStringLiteral("A saved calendar cannot be matched uniquely. Alerts are paused to "
                                                "avoid using the wrong calendar."));
    // A lone unmatched calendar selection is something the page offers to remove.
    EXPECT_TRUE(page.offersIncompatibleDataRemoval());
    // A single component gets the singular opening; the two-component list below gets the plural
    // one.
    model.reconciliationIssues = {issue(C::delivery)};
    EXPECT_TRUE(page.reviewText().startsWith(QStringLiteral("A calendar identifier used by saved exclusions")));
    model.reconciliationIssues = {issue(C::calendarSelection), issue(C::persistentIdentity)};
    EXPECT_TRUE(page.reviewText().startsWith(QStringLiteral("Calendar identifiers used by the selection")));
    // A record that cannot be tied to one stored item: nothing is offered for removal.
    EXPECT_FALSE(page.offersIncompatibleDataRemoval());

    // Requesting removal opens the confirmation, and the model is touched only by the answer.
    page.requestRemoval();
    EXPECT_TRUE(page.showsRecoveryConfirmation());
    // Declining closes the confirmation and records no call on the model, as the next check shows.
    page.finishRecoveryConfirmation(false);
    EXPECT_FALSE(page.showsRecoveryConfirmation());
    EXPECT_TRUE(model.calls.isEmpty());
    page.requestRemoval();
    page.finishRecoveryConfirmation(true);
    // Accepting makes exactly one call, so the list holds that single entry and nothing from the
    // earlier refusal.
    EXPECT_EQ(model.calls, QStringList{"discardIncompatibleCalendarData"});
}

TEST(CalendarSettingsController, TogglesHeadersHealthAndDismiss)
{
    FakeCalendarSetupModel model;
    CalendarSettingsController page(model);
    // A group with an empty title falls back to the local heading, while a titled group shows its
    // title.
    EXPECT_EQ(CalendarSettingsController::groupTitle(calendarGroup("s", QString(), {})),
              QStringLiteral("On This Computer"));
    EXPECT_EQ(CalendarSettingsController::groupTitle(calendarGroup("s", "Work", {})), QStringLiteral("Work"));

    using Source = CalendarSourceHealthIssue::Source;
    const CalendarSourceHealthIssue failing(Source::local(), QStringLiteral("Desktop Calendar"),
                                            QStringLiteral("The service stopped."), false);
    // A copy that differs only in the reauthentication flag: that flag replaces the source's own
    // message with the reconnect prompt.
    CalendarSourceHealthIssue expired = failing;
    expired.requiresReauthentication = true;
    EXPECT_EQ(CalendarSettingsController::healthIssueText(failing), QStringLiteral("The service stopped."));
    EXPECT_EQ(CalendarSettingsController::healthIssueText(expired),
              QStringLiteral("Reconnect this account to resume sync."));

    // The fake reports a calendar as enabled before any toggle.
    EXPECT_TRUE(page.isCalendarEnabled(QStringLiteral("a")));
    page.setCalendarEnabled(QStringLiteral("a"), false);
    page.refresh();
    model.error = QStringLiteral("Something failed.");
    // Dismissing clears the model's error without recording a call, so the call list holds only
    // the two actions above, in the order they ran.
    page.dismissError();
    EXPECT_FALSE(model.error);
    EXPECT_EQ(model.calls, (QStringList{"setCalendar a off", "refresh"}));
}

// Calendar and source titles come from the calendar service and the providers: both pages show
// them as they stand, an ampersand giving no keyboard shortcut and markup staying text.
TEST(CalendarPages, ShowCalendarTitlesAsTheyStand)
{
    FakeCalendarSetupModel model;
    model.state = CalendarAuthorizationState::fullAccess;
    model.usable = true;
    // One group with one calendar, so each page is expected to show exactly one checkbox and one
    // matching heading.
    model.groups = {
        calendarGroup(QStringLiteral("ops"), QStringLiteral("Ops & <b>Infra</b>"), {QStringLiteral("r&d <i>x</i>")})};
    CalendarSettings settings(model);
    OnboardingView onboarding(model, [] {});
    // The onboarding starts on its welcome step; moving past it is what brings up the calendar
    // list being checked.
    onboarding.controller().continueFromWelcome();
    for (QWidget* page : {static_cast<QWidget*>(&settings), static_cast<QWidget*>(&onboarding)}) {
        const QList<QCheckBox*> toggles = page->findChildren<QCheckBox*>();
        ASSERT_EQ(toggles.size(), 1);
        // The ampersand in the title must not turn into a keyboard shortcut.
        EXPECT_TRUE(toggles.first()->shortcut().isEmpty());
        // The ampersand and the tags survive as literal characters in the accessible name.
        EXPECT_EQ(toggles.first()->accessibleName(), QStringLiteral("R&D <I>X</I>"));
        bool headingShown = false;
        for (QLabel* label : page->findChildren<QLabel*>()) {
            // If several labels carry the heading's text, the last one found decides the result.
            if (label->text() == QStringLiteral("Ops & <b>Infra</b>"))
                headingShown = label->textFormat() == Qt::PlainText;
        }
        EXPECT_TRUE(headingShown);
    }
}

namespace {

// A connected account and three kinds of failure: the desktop calendar service away, one desktop
// calendar that cannot be opened, the account not answering.
struct PageFailures {
    using Source = CalendarSourceHealthIssue::Source;
    // A version-5 UUID from the null namespace and a fixed name is the same on every run, so the
    // derived calendar identifier below is stable.
    RemoteCalendarAccountMetadata account{QUuid::createUuidV5(QUuid(), QStringLiteral("ann")),
                                          RemoteCalendarProviderKind::google,
                                          QStringLiteral("ann"),
                                          std::nullopt,
                                          std::nullopt,
                                          QStringLiteral("ann@example.com"),
                                          std::nullopt,
                                          Date(700'000'000.0)};
    // The identifier the account's calendar row is looked up by in the failure test.
    QString accountCalendar = RemoteCalendarIdentityNamespace::calendarIdentifier(account, QStringLiteral("c"));
    CalendarSourceHealthIssue serviceAway{Source::local(), QStringLiteral("Desktop Calendar"),
                                          QStringLiteral("The desktop calendar service is not responding."), false};
    // Initialised through a static member function, which can be called while the other members
    // are still being initialised.
    CalendarSourceHealthIssue oneBroken = brokenWork();
    CalendarSourceHealthIssue accountDown{Source::remote(account.provider, account.id),
                                          QStringLiteral("Google Calendar — ann"), QStringLiteral("Offline."), false};
    // The error line that restates the desktop service banner; the first table row expects it to
    // stay hidden.
    QString serviceLine = QStringLiteral("Unable to read the upcoming meetings: ") + serviceAway.message;

    static CalendarSourceHealthIssue brokenWork()
    {
        CalendarSourceHealthIssue issue(Source::local(), QStringLiteral("Desktop Calendar"),
                                        QStringLiteral("The calendar “Work” could not be opened."), false);
        // Naming only "work" here confines the problem to that calendar's row; "home" stays clear.
        issue.failedCalendarIdentifiers = {QStringLiteral("work")};
        return issue;
    }
};

// One table row of the failure test; for the three row fields, nullopt means that calendar shows
// no problem.
struct PageFailureRow {
    const char* name;
    QList<CalendarSourceHealthIssue> issues;
    // When true, the loop adds the account to the model and marks it usable, so it counts as a
    // source that answers.
    bool accountConnected = false;
    // The error placed on the model, which the page may hide when it only repeats a banner.
    std::optional<QString> error;
    bool saysHealthy;
    bool errorShown;
    std::optional<QString> workRow, homeRow, accountRow;
};

} // namespace

// The page tells each failure once and beside its cause: a calendar that cannot be opened on
// its own row (its source still connected), a source not responding on every row of its
// calendars as last listed, no error line that restates the banner, and "healthy sources" only
// while one answers.
TEST(CalendarSettingsController, FailureLinesGoWithTheirCause)
{
    // Sources shared by every row; each row builds a fresh model and controller from them.
    const PageFailures f;
    const QString notResponding = QStringLiteral("Not responding");
    const QString notOpened = QStringLiteral("Could not be opened. Quorvane keeps trying.");
    // Traced: the service away with nothing else says no "healthy sources" and marks both desktop
    // rows; adding an answering account brings the phrase back; with the account down too it goes
    // again and the account row is marked; a broken "work" calendar marks only that row and leaves
    // the unrelated error shown.
    const PageFailureRow rows[] = {
        {.name = "the service away, nothing else",
         .issues = {f.serviceAway},
         .error = f.serviceLine,
         .saysHealthy = false,
         .errorShown = false,
         .workRow = notResponding,
         .homeRow = notResponding},
        {.name = "the service away, an account answering",
         .issues = {f.serviceAway},
         .accountConnected = true,
         .saysHealthy = true,
         .errorShown = false,
         .workRow = notResponding,
         .homeRow = notResponding},
        {.name = "both away",
         .issues = {f.serviceAway, f.accountDown},
         .accountConnected = true,
         .saysHealthy = false,
         .errorShown = false,
         .workRow = notResponding,
         .homeRow = notResponding,
         .accountRow = notResponding},
        {.name = "one calendar broken",
         .issues = {f.oneBroken},
         .error = QStringLiteral("Something else."),
         .saysHealthy = true,
         .errorShown = true,
         .workRow = notOpened},
    };
    for (const PageFailureRow& row : rows) {
        SCOPED_TRACE(row.name);
        FakeCalendarSetupModel model;
        model.state = CalendarAuthorizationState::fullAccess;
        model.healthIssues = row.issues;
        model.error = row.error;
        if (row.accountConnected) {
            model.accounts = {f.account};
            // Listing the account alone is not enough: its id must also be usable for it to count
            // as answering.
            model.usableIDs = {f.account.id};
        }
        CalendarSettingsController page(model);
        // The phrase appears only while some source answers: the broken-calendar row counts
        // because the desktop source is still connected.
        EXPECT_EQ(page.healthSummary().contains(QStringLiteral("healthy sources")), row.saysHealthy);
        EXPECT_EQ(page.errorLine().has_value(), row.errorShown);
        EXPECT_EQ(page.calendarProblem(QStringLiteral("work")), row.workRow);
        EXPECT_EQ(page.calendarProblem(QStringLiteral("home")), row.homeRow);
        EXPECT_EQ(page.calendarProblem(f.accountCalendar), row.accountRow);
        // The card's failing state matches exactly the rows where "work" reads Not responding,
        // which are the first three, and not the row where a single calendar could not be opened.
        EXPECT_EQ(model.isDesktopCalendarFailing(), row.workRow == notResponding) << "the card's state";
    }
}
