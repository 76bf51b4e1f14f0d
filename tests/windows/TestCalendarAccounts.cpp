/*
 * Tests the calendar account controllers and views over FakeCalendarSetupModel. The fake's calls
 * list records what was asked of it, and its gate holds a model call until released, so a sign-in
 * or fetch can be caught while it runs. Controller tests drive presentation, button enabling,
 * client-id choice, disconnect confirmation and sign-in errors directly. View tests show real
 * dialogs, send keys, minimise or close windows and sample pixels. The accounts controller picks
 * the request a sign-in sheet receives; OAuthConnectionController runs that sign-in and asks to be
 * closed through dismissRequested.
 */
#include "FakeCalendarSetupModel.h"
#include "accounts/OAuthError.h"
#include "support/DarkTheme.h"
#include "support/RunTask.h"
#include "windows/OAuthConnectionController.h"
#include "windows/OAuthConnectionView.h"
#include "windows/OnboardingView.h"
#include "windows/RemoteCalendarAccountsController.h"
#include "windows/RemoteCalendarAccountsView.h"

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;
using Provider = RemoteCalendarProviderKind;
using State = CalendarAuthorizationState;
using Action = CalendarAppAccountPresentation::Action;

namespace {

// Each call makes a fresh random id, so two accounts with equal fields still compare unequal; only
// provider, identifier, name and email vary.
RemoteCalendarAccountMetadata account(Provider provider, std::optional<QString> email, std::optional<QString> name,
                                      QString identifier = QStringLiteral("acct-1"))
{
    return RemoteCalendarAccountMetadata(QUuid::createUuid(), provider, identifier, std::nullopt, name, email,
                                         std::nullopt, Date());
}

} // namespace

TEST(CalendarAppAccountPresentation, MapsEveryAccessState)
{
    // Each row holds the status text, button title, action and two flags. Only notDetermined
    // requests access and clears the last flag; only fullAccess sets the first flag.
    const std::pair<State, CalendarAppAccountPresentation> rows[] = {
        {State::notDetermined, {"Not connected", "Connect…", Action::requestAccess, false, false}},
        {State::denied, {"Access denied", "Open Settings…", Action::openSettings, false, true}},
        {State::restricted, {"Access restricted", "Open Settings…", Action::openSettings, false, true}},
        {State::writeOnly, {"Full access required", "Open Settings…", Action::openSettings, false, true}},
        {State::fullAccess, {"Connected", "Manage…", Action::openSettings, true, true}},
        {State::unknown, {"Access unavailable", "Open Settings…", Action::openSettings, false, true}},
    };
    for (const auto& [state, expected] : rows)
        EXPECT_EQ(CalendarAppAccountPresentation(state), expected) << int(state);

    // Access stands but the desktop calendar does not answer: the card does not say "Connected".
    const CalendarAppAccountPresentation notResponding("Not responding", "Manage…", Action::openSettings, false, true);
    // The second argument marks the local calendar as not answering. It changes only the
    // full-access case; a denied state keeps its own row.
    EXPECT_EQ(CalendarAppAccountPresentation(State::fullAccess, true), notResponding);
    EXPECT_EQ(CalendarAppAccountPresentation(State::denied, true), rows[1].second);

    FakeCalendarSetupModel model;
    RemoteCalendarAccountsController controller(model);
    // The controller reads the model at each call, so changing the fake after construction changes
    // its answer.
    model.state = State::fullAccess;
    EXPECT_EQ(controller.calendarAppPresentation(), rows[4].second);
    // A single health issue on the local source is enough to turn the card to not responding.
    model.healthIssues = {CalendarSourceHealthIssue(CalendarSourceHealthIssue::Source::local(),
                                                    QStringLiteral("Desktop Calendar"), QStringLiteral("gone"), false)};
    EXPECT_EQ(controller.calendarAppPresentation(), notResponding);
    // The action is taken from the presentation passed in, so these two calls record a request and
    // then an open-settings, in that order.
    controller.performCalendarAppAction(CalendarAppAccountPresentation(State::notDetermined));
    controller.performCalendarAppAction(CalendarAppAccountPresentation(State::fullAccess));
    EXPECT_EQ(model.calls, (QStringList{"requestCalendarAccess", "openCalendarPrivacySettings"}));
}

