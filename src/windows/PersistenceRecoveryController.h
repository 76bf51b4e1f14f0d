#pragma once

#include "records/PersistenceIssue.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvane {

class SettingsWindowModel;

// Why a store cannot be read, as the recovery page says it.
QString readFailureDescription(const PersistenceReadFailure& failure);

// The stored-data recovery page without its widgets: one card per unreadable store, the
// confirmation of a reset, and the reset itself. Nothing is ever reset without the user's
// confirmation. Main thread only.
class PersistenceRecoveryController {
public:
    struct Card {
        PersistenceComponent component;
        QString displayName;
        QString reason;
        QString resetWarning;
    };
    struct Confirmation {
        QString title;
        QString message;
    };

    explicit PersistenceRecoveryController(SettingsWindowModel& model) : m_model(model) {}

    // "Settings", "Meeting exclusions", "Reminder history and snoozes".
    static QString displayName(PersistenceComponent component);
    static QString resetWarning(PersistenceComponent component);

    static QString title();
    // The explanation under the title; when the preferences file itself cannot be read it says
    // that resetting sets that file aside.
    QString explanation() const;
    QList<Card> cards() const;
    std::optional<QString> errorLine() const;

    // "Reset…" on a card: the reset waits for confirmation.
    void askToReset(PersistenceComponent component) { m_pendingReset = component; }
    std::optional<PersistenceComponent> pendingReset() const { return m_pendingReset; }
    Confirmation confirmation() const;
    // Either button of the confirmation closes it; "Reset" starts the model's reset of the
    // pending store, which the page does not wait for.
    void cancel() { m_pendingReset.reset(); }
    void confirm();

private:
    // The unreadable entry of `component`, if it is unreadable now.
    std::optional<PersistenceIssue> issue(PersistenceComponent component) const;

    SettingsWindowModel& m_model;
    std::optional<PersistenceComponent> m_pendingReset;
};

} // namespace quorvane
