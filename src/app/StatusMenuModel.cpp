#include "app/StatusMenuModel.h"

#include "records/ClockFormat.h"

#include <QCoreApplication>

#include <algorithm>

namespace quorvane::StatusMenuModel {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("StatusMenu", text);
}

StatusMenuItem line(const char* title, QString icon = {})
{
    return StatusMenuItem{.title = tr(title), .enabled = false, .icon = std::move(icon)};
}

StatusMenuItem command(const char* title, StatusMenuCommand action, QKeySequence shortcut = {})
{
    return StatusMenuItem{.title = tr(title), .enabled = true, .shortcut = std::move(shortcut), .action = action};
}

void addUpcomingSection(QList<StatusMenuItem>& items, const StatusMenuState& state, Date now, const QLocale& locale,
                        const QTimeZone& zone)
{
    if (state.upcoming.isEmpty()) {
        if (state.upcomingKnown)
            items.append(line("No eligible events in the next 7 days"));
        return;
    }
    items.append(line("UPCOMING"));
    for (const MeetingOccurrence& meeting : state.upcoming.mid(0, upcomingLimit)) {
        items.append(StatusMenuItem{
            .title = menuTitle(meeting, now, locale, zone),
            .enabled = true,
            .icon = meeting.meetingURL ? QStringLiteral("video") : QStringLiteral("calendar"),
            .submenu = meetingSubmenu(meeting),
            .startTime = startTime(meeting, now, locale, zone),
        });
    }
}

// What stands between the user and their alerts, with the command that resolves it.
void addStateSection(QList<StatusMenuItem>& items, const StatusMenuState& state, Date now, const QLocale& locale,
                     const QTimeZone& zone)
{
    using Command = StatusMenuCommand;
    using Access = CalendarAuthorizationState;
    if (!state.hasCompletedOnboarding) {
        items.append(line("Setup is not finished", QStringLiteral("calendar.badge.exclamationmark")));
        items.append(command("Finish Setup…", Command::openOnboarding));
        return;
    }
    if (state.hasUnreadableStoredData) {
        items.append(
            line("Alerts paused — stored data needs attention", QStringLiteral("externaldrive.badge.exclamationmark")));
        items.append(command("Review Stored Data…", Command::openSettings));
        return;
    }
    if (!state.hasUsableCalendarSource) {
        if (state.hasRemoteAccounts) {
            items.append(line("A calendar account needs reconnection",
                              QStringLiteral("person.crop.circle.badge.exclamationmark")));
            items.append(command("Review Calendar Accounts…", Command::openSettings));
            return;
        }
        switch (state.authorizationState) {
        case Access::notDetermined:
            items.append(command("Allow Calendar Access…", Command::openOnboarding));
            return;
        case Access::denied:
        case Access::restricted:
        case Access::writeOnly:
            items.append(line("No calendar source is available"));
            items.append(command("Calendar Settings…", Command::openSettings));
            return;
        case Access::fullAccess:
            addUpcomingSection(items, state, now, locale, zone);
            return;
        case Access::unknown:
            items.append(line("Calendar status unavailable"));
            return;
        }
        return;
    }
    if (state.hasCalendarSourceHealthIssues) {
        items.append(
            line("Some calendar sources could not sync", QStringLiteral("arrow.triangle.2.circlepath.circle.fill")));
        items.append(command("Review Calendar Sources…", Command::openCalendarSettings));
    }
    if (state.hasCalendarReconciliationIssues) {
        items.append(line("Calendar data needs review", QStringLiteral("exclamationmark.triangle.fill")));
        items.append(command("Review Calendar Data…", Command::openSettings));
        return;
    }
    addUpcomingSection(items, state, now, locale, zone);
    if (state.authorizationState != Access::fullAccess && state.hasRemoteAccounts)
        items.append(line("Using connected Google/Outlook calendars"));
}

// The error line in rows of the menu's own width, broken between words: a menu item shows one
// line, and one long item would stretch the whole menu to its length. A word longer than a row
// (an address) is cut into rows of that length, so that it shows whole.
QStringList errorLineRows(const QString& text)
{
    // Enough text for every row; the rest would be cut off anyway.
    const qsizetype shown = errorRowLimit * (errorRowLength + 1);
    QStringList rows;
    for (QString word : text.left(shown + 1).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!rows.isEmpty() && rows.constLast().size() + 1 + word.size() <= errorRowLength) {
            rows.last() += QLatin1Char(' ') + word;
            continue;
        }
        for (; word.size() > errorRowLength; word.remove(0, errorRowLength))
            rows.append(word.left(errorRowLength));
        rows.append(word);
    }
    if (rows.size() > errorRowLimit || text.size() > shown) {
        rows.resize(std::min(rows.size(), errorRowLimit));
        rows.last() = rows.constLast().left(errorRowLength - 1) + QChar(0x2026);
    }
    return rows;
}

