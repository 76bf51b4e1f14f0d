/*
 * Builds the key under which a source's health issue is stored, and compares health issues, with
 * the display name and message compared by the program's text equivalence rather than character by
 * character.
 */
#include "calendar/CalendarSourceHealthIssue.h"

#include "records/Text.h"

namespace quorvane {

QString CalendarSourceHealthIssue::Source::id() const
{
    if (m_kind == Kind::local)
        return QStringLiteral("local");
    return QStringLiteral("remote:") + rawValue(m_provider) + QLatin1Char(':')
           + m_accountID.toString(QUuid::WithoutBraces).toLower();
}

bool CalendarSourceHealthIssue::operator==(const CalendarSourceHealthIssue& other) const
{
    // Source equality looks at provider and account only for remote sources, so any two local
    // issues match on source.
    return source == other.source && text::equivalent(displayName, other.displayName)
           && text::equivalent(message, other.message) && requiresReauthentication == other.requiresReauthentication
           && failedCalendarIdentifiers == other.failedCalendarIdentifiers;
}

} // namespace quorvane
