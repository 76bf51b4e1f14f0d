#pragma once

#include "records/Error.h"

#include <QString>

namespace quorvane {

// The calendar store could not answer: its service cannot be reached (nor started), or one of the
// calendars asked for cannot be opened or listed. The store never answers an empty list in place
// of what it could not read, so that the failure reaches the user and the last good answer is
// kept.
class CalendarStoreUnavailableError : public Error {
public:
    enum class Kind { serviceUnreachable, calendarUnavailable };

    // `detail`: the service's own words, for the log only.
    static CalendarStoreUnavailableError serviceUnreachable(QString detail = {});
    static CalendarStoreUnavailableError calendarUnavailable(QString calendarIdentifier, QString calendarTitle,
                                                             QString detail = {});

    Kind kind() const { return m_kind; }
    // The calendar that failed; empty when the whole service is unreachable.
    const QString& calendarIdentifier() const { return m_calendarIdentifier; }
    const QString& calendarTitle() const { return m_calendarTitle; }
    const QString& detail() const { return m_detail; }

    QString message() const override;
    QString debugDescription() const override;

    // The detail is not compared: it says the same failure in the service's changing words.
    bool operator==(const CalendarStoreUnavailableError& other) const
    {
        return m_kind == other.m_kind && m_calendarIdentifier == other.m_calendarIdentifier
               && m_calendarTitle == other.m_calendarTitle;
    }

private:
    CalendarStoreUnavailableError(Kind kind, QString identifier, QString title, QString detail)
        : m_kind(kind), m_calendarIdentifier(std::move(identifier)), m_calendarTitle(std::move(title)),
          m_detail(std::move(detail))
    {
    }

    Kind m_kind;
    QString m_calendarIdentifier;
    QString m_calendarTitle;
    QString m_detail;
};

} // namespace quorvane
