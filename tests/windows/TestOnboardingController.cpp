/*
 * Runs OnboardingController against a FakeCalendarSetupModel and checks which step, selection and
 * flags result from each user action or model change. The main test is table-driven: each Row
 * gives a starting step, one Event and the model's conditions at the moment of that event. The
 * `reach` helper brings a fresh controller to the starting step through the controller's own
 * public flows. The remaining tests cover how the calendar selection is first prepared and later
 * intersected, the confirmation for an empty selection, and the working flag while the model's
 * gate holds a task. They also cover a task that ends after its controller is gone, the access
 * page's button choice, and waiting on settings or a flag that another program has locked.
 */
#include "FakeCalendarSetupModel.h"
#include "windows/OnboardingController.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;
using Step = OnboardingStep;
using State = CalendarAuthorizationState;

namespace {

// One enumerator per stimulus in the switch of FollowsTheStepMachine. Each one is a single
// controller call or a direct model change, except `create`, which is the construction alone.
enum class Event {
    create,
    continueFromWelcome,
    back,
    allowAccess,
    checkAgain,
    continueAfterAccess,
    completeSetup,
    accessRevoked,
    sourceLost,
    done
};

// `flag` is written to model.onboardingComplete, `usable` to model.usable, and `completes` is what
// the fake's completeOnboarding callback returns. `to` and `prepared` are the expected step() and
// hasPreparedCalendarSelection() after the event. The designated initializers leave a row with
// flag, usable and prepared false and completes true unless it says otherwise.
struct Row {
    const char* name;
    std::optional<Step> from; // absent: the event is the creation
    Event event;
    bool flag = false;
    bool usable = false;
    bool completes = true;
    Step to;
    bool prepared = false;
};

// Each row of the onboarding's step machine, conditions read at the moment of the event.
const Row rows[] = {
    {.name = "created with the flag", .from = {}, .event = Event::create, .flag = true, .to = Step::access},
    {.name = "created without the flag", .from = {}, .event = Event::create, .to = Step::welcome},
    {.name = "continue with a usable source skips access",
     .from = Step::welcome,
     .event = Event::continueFromWelcome,
     .usable = true,
     .to = Step::calendars,
     .prepared = true},
    {.name = "continue without a usable source",
     .from = Step::welcome,
     .event = Event::continueFromWelcome,
     .to = Step::access},
    {.name = "back to welcome", .from = Step::access, .event = Event::back, .to = Step::welcome},
    {.name = "access granted, new user",
     .from = Step::access,
     .event = Event::allowAccess,
     .usable = true,
     .to = Step::calendars,
     .prepared = true},
    {.name = "access granted, returning user",
     .from = Step::access,
     .event = Event::checkAgain,
     .flag = true,
     .usable = true,
     .to = Step::complete},
    {.name = "access still missing", .from = Step::access, .event = Event::checkAgain, .to = Step::access},
    {.name = "choose calendars",
     .from = Step::access,
     .event = Event::continueAfterAccess,
     .usable = true,
     .to = Step::calendars,
     .prepared = true},
    {.name = "resume",
     .from = Step::access,
     .event = Event::continueAfterAccess,
     .flag = true,
     .usable = true,
     .to = Step::complete},
    {.name = "back to access",
     .from = Step::calendars,
     .event = Event::back,
     .usable = true,
     .to = Step::access,
     .prepared = true},
    {.name = "completed",
     .from = Step::calendars,
     .event = Event::completeSetup,
     .usable = true,
     .to = Step::complete,
     .prepared = true},
    {.name = "completion refused",
     .from = Step::calendars,
     .event = Event::completeSetup,
     .usable = true,
     .completes = false,
     .to = Step::calendars,
     .prepared = true},
    {.name = "access revoked on calendars",
     .from = Step::calendars,
     .event = Event::accessRevoked,
     .usable = true,
     .to = Step::access},
    {.name = "source lost on complete",
     .from = Step::complete,
     .event = Event::sourceLost,
     .usable = true,
     .to = Step::access},
    {.name = "done keeps the step",
     .from = Step::complete,
     .event = Event::done,
     .usable = true,
     .to = Step::complete,
     .prepared = true},
};

// Brings a controller to `step` through the flows themselves.
void reach(OnboardingController& controller, FakeCalendarSetupModel& model, Step step)
{
    // A fresh controller in these tests starts on welcome whenever the flag is held false, so
    // reaching welcome, or a step already shown, needs no moves.
    if (step == Step::welcome || controller.step() == step)
        return;
    // model.usable is saved so that it can be forced for the walk and put back afterwards.
    const bool usable = model.usable;
    // Usable for every target but access, so continueFromWelcome skips straight to calendars;
    // unusable for access, so it stops there (see the two "continue" rows of the table).
    model.usable = step != Step::access;
    if (controller.step() == Step::welcome)
        controller.continueFromWelcome();
    // Backs out of calendars if the forced conditions still landed there; with usable false this
    // is normally already access.
    if (step == Step::access && controller.step() != Step::access)
        controller.backToAccess();
    // Complete is reached from calendars, where the usable walk above has left the controller.
    if (step == Step::complete)
        controller.completeSetup();
    // The row's own conditions are applied by the caller after this, so restoring the value only
    // keeps the walk from leaking into them.
    model.usable = usable;
}

} // namespace

