#pragma once

#include "records/ExclusionRecord.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace quorvane {

class SettingsWindowModel;

// The Exclusions page without its widgets: the rows, in the store's order, and restoring one.
// It keeps nothing: every call reads the store's records afresh. Main thread only.
class ExclusionSettingsController {
public:
    struct Row {
        QUuid id;
        QString title;
        QString calendarLine;
        QString scopeLine;
        // Only for one excluded occurrence: when it starts, in the user's locale.
        std::optional<QString> dateLine;
        ExclusionRecord record;
    };

    explicit ExclusionSettingsController(SettingsWindowModel& model, QLocale locale = QLocale(),
                                         QTimeZone timeZone = QTimeZone::systemTimeZone())
        : m_model(model), m_locale(std::move(locale)), m_timeZone(std::move(timeZone))
    {
    }

    static QString emptyTitle();
    static QString emptyDescription();

    // The exclusions could not be read yet (another program holds the preferences locked): the
    // page shows that it waits, neither rows nor that there are none.
    bool waitsForStoredExclusions() const;
    QList<Row> rows() const;
    Row row(const ExclusionRecord& record) const;
    // Starts the model's removal; the row goes once the model announces the written change.
    void restore(const ExclusionRecord& record);

    // Year, abbreviated month, day, hour and minute, in the locale's order and separators.
    static QString occurrenceDateText(const QDateTime& start, const QLocale& locale);

private:
    SettingsWindowModel& m_model;
    QLocale m_locale;
    QTimeZone m_timeZone;
};

} // namespace quorvane