TEST(RemoteCalendarAccountsController, ShowsAccountsAndEnablesButtonsByModelState)
{
    FakeCalendarSetupModel model;
    RemoteCalendarAccountsController controller(model);
    EXPECT_EQ(controller.connectButtonTitle(Provider::google), QStringLiteral("Connect…"));

    // The usable account's email carries spaces around it; the stale one has a blank email and a
    // name.
    const RemoteCalendarAccountMetadata usable = account(Provider::google, QStringLiteral(" ann@example.com "), {});
    const RemoteCalendarAccountMetadata stale = account(Provider::google, QStringLiteral("   "), QStringLiteral("Bob"));
    model.accounts = {usable, account(Provider::microsoft, {}, {}, QStringLiteral("raw-id")), stale};
    model.usableIDs = {usable.id};
    // Filtering by provider keeps the model's order and drops the other provider's account.
    EXPECT_EQ(controller.accounts(Provider::google), (QList<RemoteCalendarAccountMetadata>{usable, stale}));
    EXPECT_TRUE(controller.isUsable(usable));
    EXPECT_FALSE(controller.isUsable(stale));
    // Once the provider has any account, the button title changes from Connect to Add or
    // Reconnect.
    EXPECT_EQ(controller.connectButtonTitle(Provider::google), QStringLiteral("Add or Reconnect…"));
    // A blank email falls back to the name.
    EXPECT_EQ(RemoteCalendarAccountsController::disconnectHelp(stale), QStringLiteral("Disconnect Bob"));
    // With neither email nor name, the message falls back to the raw identifier.
    EXPECT_EQ(RemoteCalendarAccountsController::disconnectMessage(controller.accounts(Provider::microsoft).first()),
              QStringLiteral("Quorvane will delete its keyring token for raw-id. Existing exclusions and reminder "
                             "history remain safely scoped to that disconnected account."));

    struct Case {
        const char* name;
        std::optional<Provider> connecting;
        bool mutating;
        bool connectEnabled;
        bool disconnectEnabled;
    };
    // Either a sign-in in progress or an account being removed disables both connecting and
    // disconnecting.
    const Case cases[] = {
        {"idle", {}, false, true, true},
        {"signing in", Provider::microsoft, false, false, false},
        {"removing an account", {}, true, false, false},
    };
    for (const Case& c : cases) {
        model.connecting = c.connecting;
        model.mutating = c.mutating;
        EXPECT_EQ(controller.isConnectEnabled(), c.connectEnabled) << c.name;
        EXPECT_EQ(controller.isDisconnectEnabled(), c.disconnectEnabled) << c.name;
    }
}