TEST(OnboardingController, FollowsTheStepMachine)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh model and controller per row, so no step, selection or callback carries over
        // from the previous row.
        FakeCalendarSetupModel model;
        // One local calendar "a" gives a prepared selection something to contain.
        model.groups = {calendarGroup(QStringLiteral("local"), QStringLiteral("Personal"), {QStringLiteral("a")})};
        // && binds before ?:, so rows that start past welcome construct with the flag false and
        // walk the new-user path. Creation and welcome rows construct with their own flag, because
        // construction already reads it: "created with the flag" sets true and expects access.
        model.onboardingComplete = row.from && row.from != Step::welcome ? false : row.flag;
        int finished = 0;
        // `finished` counts calls of the finish callback; only the `done` row may raise it.
        OnboardingController controller(model, [&] { ++finished; });
        if (row.from) {
            reach(controller, model, *row.from);
            // ASSERT_EQ returns from the whole test on failure, so later rows are skipped rather
            // than checked from a wrong step.
            ASSERT_EQ(controller.step(), *row.from);
        }
        // The row's conditions are set only now, after the walk, so they are exactly what the
        // controller reads when the event arrives.
        model.onboardingComplete = row.flag;
        model.usable = row.usable;
        // The completion callback returns the row's `completes`, which lets "completion refused"
        // keep the controller on calendars.
        model.onCompleteOnboarding = [&](const QSet<QString>&) { return row.completes; };
        // The chained assignment installs the same lambda for requestAccess and reload. Either
        // request leaves the model as usable as the row says, so allowAccess and checkAgain see
        // the outcome of their own request.
        model.onRequestAccess = model.onReload = [&] { model.usable = row.usable; };
        switch (row.event) {
        case Event::create:
            break;
        case Event::continueFromWelcome:
            controller.continueFromWelcome();
            break;
        // "Back" means different calls by page: from access it returns to welcome, from anywhere
        // else to access.
        case Event::back:
            if (controller.step() == Step::access)
                controller.backToWelcome();
            else
                controller.backToAccess();
            break;
        case Event::allowAccess:
            controller.allowCalendarAccess();
            break;
        case Event::checkAgain:
            controller.checkAccessAgain();
            break;
        case Event::continueAfterAccess:
            controller.continueAfterAccess();
            break;
        case Event::completeSetup:
            controller.finishSetup();
            break;
        // The plain field write makes the model unusable before setAuthorizationState runs, so the
        // controller sees a consistent model when the state change reaches it.
        case Event::accessRevoked:
            model.usable = false;
            model.setAuthorizationState(State::denied);
            break;
        case Event::sourceLost:
            // Unlike the field writes above, this goes through the model's setter.
            model.setUsable(false);
            break;
        case Event::done:
            controller.finish();
            break;
        }
        EXPECT_EQ(controller.step(), row.to);
        EXPECT_EQ(controller.hasPreparedCalendarSelection(), row.prepared);
        // Whatever the event, no task may be left running once the call returns, since the fake
        // completes tasks at once unless its gate is held.
        EXPECT_FALSE(controller.isWorking());
        EXPECT_EQ(finished, row.event == Event::done ? 1 : 0);
    }
}

