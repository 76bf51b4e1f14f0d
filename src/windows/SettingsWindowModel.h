#pragma once

#include "records/ExclusionRecord.h"
#include "records/NotifierSettings.h"
#include "records/PersistenceIssue.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace quorvane {

// What the settings window and its pages read of the application model and ask of it, and no
// more: the application binds its model to this, and the pages' tests drive a fake. Every change
// of something read here is announced through `changed()`, after which the pages redraw from what
// they read. The operations never throw: their failures arrive as `lastError()`. Main thread only.
class SettingsWindowModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // One entry per store whose data cannot be read, in the order settings, exclusions, delivery.
    virtual QList<PersistenceIssue> unreadableStoredDataComponents() const = 0;
    // The model's one user-visible error line.
    virtual std::optional<QString> lastError() const = 0;
    // The line said for a condition of the preferences file, such as a change it refused, for as
    // long as what it told of lasts, even while a later line stands in the error line.
    virtual std::optional<QString> standingStoredDataFaultLine() const { return std::nullopt; }
    // The settings store's current record.
    virtual NotifierSettings settings() const = 0;
    // The exclusion store's records, in stored order.
    virtual QList<ExclusionRecord> exclusionRecords() const = 0;
    // False while another program held the preferences locked when the settings were last read:
    // `settings()` is then a stand-in, not the user's. The model reads them again and announces
    // it through `changed()`.
    virtual bool areSettingsRead() const = 0;
    // The same for the exclusions.
    virtual bool areExclusionsRead() const = 0;
    // Where the preferences file lives: when that file itself cannot be read, resetting moves it
    // aside into the same folder.
    virtual QString preferencesFilePath() const = 0;

    virtual QCoro::Task<void> refresh() = 0;
    virtual QCoro::Task<void> resetUnreadableStoredData(PersistenceComponent component) = 0;
    // Absent arguments keep the stored values (the selection's outer optional: absent keeps it).
    // Answers why the change was not saved, as the error line says it, or nothing once it was.
    virtual QCoro::Task<std::optional<QString>>
    updateSettings(std::optional<double> alertLeadTimeMinutes, std::optional<EligibilityMode> eligibilityMode,
                   std::optional<std::optional<QList<CalendarSelectionRecord>>> selectedCalendars) = 0;
    virtual QCoro::Task<void> removeExclusion(ExclusionRecord record) = 0;
    // Whether the sample alert was presented.
    virtual bool showTestAlert() = 0;

Q_SIGNALS:
    void changed();
};

} // namespace quorvane