TEST(RemoteCalendarAccountsController, BeginsAConnectionWithOrWithoutAFixedClientID)
{
    FakeCalendarSetupModel model;
    // Bundle info supplies the client ids: values are trimmed, and a blank one counts as absent.
    model.info = {{QStringLiteral("QuorvaneGoogleOAuthClientID"), QStringLiteral(" fixed-id ")},
                  {QStringLiteral("QuorvaneMicrosoftOAuthClientID"), QStringLiteral("  ")}};
    model.savedClientIDs[Provider::microsoft] = QStringLiteral(" saved-id\n");
    RemoteCalendarAccountsController controller(model);

    // A configured id is used at once, with no model call, and the request is marked fixed.
    controller.beginConnection(Provider::google);
    EXPECT_EQ(controller.connectionRequest(), (RemoteOAuthConnectionRequest{Provider::google, "fixed-id", true}));
    EXPECT_TRUE(model.calls.isEmpty());
    // Closing the sheet lets the next beginConnection start again.
    controller.connectionSheetClosed();

    // A blank configured id counts as none: the saved one is fetched first.
    model.gate.held = true;
    // With the gate holding the saved-id fetch, only the provider being prepared shows progress,
    // and connecting is disabled meanwhile.
    controller.beginConnection(Provider::microsoft);
    EXPECT_TRUE(controller.showsProgress(Provider::microsoft));
    EXPECT_FALSE(controller.showsProgress(Provider::google));
    EXPECT_FALSE(controller.isConnectEnabled());
    // Release lets the fetch finish; the saved id loses its newline and leading space, and the
    // request is not fixed.
    model.gate.release();
    EXPECT_EQ(controller.connectionRequest(), (RemoteOAuthConnectionRequest{Provider::microsoft, "saved-id", false}));
    EXPECT_FALSE(controller.providerBeingPrepared());
    EXPECT_TRUE(controller.isConnectEnabled());

    // A non-string value under the key gives no bundled id.
    EXPECT_EQ(RemoteCalendarAccountsController::bundledOAuthClientID(
                  Provider::google, {{QStringLiteral("QuorvaneGoogleOAuthClientID"), 42}}),
              std::nullopt);

    // The saved id cannot be read yet: no sheet with an empty stand-in, the error line says to
    // try again, and the next try offers the saved id.
    controller.connectionSheetClosed();
    // With the saved ids locked, the fetch fails and the begin ends with no provider still being
    // prepared.
    model.clientIDsLocked = true;
    controller.beginConnection(Provider::microsoft);
    EXPECT_EQ(controller.connectionRequest(), std::nullopt);
    EXPECT_FALSE(controller.providerBeingPrepared());
    EXPECT_TRUE(model.error.has_value());
    // Once unlocked, the same begin succeeds, so a failed fetch leaves nothing behind that blocks
    // a retry.
    model.clientIDsLocked = false;
    controller.beginConnection(Provider::microsoft);
    EXPECT_EQ(controller.connectionRequest(), (RemoteOAuthConnectionRequest{Provider::microsoft, "saved-id", false}));
}

TEST(RemoteCalendarAccountsController, DisconnectsOnlyAfterConfirmation)
{
    FakeCalendarSetupModel model;
    const RemoteCalendarAccountMetadata connected = account(Provider::google, QStringLiteral("ann@example.com"), {});
    model.accounts = {connected};
    RemoteCalendarAccountsController controller(model);

    // Requesting only records the account. Finishing with false drops it with no model call; true
    // removes it by its brace-less id.
    controller.requestDisconnect(connected);
    EXPECT_EQ(controller.accountToDisconnect(), connected);
    controller.finishDisconnectConfirmation(false);
    EXPECT_FALSE(controller.accountToDisconnect());
    EXPECT_TRUE(model.calls.isEmpty());

    controller.requestDisconnect(connected);
    controller.finishDisconnectConfirmation(true);
    EXPECT_FALSE(controller.accountToDisconnect());
    EXPECT_EQ(model.calls, QStringList{"removeRemoteAccount " + connected.id.toString(QUuid::WithoutBraces)});
}

TEST(OAuthConnectionController, AFixedClientIDSignsInOnAppearing)
{
    FakeCalendarSetupModel model;
    model.gate.held = true;
    // A fixed id with the gate held: the sheet hides the id entry, the setup link and the main
    // button, and shows only the waiting state.
    OAuthConnectionController sheet(model, {Provider::google, QStringLiteral("fixed-id"), true});
    int dismissed = 0;
    QObject::connect(&sheet, &OAuthConnectionController::dismissRequested, [&] { ++dismissed; });
    EXPECT_EQ(sheet.title(), QStringLiteral("Connect Google Calendar"));
    EXPECT_FALSE(sheet.showsClientIDField());
    EXPECT_FALSE(sheet.showsSetupLink());
    EXPECT_FALSE(sheet.showsPrimaryButton());
    EXPECT_TRUE(sheet.showsWaitingIndicator());
    EXPECT_EQ(sheet.waitingText(), QStringLiteral("Waiting for Google Calendar sign-in…"));

    // Appearing starts the sign-in by itself, since the id is fixed.
    sheet.appeared();
    EXPECT_TRUE(sheet.isWorking());
    // The model received a single id, so a connect while one is working starts nothing new.
    sheet.connect(); // a second Return while signing in
    EXPECT_EQ(model.connectedClientIDs, QStringList{"fixed-id"});
    // Once released, the finished sign-in dismisses the sheet exactly once, and the working state
    // ends.
    model.gate.release();
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(sheet.isWorking());
}