TEST(OnboardingController, PreparesTheSelectionOnceThenOnlyIntersects)
{
    FakeCalendarSetupModel model;
    model.usable = true;
    // Three calendars in two groups: a and b local, c in the "Work" group.
    model.groups = {calendarGroup(QStringLiteral("local"), QString(), {QStringLiteral("a"), QStringLiteral("b")}),
                    calendarGroup(QStringLiteral("g"), QStringLiteral("Work"), {QStringLiteral("c")})};
    OnboardingController controller(model, [] {});

    // Never chosen: every visible calendar starts ticked.
    controller.continueFromWelcome();
    EXPECT_EQ(controller.selectedCalendarIdentifiers(), (QSet<QString>{"a", "b", "c"}));

    // The user's ticks survive leaving and coming back; a calendar that went away drops out.
    controller.setCalendar(QStringLiteral("a"), false);
    controller.backToAccess();
    // An empty saved selection is offered while the page is away. The {"b"} expected below shows
    // that it is not read back while the controller still holds a prepared selection.
    model.savedSelection = QList<CalendarSelectionRecord>{};
    // Group "g" disappears, taking calendar c with it.
    model.groups = {calendarGroup(QStringLiteral("local"), QString(), {QStringLiteral("a"), QStringLiteral("b")})};
    controller.continueAfterAccess();
    // The kept {b, c} is intersected with the still-visible {a, b}, leaving {b}.
    EXPECT_EQ(controller.selectedCalendarIdentifiers(), (QSet<QString>{"b"}));

    // After a reset the saved selection is read again, and names no longer listed are dropped.
    model.savedSelection =
        QList<CalendarSelectionRecord>{{QStringLiteral("a"), std::nullopt}, {QStringLiteral("gone"), std::nullopt}};
    // Losing the source resets the onboarding: the controller falls back to access and drops its
    // prepared selection.
    model.setUsable(false);
    EXPECT_EQ(controller.step(), Step::access);
    EXPECT_TRUE(controller.selectedCalendarIdentifiers().isEmpty());
    model.usable = true;
    controller.continueAfterAccess();
    // The saved {a, gone} is read afresh and intersected with the visible {a, b}, giving {a}.
    EXPECT_EQ(controller.selectedCalendarIdentifiers(), (QSet<QString>{"a"}));

    // Select all covers only calendars visible now, hence {a, b} without the vanished c.
    controller.selectAllCalendars();
    EXPECT_EQ(controller.selectedCalendarIdentifiers(), (QSet<QString>{"a", "b"}));
    controller.clearCalendarSelection();
    EXPECT_TRUE(controller.selectedCalendarIdentifiers().isEmpty());
}

TEST(OnboardingController, AnEmptySelectionIsConfirmedBeforeFinishing)
{
    FakeCalendarSetupModel model;
    model.usable = true;
    model.groups = {calendarGroup(QStringLiteral("local"), QString(), {QStringLiteral("a")})};
    OnboardingController controller(model, [] {});
    controller.continueFromWelcome();
    controller.clearCalendarSelection();
    // With a calendar listed but none ticked, the button keeps its usual title.
    EXPECT_EQ(controller.finishTitle(), QStringLiteral("Finish Setup"));

    controller.finishSetup();
    EXPECT_TRUE(controller.showsEmptySelectionConfirmation());
    // An empty selection opens the confirmation first; nothing reaches the model until it is
    // answered.
    EXPECT_FALSE(model.calls.contains(QStringLiteral("completeOnboarding")));
    // Declining closes the confirmation and leaves the page as it was.
    controller.finishEmptySelectionConfirmation(false);
    EXPECT_FALSE(controller.showsEmptySelectionConfirmation());
    EXPECT_EQ(controller.step(), Step::calendars);

    model.groups.clear();
    // With no calendars listed at all, the title itself announces finishing without calendars.
    EXPECT_EQ(controller.finishTitle(), QStringLiteral("Finish Without Calendars…"));
    controller.finishSetup();
    controller.finishEmptySelectionConfirmation(true);
    // Confirming passes exactly one selection, the empty one, to completeOnboarding.
    ASSERT_EQ(model.completedSelections.size(), 1);
    EXPECT_TRUE(model.completedSelections.first().isEmpty());
    EXPECT_EQ(controller.step(), Step::complete);
}

TEST(OnboardingController, WorkingIsADisplayFlagWhileATaskRuns)
{
    FakeCalendarSetupModel model;
    OnboardingController controller(model, [] {});
    controller.continueFromWelcome();
    // While the gate is held, the fake keeps the task open until release(), so the in-between
    // state can be observed.
    model.gate.held = true;
    // The access request makes the model usable with full access, which lets the finished task
    // move on to calendars.
    model.onRequestAccess = [&] {
        model.usable = true;
        model.state = State::fullAccess;
    };
    controller.allowCalendarAccess();
    EXPECT_TRUE(controller.isWorking());
    // The step changes only once the task has ended; isWorking covers only the time in between.
    EXPECT_EQ(controller.step(), Step::access);
    model.gate.release();
    EXPECT_FALSE(controller.isWorking());
    EXPECT_EQ(controller.step(), Step::calendars);

    // A refresh keeps the page, also when it leaves the working flag off before intersecting.
    model.gate.held = true;
    // A calendar refresh runs on the gate too but must end on the same page.
    controller.refreshCalendars();
    EXPECT_TRUE(controller.isWorking());
    model.gate.release();
    EXPECT_FALSE(controller.isWorking());
    EXPECT_EQ(controller.step(), Step::calendars);
}

