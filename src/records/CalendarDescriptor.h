/*
 * Two value records for what a calendar source lists. CalendarDescriptor describes one calendar;
 * CalendarGroup holds one source's calendars together with that source's identifier, title and
 * kind. Both convert to and from JSON and compare by their members, and qHash covers the same
 * members, so either can serve as a key in Qt hash containers.
 */
#pragma once

#include "records/CalendarFingerprint.h"
#include "records/CalendarKinds.h"
#include "records/Equivalence.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quorvane {

// One calendar as a calendar source lists it.
struct CalendarDescriptor {
    QString identifier;
    QString title;
    QString sourceIdentifier;
    QString sourceTitle;
    // These defaults (unknown kind, no colour, both flags false) are what a default-constructed
    // descriptor holds until fromJson or the full constructor fills it.
    CalendarSourceKind sourceKind = CalendarSourceKind::unknown;
    std::optional<QString> colorHex;
    bool isSubscribed = false;
    bool allowsContentModifications = false;

    CalendarDescriptor() = default;
    CalendarDescriptor(QString identifier, QString title, QString sourceIdentifier, QString sourceTitle,
                       CalendarSourceKind sourceKind, std::optional<QString> colorHex, bool isSubscribed,
                       bool allowsContentModifications)
        : identifier(std::move(identifier)), title(std::move(title)), sourceIdentifier(std::move(sourceIdentifier)),
          sourceTitle(std::move(sourceTitle)), sourceKind(sourceKind), colorHex(std::move(colorHex)),
          isSubscribed(isSubscribed), allowsContentModifications(allowsContentModifications)
    {
    }

    // The identifier is the descriptor's key. The fingerprint below leaves it out, so two
    // descriptors with different identifiers but the same source kind, source title and title
    // share a fingerprint.
    const QString& id() const { return identifier; }

    // The fingerprint by which this calendar is recognised again: its source's kind and title
    // and its own title.
    CalendarFingerprint fingerprint() const { return CalendarFingerprint(sourceKind, sourceTitle, title); }

    static CalendarDescriptor fromJson(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const;

    // fields returns references, through std::tie, to all eight members in declaration order, and
    // operator== compares through it. qHash below names the same members by hand, so a member
    // added to one list must be added to the other to keep what is compared and what is hashed the
    // same.
    auto fields() const
    {
        return std::tie(identifier, title, sourceIdentifier, sourceTitle, sourceKind, colorHex, isSubscribed,
                        allowsContentModifications);
    }
    bool operator==(const CalendarDescriptor& other) const { return fieldsEquivalent(fields(), other.fields()); }
    friend size_t qHash(const CalendarDescriptor& value, size_t seed = 0)
    {
        return hashFields(seed, value.identifier, value.title, value.sourceIdentifier, value.sourceTitle,
                          value.sourceKind, value.colorHex, value.isSubscribed, value.allowsContentModifications);
    }
};

// The calendars of one source, in the order the source gives.
struct CalendarGroup {
    QString sourceIdentifier;
    QString sourceTitle;
    CalendarSourceKind sourceKind = CalendarSourceKind::unknown;
    QList<CalendarDescriptor> calendars;

    CalendarGroup() = default;
    CalendarGroup(QString sourceIdentifier, QString sourceTitle, CalendarSourceKind sourceKind,
                  QList<CalendarDescriptor> calendars)
        : sourceIdentifier(std::move(sourceIdentifier)), sourceTitle(std::move(sourceTitle)), sourceKind(sourceKind),
          calendars(std::move(calendars))
    {
    }

    // A group is keyed by its source's identifier, not by any of its calendars' identifiers.
    const QString& id() const { return sourceIdentifier; }

    static CalendarGroup fromJson(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const;

    bool operator==(const CalendarGroup& other) const
    {
        // Compares the same four members that qHash below hashes. The calendars lists are compared
        // as whole values, so a change to any one descriptor makes the groups unequal.
        return fieldsEquivalent(std::tie(sourceIdentifier, sourceTitle, sourceKind, calendars),
                                std::tie(other.sourceIdentifier, other.sourceTitle, other.sourceKind, other.calendars));
    }
    friend size_t qHash(const CalendarGroup& value, size_t seed = 0)
    {
        return hashFields(seed, value.sourceIdentifier, value.sourceTitle, value.sourceKind, value.calendars);
    }
};

} // namespace quorvane
