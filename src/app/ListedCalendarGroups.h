#pragma once

#include "calendar/CalendarSourceHealthIssue.h"
#include "records/CalendarDescriptor.h"

#include <QHash>
#include <QList>
#include <QString>

namespace quorvane {

// The calendar list the model shows and chooses from: what the sources listed now, and for a
// source that fails as a whole (the desktop calendar service away, an account not answering) its
// calendars as it last listed them, so that the list is never taken for the whole while a source
// is missing from it. Main thread only; in memory only.
class ListedCalendarGroups {
public:
    // The list to show: `listed`, with the last listing of each source that fails wholly by
    // `issues` and is missing from it. Remembers each source's part of `listed`.
    QList<CalendarGroup> merge(const QList<CalendarGroup>& listed, const QList<CalendarSourceHealthIssue>& issues);

    // The last listing of each source that fails wholly by `issues`, for a list that could not
    // be read at all; nothing is forgotten.
    QList<CalendarGroup> lastListedOfFailing(const QList<CalendarSourceHealthIssue>& issues) const;

    // Whether some source fails wholly by `issues` and no listing of it is known: a list shown
    // now lacks its calendars, and nothing tells which of them "every calendar" means.
    bool missesFailingSource(const QList<CalendarSourceHealthIssue>& issues) const;

    // The health identifier of the source a group comes from.
    static QString sourceOf(const CalendarGroup& group);

private:
    QHash<QString, QList<CalendarGroup>> m_lastBySource;
};

} // namespace quorvane