TEST(OnboardingController, ATaskEndingAfterTheWindowClosedTouchesNothing)
{
    FakeCalendarSetupModel model;
    // The held gate keeps checkAccessAgain's task open past the controller's destruction.
    model.gate.held = true;
    auto controller = std::make_unique<OnboardingController>(model, [] {});
    controller->checkAccessAgain();
    controller.reset();
    // A usable model would make a live controller go on to load calendars. The call log below
    // shows that only the reload the check itself issued reached the model.
    model.usable = true;
    model.gate.release();
    EXPECT_EQ(model.calls, QStringList{QStringLiteral("reload")});
}

TEST(OnboardingController, AccessPageOffersButtonsByStateAndFlag)
{
    using Action = OnboardingController::AccessAction;
    struct Case {
        State state;
        bool usable;
        bool flag;
        Action action;
    };
    // The last case shows that usable outranks the authorization state: denied but usable still
    // offers chooseCalendars.
    const Case cases[] = {
        {State::notDetermined, false, false, Action::allowAccess},
        {State::denied, false, false, Action::openSettingsAndCheckAgain},
        {State::restricted, false, true, Action::openSettingsAndCheckAgain},
        {State::writeOnly, false, false, Action::openSettingsAndCheckAgain},
        {State::unknown, false, false, Action::openSettingsAndCheckAgain},
        {State::fullAccess, true, false, Action::chooseCalendars},
        {State::fullAccess, true, true, Action::resume},
        // A usable connected account alone offers the calendars, whatever the state says.
        {State::denied, true, false, Action::chooseCalendars},
    };
    for (const Case& c : cases) {
        FakeCalendarSetupModel model;
        model.state = c.state;
        model.usable = c.usable;
        model.onboardingComplete = c.flag;
        OnboardingController controller(model, [] {});
        EXPECT_EQ(controller.accessAction(), c.action) << int(c.state) << c.usable << c.flag;
        // The access page's Back is shown exactly when the onboarding flag is not set.
        EXPECT_EQ(controller.showsAccessBack(), !c.flag);
    }
    EXPECT_EQ(OnboardingController::stepNumber(Step::calendars), 3);
    // Complete has no step number; the page tests show its header without a step counter.
    EXPECT_EQ(OnboardingController::stepNumber(Step::complete), std::nullopt);
}

// Another program holds the preferences locked while the calendars page comes up. The page shows
// no ticks until the saved selection has been read: every tick on it is the saved choice or one
// the user set, so nothing but the user's choice is ever saved.
struct LockedSelectionCase {
    const char* name;
    std::optional<QStringList> saved; // absent: never chosen
    // How the page learns that the lock has gone: the model reads the settings again and
    // announces it, or the user presses the finish button first.
    bool modelReadsFirst;
    // The ticks expected once the lock has gone: the saved choice, or every listed calendar when
    // nothing was saved.
    QSet<QString> shown;
};

