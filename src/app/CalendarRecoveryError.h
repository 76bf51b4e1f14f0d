#pragma once

#include "records/Error.h"

#include <QString>

namespace quorvane {

// Why the discarding of calendar records that cannot follow their calendars did not start.
class CalendarRecoveryError : public Error {
public:
    enum class Kind {
        // A store that the recovery would write holds unreadable data.
        unreadableComponent,
        // The selection would be replaced by every current calendar, but no calendar is listed:
        // writing an empty list would silently select none and stop every alert.
        noCurrentCalendars,
    };

    // `component` names the store in words: "settings", "meeting exclusions" or "reminder history
    // and snoozes".
    static CalendarRecoveryError unreadableComponent(QString component)
    {
        return CalendarRecoveryError(Kind::unreadableComponent, std::move(component));
    }
    static CalendarRecoveryError noCurrentCalendars() { return CalendarRecoveryError(Kind::noCurrentCalendars, {}); }

    Kind kind() const { return m_kind; }
    const QString& component() const { return m_component; }

    QString message() const override;
    QString debugDescription() const override;

    bool operator==(const CalendarRecoveryError& other) const
    {
        return m_kind == other.m_kind && m_component == other.m_component;
    }

private:
    CalendarRecoveryError(Kind kind, QString component) : m_kind(kind), m_component(std::move(component)) {}

    Kind m_kind;
    QString m_component;
};

} // namespace quorvane
