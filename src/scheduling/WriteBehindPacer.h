#pragma once

#include "records/Date.h"
#include "records/WritesBehind.h"
#include "scheduling/AlertTimerScheduling.h"

#include <QList>
#include <QObject>

#include <chrono>
#include <memory>

namespace quorvane {

// Brings the stores' changes that wait in memory to the file: tried again from a timer, soon at
// first and less often while the file still cannot take them (another program holds it, the
// disk is full or failing), never given up and never waited for in a loop. Each try writes a
// store's newest value, so an older state never lands over a newer one. Main thread only.
class WriteBehindPacer final : public QObject {
    Q_OBJECT

public:
    // The waits before the tries: 5 s, doubling with each try in a row that still failed, at most
    // a minute, so that a file freed again holds the changes within a minute.
    static constexpr std::chrono::seconds firstRetryDelay{5};
    static constexpr std::chrono::seconds maximumRetryDelay{60};

    WriteBehindPacer(QList<std::shared_ptr<WritesBehind>> stores, std::shared_ptr<AlertTimerScheduling> timers,
                     QObject* parent = nullptr);
    ~WriteBehindPacer() override;

    // Called after changes were made: when one waits to be written and no try is armed, arms one.
    void follow();
    // Tries once now what waits, whatever the pacing: the program is about to end, and a change
    // the file takes now is one the next start will not show again.
    void writeNow();
    // Whether a change waits for the file.
    bool hasUnwrittenChanges() const;
    // The wait before the n-th try in a row (n from 1).
    static Seconds retryDelay(int attempt);

private:
    // Writes what waits, store by store; arms the next try while something still waits.
    void tryWriting();
    void arm();

    QList<std::shared_ptr<WritesBehind>> m_stores;
    std::shared_ptr<AlertTimerScheduling> m_timers;
    std::unique_ptr<AlertTimerToken> m_try;
    // Tries in a row that left something unwritten; the next wait grows with them.
    int m_attempt = 0;
};

} // namespace quorvane