TEST(OnboardingController, TheCalendarsPageWaitsForTheSavedSelectionAndSavesOnlyTheUsersTicks)
{
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
    const QString c = QStringLiteral("c");
    const LockedSelectionCase cases[] = {
        {.name = "chosen before, finished first", .saved = QStringList{a}, .modelReadsFirst = false, .shown = {a}},
        {.name = "chosen before, read first", .saved = QStringList{a}, .modelReadsFirst = true, .shown = {a}},
        {.name = "never chosen, finished first", .saved = {}, .modelReadsFirst = false, .shown = {a, b, c}},
        {.name = "never chosen, read first", .saved = {}, .modelReadsFirst = true, .shown = {a, b, c}},
    };
    for (const LockedSelectionCase& row : cases) {
        SCOPED_TRACE(row.name);
        FakeCalendarSetupModel model;
        model.usable = true;
        model.groups = {calendarGroup(QStringLiteral("local"), QString(), {a, b, c})};
        // The saved records are built from the group's own descriptors for the identifiers listed;
        // with `saved` absent the fake's savedSelection is left untouched.
        if (row.saved) {
            model.savedSelection = QList<CalendarSelectionRecord>();
            for (const CalendarDescriptor& calendar : model.groups.first().calendars) {
                if (row.saved->contains(calendar.identifier))
                    model.savedSelection->append(CalendarSelectionRecord::forCalendar(calendar));
            }
        }
        // The saved choice is marked unread and the settings locked, so the page opens before the
        // selection can be known.
        model.savedSelectionKnown = false;
        model.settingsLocked = true;
        OnboardingController controller(model, [] {});
        controller.continueFromWelcome();
        ASSERT_EQ(controller.step(), Step::calendars);
        // The page reaches calendars but waits: no ticks are shown until the saved choice has been
        // read.
        EXPECT_TRUE(controller.waitsForSavedSelection());
        EXPECT_TRUE(controller.selectedCalendarIdentifiers().isEmpty());
        // Nothing can be ticked over a selection not read, and finishing saves nothing.
        controller.setCalendar(b, true);
        controller.selectAllCalendars();
        controller.finishSetup();
        EXPECT_TRUE(controller.selectedCalendarIdentifiers().isEmpty());
        EXPECT_TRUE(model.completedSelections.isEmpty());

        // The lock goes.
        model.settingsLocked = false;
        if (row.modelReadsFirst) {
            model.readSettingsAgain();
        } else {
            // The first press shows the saved choice instead of saving anything.
            controller.finishSetup();
            EXPECT_TRUE(model.completedSelections.isEmpty());
        }
        EXPECT_FALSE(controller.waitsForSavedSelection());
        EXPECT_EQ(controller.selectedCalendarIdentifiers(), row.shown);

        // The user's own ticks are what is saved, whatever the model announces meanwhile.
        controller.setCalendar(b, !row.shown.contains(b));
        QSet<QString> chosen = row.shown;
        if (row.shown.contains(b))
            chosen.remove(b);
        else
            chosen.insert(b);
        // A fresh read announced after the user ticked must not overwrite those ticks.
        model.readSettingsAgain();
        controller.finishSetup();
        // ASSERT returns from the whole test, skipping the remaining cases.
        ASSERT_EQ(model.completedSelections.size(), 1);
        EXPECT_EQ(model.completedSelections.first(), chosen);
    }
}

// Another program holds the onboarding flag locked when the window opens, or when "Resume" or
// "Choose Calendars" is pressed: the page that depends on the flag is decided once it reads,
// whether the model announces the read or the user presses again, never from the flag unread.
TEST(OnboardingController, MovesThatDependOnTheFlagWaitUntilItReads)
{
    struct Case {
        const char* name;
        bool returning;
        bool modelReadsFirst;
        // Where the controller stands after the flag reads. An announced read moves a returning
        // user on to access but leaves a new user on welcome until the user presses again; a
        // second press takes a new user with a usable source to calendars.
        Step afterWelcome;
        // With the flag read, a returning user resumes into complete while a new user goes on to
        // choose calendars.
        Step afterAccess;
    };
    const Case cases[] = {
        {"returning user, read announced", true, true, Step::access, Step::complete},
        {"returning user, pressed again", true, false, Step::access, Step::complete},
        {"new user, read announced", false, true, Step::welcome, Step::calendars},
        {"new user, pressed again", false, false, Step::calendars, Step::calendars},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        FakeCalendarSetupModel model;
        model.usable = true;
        model.onboardingComplete = row.returning;
        model.flagLocked = true;
        OnboardingController controller(model, [] {});
        EXPECT_EQ(controller.step(), Step::welcome);
        EXPECT_TRUE(controller.waitsForOnboardingFlag());
        controller.continueFromWelcome();
        // The press while the flag is locked is ignored, so no page is chosen from an unknown
        // flag.
        EXPECT_EQ(controller.step(), Step::welcome) << "moved on from a flag not read";

        model.flagLocked = false;
        if (row.modelReadsFirst)
            Q_EMIT model.changed();
        else
            controller.continueFromWelcome();
        EXPECT_FALSE(controller.waitsForOnboardingFlag());
        EXPECT_EQ(controller.step(), row.afterWelcome);

        // Every case returns to access here, which the check after the next, locked press
        // confirms.
        controller.backToAccess();
        model.flagLocked = true;
        controller.continueAfterAccess();
        EXPECT_EQ(controller.step(), Step::access) << "moved on from a flag not read";
        EXPECT_TRUE(controller.waitsForOnboardingFlag());
        model.flagLocked = false;
        if (row.modelReadsFirst)
            Q_EMIT model.changed();
        else
            controller.continueAfterAccess();
        EXPECT_FALSE(controller.waitsForOnboardingFlag());
        EXPECT_EQ(controller.step(), row.afterAccess);
    }
}
