/*
 * Works out what the full-screen meeting alert shows, as plain values kept apart from the widgets
 * that draw them. Accessibility settings choose the backdrop layers and the outline weights. The
 * meeting list and the moment passed in choose the page title and which meeting answers Return.
 * Each meeting also yields its card's texts and controls. Every function is static and depends
 * only on its arguments, the translations and the locale.
 */
#include "alert/FullScreenAlertViewModel.h"

#include "alert/AlertPalette.h"
#include "alert/AlertStatusText.h"
#include "records/ClockFormat.h"

#include <QCoreApplication>
#include <QDateTime>
#include <algorithm>

namespace quorvane {
namespace {

QString tr(const char* text)
{
    // Page texts are looked up under the view's translation context, so they share that view's
    // translations.
    return QCoreApplication::translate("FullScreenMeetingAlertView", text);
}

} // namespace

AlertBackdropLayers AlertBackdropLayers::forSettings(const AlertAccessibilitySettings& settings)
{
    AlertBackdropLayers layers;
    // Reduce transparency wins over increased contrast.
    layers.inkOpacity = settings.reduceTransparency ? 1.0 : settings.increasedContrast ? 0.86 : 0.62;
    // Glows need both settings off, so either one alone removes them.
    layers.showsGlows = !settings.reduceTransparency && !settings.increasedContrast;
    layers.showsCircle = !settings.reduceMotion;
    return layers;
}

AlertOutline AlertOutline::card(bool increasedContrast)
{
    return increasedContrast ? AlertOutline{0.7, 3} : AlertOutline{0.22, 2};
}

AlertOutline AlertOutline::secondaryButton(bool increasedContrast)
{
    return increasedContrast ? AlertOutline{0.9, 2} : AlertOutline{0.45, 1};
}

QString FullScreenAlertPage::title(const QList<MeetingOccurrence>& meetings, Date now)
{
    // An alert shown late (after a wake, an outage or a busy stored file) may come when every
    // meeting of it is running already.
    const bool single = meetings.size() == 1;
    // An empty list never reads "started" and, since its size is not 1, takes the plural "almost
    // here".
    if (!meetings.isEmpty() && !hasUpcomingMeeting(meetings, now))
        return single ? tr("Your meeting has started") : tr("Your meetings have started");
    return single ? tr("Your meeting is almost here") : tr("Your meetings are almost here");
}

QStringList FullScreenAlertPage::titles(qsizetype meetingCount)
{
    // Only a count of exactly one is singular, matching title, so both list the texts title can
    // return for the same meetings.
    if (meetingCount == 1)
        return {tr("Your meeting is almost here"), tr("Your meeting has started")};
    return {tr("Your meetings are almost here"), tr("Your meetings have started")};
}

std::optional<qsizetype> FullScreenAlertPage::primaryMeetingIndex(const QList<MeetingOccurrence>& meetings)
{
    for (qsizetype i = 0; i < meetings.size(); ++i) {
        // The first meeting with a link wins, in list order. For meetings without, with and with a
        // link, the result is 1.
        if (meetings[i].meetingURL)
            return i;
    }
    return std::nullopt;
}

bool FullScreenAlertPage::hasUpcomingMeeting(const QList<MeetingOccurrence>& meetings, Date now)
{
    // The comparison is strict: a meeting starting exactly at `now` is no longer upcoming.
    return std::any_of(meetings.begin(), meetings.end(),
                       [now](const auto& meeting) { return meeting.startDate > now; });
}

QList<MeetingIdentity> FullScreenAlertPage::identities(const QList<MeetingOccurrence>& meetings)
{
    QList<MeetingIdentity> result;
    for (const auto& meeting : meetings)
        result.append(meeting.identity);
    return result;
}

QList<FullScreenAlertPage::SnoozeButton> FullScreenAlertPage::snoozeButtons()
{
    return {
        {tr("1 minute"), tr("Closes this alert and reminds you again in one minute."),
         FullScreenAlertSnooze::oneMinute},
        {tr("5 minutes"), tr("Closes this alert and reminds you again in five minutes."),
         FullScreenAlertSnooze::fiveMinutes},
        {tr("Until start"), tr("Closes this alert and reminds you again when each meeting starts."),
         FullScreenAlertSnooze::untilStart},
    };
}

QString FullScreenAlertPage::dismissTitle()
{
    return tr("Dismiss");
}

QString FullScreenAlertPage::dismissHint()
{
    return tr("Closes this alert without changing the calendar event.");
}

QString MeetingAlertCardContent::formatStart(Date start, const QLocale& locale)
{
    // The date is converted to local time before formatting, so the shown weekday follows the
    // local zone.
    return ClockFormat::weekdayAndShortTime(start.toDateTime().toLocalTime(), locale);
}

QString MeetingAlertCardContent::joinTitle()
{
    return QCoreApplication::translate("MeetingAlertCard", "Join meeting");
}

QString MeetingAlertCardContent::joinHint()
{
    return QCoreApplication::translate("MeetingAlertCard", "Opens the meeting link and closes this alert.");
}

MeetingAlertCardContent MeetingAlertCardContent::make(const MeetingOccurrence& meeting, Date now, bool isPrimary,
                                                      const QLocale& locale)
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("MeetingAlertCard", text); };
    MeetingAlertCardContent content;
    content.calendarTitle = locale.toUpper(meeting.calendar.title);
    // A colour string that colorFromHex cannot read gives teal.
    content.calendarDot = colorFromHex(meeting.calendar.colorHex).value_or(AlertPalette::teal());
    content.showsRecurringMark = meeting.isRecurring;
    content.title = meeting.title;
    content.startText = formatStart(meeting.startDate, locale);
    // An empty location is dropped, so the field is either absent or holds text.
    if (meeting.location && !meeting.location->isEmpty())
        content.location = meeting.location;
    content.status = statusText(meeting.startDate, meeting.endDate, now);
    // A meeting "Standup" with status S is labelled "Standup: S", so the status is spoken with its
    // meeting.
    content.statusAccessibilityLabel = meeting.title + QStringLiteral(": ") + content.status;
    content.hasJoinButton = meeting.meetingURL.has_value();
    // Only a card that has a Join button and is primary answers Return. When isPrimary comes from
    // primaryMeetingIndex, at most one card does.
    content.joinAnswersReturn = content.hasJoinButton && isPrimary;
    if (meeting.isRecurring) {
        content.exclusionIsMenu = true;
        // Recurring meetings get the full option list, shown as a menu.
        content.exclusionChoices = AlertExclusionOption::options();
        content.excludeTitle = tr("Exclude\u2026");
        // The title is inserted with arg, so a title containing "%1" is not expanded again.
        content.excludeAccessibilityLabel = tr("Exclude %1").arg(meeting.title);
        content.excludeHint = tr("Choose whether to exclude this occurrence or the entire recurring series.");
    } else {
        // One-off meetings have no occurrence to tell apart: the button excludes the series.
        content.exclusionChoices = {{tr("Exclude this meeting"), ExclusionScope::series}};
        content.excludeTitle = tr("Exclude this meeting");
        content.excludeAccessibilityLabel = content.excludeTitle;
        content.excludeHint = tr("Prevents future full-screen alerts for this meeting.");
    }
    return content;
}

} // namespace quorvane
