#pragma once

#include "records/CalendarKinds.h"
#include "records/Date.h"
#include "records/MeetingOccurrence.h"

#include <QFontMetrics>
#include <QKeySequence>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include <optional>

namespace quorvane {

// What a tray-menu item does when chosen.
enum class StatusMenuCommand {
    none,
    openOnboarding,
    openSettings,
    openCalendarSettings,
    openAbout,
    checkForUpdates,
    refresh,
    showTestFullScreenAlert,
    quit,
    joinMeeting,
    excludeOccurrence,
    excludeSeries,
    // Puts the item's address on the clipboard; the menu does it itself.
    copyAddress,
};

// One item of the tray menu as plain data, so the menu's rules are tested without a display.
// `icon` is the symbol's name; the controller turns it into an icon of the desktop's theme.
struct StatusMenuItem {
    enum class Kind { item, separator };

    Kind kind = Kind::item;
    QString title;
    bool enabled = false;
    QKeySequence shortcut;
    QString icon;
    StatusMenuCommand action = StatusMenuCommand::none;
    // The meeting a meeting command acts on: a copy taken when the menu was built.
    std::optional<MeetingOccurrence> meeting;
    QList<StatusMenuItem> submenu;
    // A meeting item's start time, the text its title begins with; empty for every other item.
    QString startTime;
    // The address a copy command puts on the clipboard, whole.
    QString address;

    static StatusMenuItem separator() { return StatusMenuItem{.kind = Kind::separator}; }
};

// The part of the application's state that the menu shows.
struct StatusMenuState {
    bool hasCompletedOnboarding = false;
    bool hasUnreadableStoredData = false;
    bool hasUsableCalendarSource = false;
    bool hasRemoteAccounts = false;
    CalendarAuthorizationState authorizationState = CalendarAuthorizationState::notDetermined;
    bool hasCalendarSourceHealthIssues = false;
    bool hasCalendarReconciliationIssues = false;
    QList<MeetingOccurrence> upcoming;
    // A pass has told the upcoming meetings: before one, an empty list says nothing.
    bool upcomingKnown = true;
    bool isRefreshing = false;
    // Builds for direct distribution offer the update check.
    bool offersUpdateCheck = true;
    // The model's error line: what last went wrong, such as a link that did not open.
    std::optional<QString> errorLine;
    // The web address the error line says did not open, while it says so.
    std::optional<QUrl> unopenedAddress;
};

// The tray menu, built whole from the state each time (a few dozen items at most).
namespace StatusMenuModel {

// At most this many upcoming meetings are listed.
inline constexpr int upcomingLimit = 10;
// The error line shows in rows of at most this many characters (but for a longer word, which is
// cut into rows of this length), so that it is no wider than the menu's other items.
inline constexpr qsizetype errorRowLength = 64;
// At most this many rows of the error line: an address from a calendar's event can be of any
// length. An address that needs more rows ends in an ellipsis, and its copy row holds it whole.
inline constexpr qsizetype errorRowLimit = 12;

// `now`, `locale` and `zone` decide how start times are written.
QList<StatusMenuItem> build(const StatusMenuState& state, Date now, const QLocale& locale, const QTimeZone& zone);

// The start time in the locale's short time format for a meeting today, with the abbreviated
// weekday in front for any other day.
QString startTime(const MeetingOccurrence& meeting, Date now, const QLocale& locale, const QTimeZone& zone);

// The start time, two spaces and the title.
QString menuTitle(const MeetingOccurrence& meeting, Date now, const QLocale& locale, const QTimeZone& zone);

// Pads the start times of the meeting items with spaces so that, drawn in the font of
// `metrics`, every meeting's title begins where the one after the widest time does.
void lineUpMeetingTitles(QList<StatusMenuItem>& items, const QFontMetrics& metrics);

QList<StatusMenuItem> meetingSubmenu(const MeetingOccurrence& meeting);

} // namespace StatusMenuModel

} // namespace quorvane