TEST(OAuthConnectionController, AManualClientIDIsTrimmedAndNeverBlank)
{
    FakeCalendarSetupModel model;
    // A manual sheet with an empty id: appearing starts nothing, and the main button is disabled.
    OAuthConnectionController sheet(model, {Provider::microsoft, QString(), false});
    sheet.appeared();
    EXPECT_TRUE(sheet.showsPrimaryButton());
    EXPECT_EQ(sheet.primaryTitle(), QStringLiteral("Continue in Browser"));
    EXPECT_FALSE(sheet.isPrimaryEnabled());
    // An id of only whitespace is turned away by connect, with no model call.
    sheet.setClientID(QStringLiteral(" \n "));
    sheet.connect();
    EXPECT_TRUE(model.calls.isEmpty());

    // The trimmed value is what reaches the model, while the field keeps the text as typed.
    sheet.setClientID(QStringLiteral("  app-id \n"));
    EXPECT_TRUE(sheet.isPrimaryEnabled());
    sheet.connect();
    EXPECT_EQ(model.connectedClientIDs, QStringList{"app-id"});
    EXPECT_EQ(sheet.clientID(), QStringLiteral("  app-id \n"));
}

TEST(OAuthConnectionController, AFailureShowsTheModelsTextOrTheFallback)
{
    // Runs once with a model error text and once without; without one the sheet shows its own
    // fallback sentence.
    for (const std::optional<QString>& modelError :
         {std::optional<QString>(QStringLiteral("The browser sign-in failed.")), std::optional<QString>()}) {
        FakeCalendarSetupModel model;
        // The fake's connect sets the model's error line and reports failure.
        model.onConnect = [&](Provider, const QString&, const CancellationToken&) {
            model.error = modelError;
            return false;
        };
        OAuthConnectionController sheet(model, {Provider::google, QStringLiteral("fixed-id"), true});
        sheet.appeared();
        EXPECT_EQ(sheet.connectionError(),
                  modelError.value_or(QStringLiteral("Sign-in did not finish. Check the browser and try again.")));
        // After a failure the main button returns as Try Again, enabled, and the waiting indicator
        // goes.
        EXPECT_TRUE(sheet.showsPrimaryButton());
        EXPECT_EQ(sheet.primaryTitle(), QStringLiteral("Try Again"));
        EXPECT_TRUE(sheet.isPrimaryEnabled());
        EXPECT_FALSE(sheet.showsWaitingIndicator());
    }
}

