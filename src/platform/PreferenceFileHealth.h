#pragma once

#include "records/PreferenceFileTrouble.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

namespace quorvane {

// How the preferences file has answered lately: fed by every read and write of the preference
// store, it keeps the first failure of a spell of them and the last trouble met, and forgets both
// at the first read or write that gets through. A spell is passing at first (a lock, a moment
// without space); once it has lasted about two minutes it is told to the user in plain words,
// and a file that could not be read at all for that long is offered for a reset.
class PreferenceFileHealth : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // How long a spell of failures passes for a moment before it is told.
    static constexpr std::chrono::seconds lastingAfter{120};

    explicit PreferenceFileHealth(Clock clock = &std::chrono::steady_clock::now, QObject* parent = nullptr);

    void noteFailure(const PreferenceFileTrouble& trouble);
    void noteSuccess();

    // The trouble last met in the current spell; none while the file answers.
    const std::optional<PreferenceFileTrouble>& trouble() const { return m_trouble; }
    // Whether the current spell has lasted long enough to be told.
    bool isLasting() const;
    // Whether reads have kept failing, for another reason than a lock, for that long: the file
    // cannot be read at all.
    bool cannotBeRead() const;

Q_SIGNALS:
    // A spell began, its trouble changed, it was found lasting, or it ended.
    void changed();

private:
    Clock m_clock;
    std::optional<PreferenceFileTrouble> m_trouble;
    std::chrono::steady_clock::time_point m_since;
    bool m_toldLasting = false;
};

} // namespace quorvane