// What last went wrong opens the state section: the menu is where the user turns after a command
// of it did nothing visible. Its rows are drawn as text, not greyed out like the lines that only
// name a state, so that they can be read; an address that did not open comes with a row that
// copies it whole.
void addFailureRows(QList<StatusMenuItem>& items, const StatusMenuState& state)
{
    if (!state.errorLine || state.errorLine->isEmpty())
        return;
    const QStringList rows = errorLineRows(*state.errorLine);
    for (qsizetype row = 0; row < rows.size(); ++row)
        items.append(StatusMenuItem{.title = rows[row],
                                    .enabled = true,
                                    .icon = row == 0 ? QStringLiteral("exclamationmark.triangle.fill") : QString()});
    if (state.unopenedAddress) {
        StatusMenuItem copy = command("Copy Address", StatusMenuCommand::copyAddress);
        copy.address = state.unopenedAddress->toString();
        items.append(std::move(copy));
    }
}

} // namespace

QList<StatusMenuItem> build(const StatusMenuState& state, Date now, const QLocale& locale, const QTimeZone& zone)
{
    using Command = StatusMenuCommand;
    QList<StatusMenuItem> items;
    items.append(line("Quorvane", QStringLiteral("clock.badge.exclamationmark.fill")));
    addFailureRows(items, state);
    addStateSection(items, state, now, locale, zone);
    items.append(StatusMenuItem::separator());

    StatusMenuItem refresh =
        command(state.isRefreshing ? "Refreshing…" : "Refresh", Command::refresh, QKeySequence(Qt::CTRL | Qt::Key_R));
    refresh.enabled = !state.isRefreshing && !state.hasUnreadableStoredData;
    items.append(refresh);
    items.append(command("Test Full-Screen Alert…", Command::showTestFullScreenAlert));
    items.append(command("Settings…", Command::openSettings, QKeySequence(Qt::CTRL | Qt::Key_Comma)));
    if (state.offersUpdateCheck)
        items.append(command("Check for Updates…", Command::checkForUpdates));
    items.append(command("About…", Command::openAbout));
    items.append(StatusMenuItem::separator());
    items.append(command("Quit Quorvane", Command::quit, QKeySequence(Qt::CTRL | Qt::Key_Q)));
    return items;
}

QString startTime(const MeetingOccurrence& meeting, Date now, const QLocale& locale, const QTimeZone& zone)
{
    const QDateTime start = meeting.startDate.toDateTime().toTimeZone(zone);
    const bool today = start.date() == now.toDateTime().toTimeZone(zone).date();
    return today ? ClockFormat::shortTime(start.time(), locale) : ClockFormat::weekdayAndShortTime(start, locale);
}

QString menuTitle(const MeetingOccurrence& meeting, Date now, const QLocale& locale, const QTimeZone& zone)
{
    return startTime(meeting, now, locale, zone) + QStringLiteral("  ") + meeting.title;
}

void lineUpMeetingTitles(QList<StatusMenuItem>& items, const QFontMetrics& metrics)
{
    int widest = 0;
    for (const StatusMenuItem& item : std::as_const(items))
        widest = std::max(widest, metrics.horizontalAdvance(item.startTime));
    // Spaces from the width of a digit down to a hair's: a time short by whole digits is filled
    // by digit-wide spaces, which any font with digits of one width lines up the same way (a tray
    // host draws the menu in a font of its own); the rest comes closer with each finer space.
    static const QChar fillers[] = {QChar(0x2007), QChar(0x2009), QChar(0x200A)};
    for (StatusMenuItem& item : items) {
        if (item.startTime.isEmpty() || !item.title.startsWith(item.startTime))
            continue;
        QString padded = item.startTime;
        for (const QChar filler : fillers) {
            if (metrics.horizontalAdvance(filler) <= 0)
                continue;
            while (metrics.horizontalAdvance(padded + filler) <= widest)
                padded += filler;
        }
        item.title = padded + item.title.mid(item.startTime.size());
    }
}

QList<StatusMenuItem> meetingSubmenu(const MeetingOccurrence& meeting)
{
    using Command = StatusMenuCommand;
    QList<StatusMenuItem> items;
    const auto forMeeting = [&meeting](StatusMenuItem item) {
        item.meeting = meeting;
        return item;
    };
    if (meeting.meetingURL)
        items.append(forMeeting(command("Join", Command::joinMeeting)));
    if (meeting.isRecurring) {
        items.append(forMeeting(command("Exclude this occurrence", Command::excludeOccurrence)));
        items.append(forMeeting(command("Exclude entire series", Command::excludeSeries)));
    } else {
        // A one-off meeting is excluded by its series, which holds just this meeting.
        items.append(forMeeting(command("Exclude this meeting", Command::excludeSeries)));
    }
    return items;
}

} // namespace quorvane::StatusMenuModel