// A sign-in's error belongs to its attempt: the model's error line, which the window behind the
// sheet shows too, loses it when the sheet goes or the next attempt starts; an error the attempt
// did not make (the model refused at once) stays. The failure says what the user can do.
TEST(OAuthConnectionController, AnErrorLivesAsLongAsTheAttemptThatMadeIt)
{
    // The raw browser error differs from the text the sheet shows, which adds what the user can do
    // next.
    const QString noBrowser = OAuthError::unableToOpenBrowser().message();
    const QString noBrowserShown = QStringLiteral(
        "Quorvane could not open the provider sign-in page. No web browser was found to open it. Install a web "
        "browser or choose a default one in your desktop's settings, then try again.");
    const QString busy = QStringLiteral("Another calendar account change is still running.");
    struct Case {
        const char* name;
        std::optional<QString> errorBefore;
        // The attempt's outcome in the model's error line; none leaves the line as it stood.
        std::optional<QString> attemptError;
        QString shown;
        // What ends the attempt's life: the sheet going, or a second attempt (held while it runs).
        bool closes;
        std::optional<QString> afterwards;
    };
    const Case cases[] = {
        {"no browser, then the sheet closes", std::nullopt, noBrowser, noBrowserShown, true, std::nullopt},
        {"no browser, then a new attempt", std::nullopt, noBrowser, noBrowserShown, false, std::nullopt},
        {"another text, then the sheet closes", std::nullopt, QStringLiteral("Sign-in failed (invalid_client)."),
         QStringLiteral("Sign-in failed (invalid_client)."), true, std::nullopt},
        {"refused at once, then the sheet closes", busy, std::nullopt, busy, true, busy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCalendarSetupModel model;
        model.error = c.errorBefore;
        model.onConnect = [&](Provider, const QString&, const CancellationToken&) {
            if (c.attemptError)
                model.error = c.attemptError;
            return false;
        };
        OAuthConnectionController sheet(model, {Provider::google, QStringLiteral("id"), false});
        // connect is called directly, without appeared, so the attempt starts at once.
        sheet.connect();
        EXPECT_EQ(sheet.connectionError(), c.shown);
        // While the sheet lives, the model's line holds the attempt's error, or the earlier error
        // when the attempt set none.
        EXPECT_EQ(model.error, c.attemptError ? c.attemptError : c.errorBefore);
        if (c.closes) {
            sheet.disappeared();
        } else {
            // The gate holds the second attempt so the line is checked while it runs; the release
            // at the loop's end lets it finish.
            model.gate.held = true;
            sheet.connect();
        }
        EXPECT_EQ(model.error, c.afterwards);
        model.gate.release();
    }
}

// Connect, a client id, Return without a browser, Escape twice: the access page shows no error.
TEST(OAuthConnectionView, ACancelledSignInLeavesNoErrorOnTheOnboarding)
{
    FakeCalendarSetupModel model;
    model.onConnect = [&](Provider, const QString&, const CancellationToken&) {
        model.error = OAuthError::unableToOpenBrowser().message();
        return false;
    };
    OnboardingView view(model, [] {});
    view.controller().continueFromWelcome();
    view.resize(720, 640);
    view.show();
    view.controller().setShowsDirectAccountSetup(true);
    ASSERT_TRUE(processEventsUntil([&] { return view.directAccountSheet() != nullptr; }));
    QDialog* accounts = view.directAccountSheet();
    // The direct-account sheet names its connect buttons by provider; clicking one opens the
    // sign-in sheet as its child.
    static_cast<QPushButton*>(accounts->findChild<QWidget*>(QStringLiteral("connect:google")))->click();
    ASSERT_TRUE(processEventsUntil([&] { return accounts->findChild<OAuthConnectionView*>() != nullptr; }));
    auto* signIn = accounts->findChild<OAuthConnectionView*>();
    signIn->controller().setClientID(QStringLiteral("client"));
    // The fake fails at once, so both the sheet's error and the model's line are set before the
    // Escapes.
    signIn->controller().connect();
    ASSERT_TRUE(signIn->controller().connectionError().has_value());
    ASSERT_EQ(model.error, OAuthError::unableToOpenBrowser().message());
    // The two rejections stand for the two Escapes; drainEvents lets the dialogs finish and their
    // cleanup run before the check.
    signIn->reject();
    accounts->reject();
    drainEvents();
    EXPECT_EQ(model.error, std::nullopt);
    // No visible label on the onboarding may still show the browser error.
    for (QLabel* label : view.findChildren<QLabel*>())
        EXPECT_FALSE(label->isVisible() && label->text() == OAuthError::unableToOpenBrowser().message());
}

TEST(OAuthConnectionController, CancellingGivesUpTheSignInAndSetsNoError)
{
    FakeCalendarSetupModel model;
    // The gate keeps the connect pending, so cancel arrives while it runs.
    model.gate.held = true;
    bool sawCancellation = false;
    model.onConnect = [&](Provider, const QString&, const CancellationToken& token) {
        sawCancellation = token.isCancelled();
        return false;
    };
    OAuthConnectionController sheet(model, {Provider::microsoft, QStringLiteral("id"), false});
    int dismissed = 0;
    QObject::connect(&sheet, &OAuthConnectionController::dismissRequested, [&] { ++dismissed; });
    sheet.connect();
    // Cancel dismisses at once. The later release runs onConnect, which sees the token cancelled;
    // that failure adds no error and no second dismissal.
    sheet.cancel();
    EXPECT_EQ(dismissed, 1);
    model.gate.release();
    EXPECT_TRUE(sawCancellation);
    EXPECT_FALSE(sheet.connectionError());
    EXPECT_EQ(dismissed, 1);
}

// A window manager minimising the settings window takes the sheet with it: the sign-in goes on
// and ends as usual once the browser is done. Closing the window the sheet stands over is a
// dismissal, and gives the sign-in up.
TEST(OAuthConnectionView, AMinimisedSheetKeepsItsSignInAndClosingItsWindowGivesItUp)
{
    // Runs once minimising the window and once closing it.
    for (const bool closeWindow : {false, true}) {
        SCOPED_TRACE(closeWindow ? "the window closes" : "the window is minimised");
        FakeCalendarSetupModel model;
        model.gate.held = true;
        std::optional<bool> cancelled;
        // The fake succeeds only when not cancelled, so the outcome shows whether the window's
        // fate cancelled the sign-in.
        model.onConnect = [&](Provider, const QString&, const CancellationToken& token) {
            cancelled = token.isCancelled();
            return !token.isCancelled();
        };
        QWidget window;
        window.show();
        // QPointer goes null if the sheet is deleted, so the later ASSERT_TRUE catches a deletion
        // instead of using a dangling pointer.
        QPointer<OAuthConnectionView> sheet =
            new OAuthConnectionView(model, {Provider::google, QStringLiteral("fixed-id"), true}, &window);
        int finished = 0;
        QObject::connect(sheet, &QDialog::finished, [&] { ++finished; });
        // Running events after open lets the sheet appear and start its fixed-id sign-in.
        sheet->open();
        QApplication::processEvents();
        ASSERT_TRUE(sheet->controller().isWorking());

        if (closeWindow) {
            // Closing the window the sheet stands over dismisses the sheet.
            window.close();
        } else {
            // What the window manager does to the window and to the sheet that belongs to it.
            window.showMinimized();
            sheet->showMinimized();
            QApplication::processEvents();
            EXPECT_EQ(finished, 0);
            EXPECT_TRUE(sheet->controller().isWorking());
            window.showNormal();
            sheet->showNormal();
        }
        // After release, the minimised case ends accepted with the sign-in done and the closed
        // case ends rejected. Both finish exactly once, and neither leaves an error.
        QApplication::processEvents();
        model.gate.release();
        ASSERT_TRUE(cancelled.has_value());
        EXPECT_EQ(*cancelled, closeWindow);
        EXPECT_EQ(finished, 1);
        ASSERT_TRUE(sheet);
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(sheet->result(), closeWindow ? QDialog::Rejected : QDialog::Accepted);
        EXPECT_FALSE(sheet->controller().connectionError());
    }
}

TEST(RemoteCalendarAccountsView, CardsKeepTheirLookWhenTheyAreDrawnAgain)
{
    // The fill inside each card's edge, once drawn.
    const auto cardFills = [](QWidget& view) {
        QList<QColor> fills;
        for (QFrame* card : view.findChildren<QFrame*>(QStringLiteral("setupCard")))
            if (card->isVisibleTo(&view))
                fills << card->grab().toImage().pixelColor(4, card->height() / 2);
        return fills;
    };
    inLightAndDark([&](const QString& theme) {
        for (const bool behindAnAlert : {false, true}) {
            SCOPED_TRACE((theme + (behindAnAlert ? " behind an alert" : "")).toStdString());
            FakeCalendarSetupModel model;
            model.state = CalendarAuthorizationState::fullAccess;
            RemoteCalendarAccountsView view(model);
            view.resize(720, 200);
            view.show();
            view.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&view, 30000));
            const QList<QColor> first = cardFills(view);
            // Full access is expected to give three visible cards, each filled apart from the
            // panel behind it.
            ASSERT_EQ(first.size(), 3);
            const QColor panel = view.grab().toImage().pixelColor(2, 2);
            for (const QColor& fill : first)
                EXPECT_NE(fill, panel);

            // An alert comes to the front and its refresh redraws the cards behind it.
            QWidget alert;
            // The alert is another top-level window that takes activation, so the view is inactive
            // when it is redrawn.
            if (behindAnAlert) {
                alert.show();
                alert.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&alert, 30000));
            }
            // Setting the same state again triggers the refresh. Posted deferred deletions are
            // sent so that replaced cards are gone before the second sample.
            model.setAuthorizationState(CalendarAuthorizationState::fullAccess);
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // The fills must match the first sample exactly, in either theme and whether or not
            // the view is active.
            EXPECT_EQ(cardFills(view), first);
        }
    });
}

