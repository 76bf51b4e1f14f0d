// Names of accounts, calendars and meetings come from the providers and the calendar service:
// every label, tool tip and confirmation that shows one draws it as the text it is, never as
// markup.

#include "FakeCalendarSetupModel.h"
#include "FakeSettingsWindowModel.h"

#include "windows/CalendarSettings.h"
#include "windows/ExclusionSettings.h"
#include "windows/OAuthConnectionController.h"
#include "windows/OAuthConnectionView.h"
#include "windows/RemoteCalendarAccountsController.h"
#include "windows/RemoteCalendarAccountsView.h"

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// The name wrapped in bold tags. A widget that draws this as rich text drops the tags, and that
// loss is what the test detects.
const QString markup = QStringLiteral("<b>Eve</b>");

// What a label or tool tip draws of its text.
QString drawnText(const QString& text, Qt::TextFormat format)
{
    // This follows how a label picks a format. Rich text and markdown are always parsed, while
    // AutoText is parsed only when Qt::mightBeRichText guesses markup. For example, "<b>Eve</b>"
    // as AutoText is judged rich, so it draws as the bare name with no tags.
    const bool rich =
        format == Qt::RichText || format == Qt::MarkdownText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return text;
    // Parsing the HTML and reading it back as plain text strips the tags and decodes entities,
    // which gives the characters actually drawn.
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// Every place under the widget that shows the markup, and those that draw it as markup.
struct Findings {
    QStringList shown;
    QStringList drawnAsMarkup;
};

// findChildren searches all descendants, not only direct children, so widgets nested anywhere
// under the window are inspected.
Findings look(const QWidget& root)
{
    Findings findings;
    // Every text fed in has its name between tags: drawn as text, the tags show.
    static const QRegularExpression tagged(QStringLiteral("<([biu])>Eve</\\1>"));
    const auto check = [&](const QString& place, const QString& text, Qt::TextFormat format) {
        const QString drawn = drawnText(text, format);
        // A place whose drawn text lacks the name does not show it at all. It is left out of both
        // lists.
        if (!drawn.contains(QStringLiteral("Eve")))
            return;
        findings.shown << place;
        // The name is shown but no matching b, i or u tag pair around it survived, so the text was
        // drawn as markup. The raw text is kept for the failure message.
        if (!drawn.contains(tagged))
            findings.drawnAsMarkup << place + QStringLiteral(": ") + text;
    };
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (auto* label = qobject_cast<QLabel*>(widget))
            check(QStringLiteral("label"), label->text(), label->textFormat());
        // Every widget's tool tip is checked as AutoText, labels included, so one label can count
        // as two places.
        check(QStringLiteral("tool tip of a ") + QString::fromLatin1(widget->metaObject()->className()),
              widget->toolTip(), Qt::AutoText);
    }
    return findings;
}

// Each call builds an account with a new random id and the markup as its fifth constructor
// argument.
RemoteCalendarAccountMetadata eve()
{
    return RemoteCalendarAccountMetadata(QUuid::createUuid(), RemoteCalendarProviderKind::google,
                                         QStringLiteral("acct-1"), std::nullopt, markup, std::nullopt, std::nullopt,
                                         Date());
}

} // namespace

TEST(TextFromOutside, NamesWithMarkupAreDrawnAsText)
{
    struct Case {
        const char* name;
        // Builds the window showing the markup; the window shows it in at least that many places.
        std::function<std::unique_ptr<QWidget>(FakeCalendarSetupModel&, FakeSettingsWindowModel&)> make;
        // This is only a lower bound, since the check uses EXPECT_GE. Finding more places still
        // passes.
        int places;
    };
    const Case cases[] = {
        {"the account row, its tool tips and the confirmation to disconnect it",
         [](FakeCalendarSetupModel& model, FakeSettingsWindowModel&) {
             model.accounts = {eve()};
             auto view = std::make_unique<RemoteCalendarAccountsView>(model);
             // The disconnect request is what brings up the confirmation. Processing events lets
             // queued work run before the widgets are inspected.
             view->controller().requestDisconnect(model.accounts.first());
             QApplication::processEvents();
             return view;
         },
         4},
        {"the calendars page's health banner, calendar and source titles",
         [](FakeCalendarSetupModel& model, FakeSettingsWindowModel&) {
             model.state = CalendarAuthorizationState::fullAccess;
             model.usable = true;
             model.accounts = {eve()};
             model.usableIDs = {model.accounts.first().id};
             // The issue carries markup in two texts, one with italic tags. The pattern accepts b,
             // i or u, so both count as shown.
             model.healthIssues = {
                 CalendarSourceHealthIssue(CalendarSourceHealthIssue::Source::remote(RemoteCalendarProviderKind::google,
                                                                                     model.accounts.first().id),
                                           markup, QStringLiteral("<i>Eve</i>'s server said no"), false)};
             model.groups = {CalendarGroup(
                 QStringLiteral("src"), markup, CalendarSourceKind::google,
                 {CalendarDescriptor(QStringLiteral("cal"), QStringLiteral("Team <b>Eve</b>"), QStringLiteral("src"),
                                     markup, CalendarSourceKind::google, std::nullopt, false, false)})};
             return std::make_unique<CalendarSettings>(model);
         },
         4},
        {"the excluded meetings",
         [](FakeCalendarSetupModel&, FakeSettingsWindowModel& settings) {
             // The same start is used for the meeting identity and the exclusion record.
             const Date start = Date::fromUnixSeconds(1772719620.0);
             settings.exclusions = {ExclusionRecord(
                 QUuid::createUuid(),
                 MeetingIdentity(QStringLiteral("local"), QStringLiteral("cal"), QStringLiteral("series"), start),
                 ExclusionScope::series, start, QStringLiteral("Standup with <b>Eve</b>"), markup)};
             auto page = std::make_unique<ExclusionSettings>(settings);
             // The update is published after the page exists, so the rows must reach the page
             // through that update.
             settings.publish();
             return page;
         },
         3},
        {"the sign-in sheet's failure text",
         [](FakeCalendarSetupModel& model, FakeSettingsWindowModel&) {
             // The connect handler fails on purpose and leaves an error message holding markup.
             // Calling appeared() below starts the attempt whose failure text is checked.
             model.onConnect = [&model](RemoteCalendarProviderKind, const QString&, const CancellationToken&) {
                 model.error = QStringLiteral("Google refused <b>Eve</b>");
                 return false;
             };
             auto sheet = std::make_unique<OAuthConnectionView>(
                 model, RemoteOAuthConnectionRequest{RemoteCalendarProviderKind::google, QStringLiteral("id"), true});
             sheet->controller().appeared();
             return sheet;
         },
         1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The fresh models are declared before the window, so they are destroyed after it and
        // outlive everything the window does with them.
        FakeCalendarSetupModel model;
        FakeSettingsWindowModel settings;
        const std::unique_ptr<QWidget> window = row.make(model, settings);
        const Findings findings = look(*window);
        // Requiring a minimum number of places keeps the test from passing vacuously when nothing
        // shows the name at all.
        EXPECT_GE(findings.shown.size(), row.places) << findings.shown.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(findings.drawnAsMarkup.isEmpty()) << findings.drawnAsMarkup.join(QLatin1Char('\n')).toStdString();
    }
}
