#include "scheduling/WriteBehindPacer.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorvane {

WriteBehindPacer::WriteBehindPacer(QList<std::shared_ptr<WritesBehind>> stores,
                                   std::shared_ptr<AlertTimerScheduling> timers, QObject* parent)
    : QObject(parent), m_stores(std::move(stores)), m_timers(std::move(timers))
{
    // A change that waits is followed from the moment it is made, whoever made it: not only
    // those of a pass, but an exclusion the model adds itself, or a snooze.
    for (const std::shared_ptr<WritesBehind>& store : m_stores)
        store->setOnUnwrittenChange([pacer = QPointer<WriteBehindPacer>(this)] {
            if (pacer)
                pacer->follow();
        });
}

WriteBehindPacer::~WriteBehindPacer()
{
    for (const std::shared_ptr<WritesBehind>& store : m_stores)
        store->setOnUnwrittenChange({});
    if (m_try)
        m_try->cancel();
}

Seconds WriteBehindPacer::retryDelay(int attempt)
{
    const double exponent = static_cast<double>(std::max(attempt, 1) - 1);
    return std::min(Seconds(firstRetryDelay) * std::exp2(exponent), Seconds(maximumRetryDelay));
}

bool WriteBehindPacer::hasUnwrittenChanges() const
{
    return std::any_of(m_stores.cbegin(), m_stores.cend(),
                       [](const std::shared_ptr<WritesBehind>& store) { return store->hasUnwrittenChanges(); });
}

void WriteBehindPacer::follow()
{
    if (!hasUnwrittenChanges()) {
        // A later change was written, and with it everything that waited.
        m_attempt = 0;
        return;
    }
    if (!m_try)
        arm();
}

void WriteBehindPacer::writeNow()
{
    if (!hasUnwrittenChanges())
        return;
    if (m_try)
        m_try->cancel();
    tryWriting();
}

void WriteBehindPacer::arm()
{
    ++m_attempt;
    // A wait from now, which setting the wall clock neither stretches nor cuts.
    m_try = m_timers->scheduleAfter(retryDelay(m_attempt), [pacer = QPointer<WriteBehindPacer>(this)] {
        if (pacer)
            pacer->tryWriting();
    });
}

void WriteBehindPacer::tryWriting()
{
    m_try.reset();
    for (const std::shared_ptr<WritesBehind>& store : m_stores) {
        try {
            store->writeUnwrittenChanges();
        } catch (...) {
            // It waits on in memory, for the next try; the other stores are tried all the same.
        }
    }
    if (hasUnwrittenChanges())
        arm();
    else
        m_attempt = 0;
}

} // namespace quorvane
