#pragma once

#include "alert/FullScreenAlertAction.h"
#include "records/Date.h"
#include "records/MeetingOccurrence.h"

#include <QColor>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvane {

// The accessibility settings the alert follows, read again at every redraw.
struct AlertAccessibilitySettings {
    bool reduceMotion = false;
    bool reduceTransparency = false;
    bool increasedContrast = false;
    bool operator==(const AlertAccessibilitySettings&) const = default;
};

// The layers of the page's backdrop for the current settings.
struct AlertBackdropLayers {
    double inkOpacity = 0.62;
    bool showsGlows = true;
    bool showsCircle = true;

    static AlertBackdropLayers forSettings(const AlertAccessibilitySettings& settings);
};

// A rounded outline: colour opacity and width in points.
struct AlertOutline {
    double opacity = 0;
    double width = 0;

    // The card's border.
    static AlertOutline card(bool increasedContrast);
    // The snooze buttons' outline.
    static AlertOutline secondaryButton(bool increasedContrast);
};

// What the page shows, apart from the widgets that show it.
struct FullScreenAlertPage {
    // "Your meeting is almost here" for exactly one meeting, the plural otherwise; once every
    // meeting has started at `now` (a start equal to `now` counts), "Your meeting has started"
    // or its plural.
    static QString title(const QList<MeetingOccurrence>& meetings, Date now);
    // Every title an alert of `meetingCount` meetings can show, before and after the start.
    static QStringList titles(qsizetype meetingCount);
    // The first meeting with a link; its card answers the Return key.
    static std::optional<qsizetype> primaryMeetingIndex(const QList<MeetingOccurrence>& meetings);
    // Whether any meeting starts after `now`: "Until start" is enabled only then.
    static bool hasUpcomingMeeting(const QList<MeetingOccurrence>& meetings, Date now);
    static QList<MeetingIdentity> identities(const QList<MeetingOccurrence>& meetings);

    struct SnoozeButton {
        QString title;
        QString hint;
        FullScreenAlertSnooze option;
    };
    static QList<SnoozeButton> snoozeButtons();
    static QString dismissTitle();
    static QString dismissHint();
};

// What one meeting's card shows and which controls it has.
struct MeetingAlertCardContent {
    QString calendarTitle; // upper case
    QColor calendarDot;    // the calendar's colour, or teal
    bool showsRecurringMark = false;
    QString title;
    QString startText;
    std::optional<QString> location; // present and not empty
    QString status;
    QString statusAccessibilityLabel;
    bool hasJoinButton = false;
    bool joinAnswersReturn = false;
    // Recurring meetings offer both choices in a menu; others one button that excludes the series.
    QList<AlertExclusionOption> exclusionChoices;
    bool exclusionIsMenu = false;
    QString excludeTitle;
    QString excludeAccessibilityLabel;
    QString excludeHint;

    static MeetingAlertCardContent make(const MeetingOccurrence& meeting, Date now, bool isPrimary,
                                        const QLocale& locale = QLocale());
    // The start as abbreviated weekday and short time in the locale, in local time.
    static QString formatStart(Date start, const QLocale& locale);

    static QString joinTitle();
    static QString joinHint();
};

} // namespace quorvane