// Return on Cancel cancels, as Space does; Return in the client id field connects.
TEST(OAuthConnectionView, ReturnRunsTheFocusedButtonOrConnectsFromTheField)
{
    for (const bool onCancel : {true, false}) {
        SCOPED_TRACE(onCancel ? "on Cancel" : "in the client id field");
        FakeCalendarSetupModel model;
        // The gate keeps a started connect running, so the sheet stays open after Return from the
        // field.
        model.gate.held = true;
        QWidget window;
        window.show();
        QPointer<OAuthConnectionView> sheet =
            new OAuthConnectionView(model, {Provider::microsoft, QStringLiteral("typed-id"), false}, &window);
        sheet->open();
        sheet->activateWindow();
        // Waits up to 30 seconds for activation, so the key reaches the widget that has focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet, 30000));
        QWidget* target = nullptr;
        if (onCancel) {
            // Cancel is found by its title; the last match is kept.
            for (QPushButton* button : sheet->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("Cancel"))
                    target = button;
        } else {
            target = sheet->findChild<QLineEdit*>();
        }
        ASSERT_NE(target, nullptr);
        target->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        // The key goes to the sheet's window, which hands it to the focused widget.
        QTest::keyClick(sheet->windowHandle(), Qt::Key_Return);
        QApplication::processEvents();
        // From the field, Return connects and the sheet stays open; on Cancel, nothing connects
        // and the sheet closes.
        EXPECT_EQ(model.calls.contains(QStringLiteral("connectRemoteProvider")), !onCancel);
        EXPECT_EQ(sheet->isVisible(), !onCancel);
        // The sheet is rejected before release, so the held connect finishes after the sheet has
        // gone.
        if (!onCancel) {
            sheet->reject();
            model.gate.release();
        }
    }
}

// The sheet's main button keeps its title clear of its edges, whichever title it shows.
TEST(OAuthConnectionView, TheMainButtonsTitleKeepsClearOfItsEdges)
{
    FakeCalendarSetupModel model;
    // Every connect fails at once, so the main button's title changes after the first attempt.
    model.onConnect = [](Provider, const QString&, const CancellationToken&) { return false; };
    OAuthConnectionView sheet(model, {Provider::microsoft, QStringLiteral("client"), false});
    sheet.show();
    QPushButton* primary = nullptr;
    for (QPushButton* button : sheet.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Continue in Browser"))
            primary = button;
    ASSERT_NE(primary, nullptr);
    // Checks both titles in turn, first Continue in Browser and then Try Again. Running events
    // first lets each new title's layout settle, and the button must be 24 pixels wider than its
    // title, 12 on each side.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QCoreApplication::processEvents();
        SCOPED_TRACE(primary->text().toStdString());
        EXPECT_GE(primary->width() - primary->fontMetrics().horizontalAdvance(primary->text()), 2 * 12);
        sheet.controller().connect();
    }
    EXPECT_EQ(primary->text(), QStringLiteral("Try Again"));
}
