/*
 * Builds, inspects and serializes a tagged record of one stored item that must follow calendar
 * changes. Each named constructor sets the case and fills only that case's payload fields, leaving
 * the others at their defaults, so the accessors choose by case what to return. fromJson and
 * toJson use an object whose single key is the case name and whose value holds the payload under
 * fixed keys. The keys used in the two switches must match, so that a record written by toJson
 * reads back as the same case.
 */
#include "calendar/CalendarReconciliationRecord.h"

namespace quorvane {

using namespace Qt::StringLiterals;
using Component = CalendarReconciliationComponent;

CalendarReconciliationRecord CalendarReconciliationRecord::calendarSelection(CalendarSelectionRecord selection)
{
    CalendarReconciliationRecord record;
    record.m_component = Component::calendarSelection;
    record.m_selection = std::move(selection);
    return record;
}

CalendarReconciliationRecord CalendarReconciliationRecord::exclusion(QUuid id, MeetingIdentity identity)
{
    CalendarReconciliationRecord record;
    record.m_component = Component::exclusion;
    record.m_exclusionID = id;
    record.m_identity = std::move(identity);
    return record;
}

CalendarReconciliationRecord CalendarReconciliationRecord::delivery(MeetingIdentity identity)
{
    CalendarReconciliationRecord record;
    record.m_component = Component::delivery;
    record.m_identity = std::move(identity);
    return record;
}

CalendarReconciliationRecord CalendarReconciliationRecord::snooze(MeetingIdentity identity)
{
    CalendarReconciliationRecord record;
    record.m_component = Component::snooze;
    record.m_identity = std::move(identity);
    return record;
}

CalendarReconciliationRecord CalendarReconciliationRecord::persistentIdentity(MeetingIdentity identity)
{
    CalendarReconciliationRecord record;
    record.m_component = Component::persistentIdentity;
    record.m_identity = std::move(identity);
    return record;
}

std::optional<MeetingIdentity> CalendarReconciliationRecord::identity() const
{
    // A calendar selection leaves m_identity at its default, so it returns nothing rather than
    // that empty identity.
    if (m_component == Component::calendarSelection)
        return std::nullopt;
    return m_identity;
}

CalendarSelectionRecord CalendarReconciliationRecord::selectionRecord() const
{
    if (m_component == Component::calendarSelection)
        return m_selection;
    // For the other cases the selection is built from the identity's own calendar identifier and
    // fingerprint.
    return CalendarSelectionRecord(m_identity.calendarIdentifier, m_identity.calendarFingerprint);
}

std::optional<QUuid> CalendarReconciliationRecord::exclusionID() const
{
    // Only exclusion() sets m_exclusionID, so any other case would return a default QUuid; those
    // cases return nothing instead.
    if (m_component != Component::exclusion)
        return std::nullopt;
    return m_exclusionID;
}

CalendarReconciliationRecord CalendarReconciliationRecord::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader outer(value, path);
    // Keys that name no case are ignored; exactly one case key must remain.
    std::optional<Component> found;
    int caseKeys = 0;
    // Every case name is checked, so an object holding both "delivery" and "snooze" counts 2 and
    // is rejected, as is an object holding none.
    for (const Component component : allCases<Component>()) {
        if (outer.object().contains(caseName(component))) {
            found = component;
            ++caseKeys;
        }
    }
    if (caseKeys != 1)
        throw JsonDecodingError(JsonDecodingError::Kind::typeMismatch, path,
                                u"Invalid number of keys found, expected one."_s);

    const QString key = caseName(*found);
    // The payload's path joins the outer path and the case name, so a decoding error inside the
    // payload reports where it happened.
    const json::ObjectReader inner(outer.object().value(key), json::joinPath(path, key));
    switch (*found) {
    case Component::calendarSelection:
        return calendarSelection(inner.required<CalendarSelectionRecord>("_0"_L1));
    case Component::exclusion: {
        // Read into a local first, because the evaluation order of function arguments is
        // unspecified; this fixes which key is read first.
        QUuid id = inner.required<QUuid>("id"_L1);
        return exclusion(id, inner.required<MeetingIdentity>("identity"_L1));
    }
    case Component::delivery:
        return delivery(inner.required<MeetingIdentity>("identity"_L1));
    case Component::snooze:
        return snooze(inner.required<MeetingIdentity>("identity"_L1));
    case Component::persistentIdentity:
        // As with calendarSelection, the payload sits under "_0" rather than a named key; toJson
        // writes the same key.
        return persistentIdentity(inner.required<MeetingIdentity>("_0"_L1));
    }
    Q_UNREACHABLE();
}

QJsonObject CalendarReconciliationRecord::toJson() const
{
    const QString key = caseName(m_component);
    json::ObjectWriter inner;
    switch (m_component) {
    case Component::calendarSelection:
        inner.set("_0"_L1, m_selection);
        break;
    case Component::exclusion:
        inner.set("id"_L1, m_exclusionID).set("identity"_L1, m_identity);
        break;
    case Component::delivery:
    // Delivery and snooze share one payload shape and differ only in the outer key.
    case Component::snooze:
        inner.set("identity"_L1, m_identity);
        break;
    case Component::persistentIdentity:
        inner.set("_0"_L1, m_identity);
        break;
    }
    // Example: a snooze becomes {"snooze": {"identity": ...}}.
    return QJsonObject{{key, inner.object()}};
}

} // namespace quorvane
