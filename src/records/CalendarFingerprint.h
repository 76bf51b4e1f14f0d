#pragma once

#include "records/CalendarKinds.h"
#include "records/Equivalence.h"
#include "records/Json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace quorvane {

// What a calendar is recognised by when its identifier changes: its source's kind and title
// and its own title. Titles compare untrimmed; trimming serves only the completeness test.
struct CalendarFingerprint {
    CalendarSourceKind sourceKind = CalendarSourceKind::unknown;
    QString sourceTitle;
    QString calendarTitle;

    CalendarFingerprint() = default;
    CalendarFingerprint(CalendarSourceKind sourceKind, QString sourceTitle, QString calendarTitle)
        : sourceKind(sourceKind), sourceTitle(std::move(sourceTitle)), calendarTitle(std::move(calendarTitle))
    {
    }

    // Both titles are non-blank; only a complete fingerprint can tie a calendar to another.
    bool isComplete() const;

    static CalendarFingerprint fromJson(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const { return json::fieldsObject(*this); }
    template<class Writer>
    void writeFields(Writer& writer) const
    {
        // Keys in their written order, so that the compact writer has nothing to reorder.
        writer.set(QLatin1StringView("calendarTitle"), calendarTitle)
            .set(QLatin1StringView("sourceKind"), sourceKind)
            .set(QLatin1StringView("sourceTitle"), sourceTitle);
    }

    bool operator==(const CalendarFingerprint& other) const
    {
        return fieldsEquivalent(std::tie(sourceKind, sourceTitle, calendarTitle),
                                std::tie(other.sourceKind, other.sourceTitle, other.calendarTitle));
    }
    friend size_t qHash(const CalendarFingerprint& value, size_t seed = 0)
    {
        return hashFields(seed, value.sourceKind, value.sourceTitle, value.calendarTitle);
    }
};

} // namespace quorvane
