#pragma once

#include "platform/PreferenceFileFault.h"
#include "records/PreferenceFileTrouble.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

namespace quorvane {

// How the preferences file has answered lately, for reads and for writes apart: fed by every
// read and write of the preference store, it keeps for each the first failure of a spell of them
// and the last trouble met. A read that gets through ends the spell of reads, a write that lands
// ends the spell of writes; neither ends the other's (a reader's open transaction or a full disk
// let every read through and refuse every write), and opening the file is neither. A spell is
// passing at first (a lock, a moment without space); once it has lasted about two minutes it is
// told to the user in plain words, for as long as it lasts. A refusal the user must mend (the
// file's owner or mode, a folder where the file belongs) is told at once, with what mends it.
// How long a spell lasts never makes the file unreadable: only what its bytes show does.
class PreferenceFileHealth : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Use = PreferenceFileUse;

    // How long a spell of failures passes for a moment before it is told.
    static constexpr std::chrono::seconds lastingAfter{120};

    explicit PreferenceFileHealth(Clock clock = &std::chrono::steady_clock::now, QObject* parent = nullptr);

    void noteFailure(Use use, const PreferenceFileTrouble& trouble);
    void noteSuccess(Use use);

    // The trouble last met by reads or by writes in their current spell; none while they get
    // through.
    const std::optional<PreferenceFileTrouble>& trouble(Use use) const { return spell(use).trouble; }
    // Whether a spell of that use has lasted long enough to be told, or waits for the user.
    bool isLasting(Use use) const;
    // Whether reads or writes meet trouble now.
    bool hasTrouble() const { return m_reads.trouble || m_writes.trouble; }
    // The clock the spells are measured on, for the store's own pauses.
    std::chrono::steady_clock::time_point now() const { return m_clock(); }

Q_SIGNALS:
    // A spell began, its trouble changed, it was found lasting, or it ended.
    void changed();

private:
    struct Spell {
        std::optional<PreferenceFileTrouble> trouble;
        std::chrono::steady_clock::time_point since;
        bool toldLasting = false;
    };
    Spell& spell(Use use) { return use == Use::reading ? m_reads : m_writes; }
    const Spell& spell(Use use) const { return use == Use::reading ? m_reads : m_writes; }

    Clock m_clock;
    Spell m_reads;
    Spell m_writes;
};

} // namespace quorvane
