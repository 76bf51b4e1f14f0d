/*
 * Describes the calendars of a connected account as the provider lists them: one descriptor per
 * calendar, and one group per source holding its calendars. Both types compare and hash member by
 * member, return the provider's identifier from id(), and convert to and from JSON.
 */
#pragma once

#include "records/Equivalence.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quorvane {

// One calendar of a connected account as the provider describes it, under the provider's own
// identifier (not namespaced).
struct RemoteCalendarDescriptor {
    // The provider's identifier exactly as given, also returned by id(). Nothing here separates
    // equal identifiers that come from two accounts.
    QString identifier;
    QString title;
    // Hexadecimal colour text as the backend gives it.
    std::optional<QString> colorHex;
    bool isSubscribed = false;
    bool allowsContentModifications = false;

    RemoteCalendarDescriptor() = default;
    RemoteCalendarDescriptor(QString identifier, QString title, std::optional<QString> colorHex, bool isSubscribed,
                             bool allowsContentModifications)
        : identifier(std::move(identifier)), title(std::move(title)), colorHex(std::move(colorHex)),
          isSubscribed(isSubscribed), allowsContentModifications(allowsContentModifications)
    {
    }

    // Returns a reference to the member, so it is valid only while the descriptor lives.
    const QString& id() const { return identifier; }

    static RemoteCalendarDescriptor fromJson(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const;

    // Lists all five members in declaration order for equality. qHash names the same five by hand,
    // so a new member must go into both.
    auto fields() const { return std::tie(identifier, title, colorHex, isSubscribed, allowsContentModifications); }
    bool operator==(const RemoteCalendarDescriptor& other) const { return fieldsEquivalent(fields(), other.fields()); }
    friend size_t qHash(const RemoteCalendarDescriptor& value, size_t seed = 0)
    {
        return hashFields(seed, value.identifier, value.title, value.colorHex, value.isSubscribed,
                          value.allowsContentModifications);
    }
};

// The calendars of one source of an account, in provider order.
struct RemoteCalendarGroup {
    QString sourceIdentifier;
    QString sourceTitle;
    // Held in provider order, as the backend returns them.
    QList<RemoteCalendarDescriptor> calendars;

    RemoteCalendarGroup() = default;
    RemoteCalendarGroup(QString sourceIdentifier, QString sourceTitle, QList<RemoteCalendarDescriptor> calendars)
        : sourceIdentifier(std::move(sourceIdentifier)), sourceTitle(std::move(sourceTitle)),
          calendars(std::move(calendars))
    {
    }

    // The source identifier, by reference, valid only while the group lives.
    const QString& id() const { return sourceIdentifier; }

    static RemoteCalendarGroup fromJson(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const;

    // There is no fields() helper here, so equality and qHash each name the three members and must
    // be kept in step.
    bool operator==(const RemoteCalendarGroup& other) const
    {
        return fieldsEquivalent(std::tie(sourceIdentifier, sourceTitle, calendars),
                                std::tie(other.sourceIdentifier, other.sourceTitle, other.calendars));
    }
    friend size_t qHash(const RemoteCalendarGroup& value, size_t seed = 0)
    {
        return hashFields(seed, value.sourceIdentifier, value.sourceTitle, value.calendars);
    }
};

} // namespace quorvane
