#pragma once

#include "calendar/CalendarSourceHealthIssue.h"

#include <QList>

#include <qcoro/qcorotask.h>

namespace quorvane {

// The optional second interface of a calendar source that reports per-source failures. A holder
// of a CalendarProviding asks whether the same object offers it (dynamic_cast) and shows source
// health only then.
class CalendarSourceHealthProviding {
public:
    virtual ~CalendarSourceHealthProviding() = default;

    // The sources failing now. Never fails.
    virtual QCoro::Task<QList<CalendarSourceHealthIssue>> sourceHealthIssues() = 0;
};

} // namespace quorvane
