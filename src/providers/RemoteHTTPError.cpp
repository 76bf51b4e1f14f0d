/*
 * Gives the user-facing and diagnostic text for each RemoteHTTPError kind; a kind outside the
 * switch gets an empty message or the bare type name.
 */
#include "providers/RemoteHTTPError.h"

namespace quorvane {

QString RemoteHTTPError::message() const
{
    switch (m_kind) {
    case Kind::nonHTTPResponse:
        return QStringLiteral("The calendar service returned a non-HTTP response.");
    }
    return {};
}

QString RemoteHTTPError::debugDescription() const
{
    switch (m_kind) {
    case Kind::nonHTTPResponse:
        return QStringLiteral("RemoteHTTPError.nonHTTPResponse");
    }
    return QStringLiteral("RemoteHTTPError");
}

} // namespace quorvane
