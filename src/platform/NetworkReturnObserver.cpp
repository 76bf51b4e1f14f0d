/*
 * Calls the given callback when Qt's network information reports the internet reachable again
 * after a known cut-off. start loads and follows a backend, and each report then reaches
 * noteReachability, which swaps it into m_last and asks isReturn about the pair.
 */
#include "platform/NetworkReturnObserver.h"

namespace quorvane {

NetworkReturnObserver::NetworkReturnObserver(std::function<void()> returned, QObject* parent)
    : QObject(parent), m_returned(std::move(returned))
{
}

bool NetworkReturnObserver::start()
{
    using Feature = QNetworkInformation::Feature;
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
        QNetworkInformation::loadBackendByFeatures(Feature::Reachability);
    QNetworkInformation* information = QNetworkInformation::instance();
    if (!information || !information->supports(Feature::Reachability))
        return false;
    // Seeding m_last with the current state means a later report that only repeats Online fires
    // nothing.
    m_last = information->reachability();
    connect(information, &QNetworkInformation::reachabilityChanged, this, &NetworkReturnObserver::noteReachability,
            Qt::UniqueConnection);
    return true;
}

bool NetworkReturnObserver::isReturn(Reachability previous, Reachability current)
{
    const bool wasCutOff =
        previous == Reachability::Disconnected || previous == Reachability::Local || previous == Reachability::Site;
    return current == Reachability::Online && wasCutOff;
}

void NetworkReturnObserver::noteReachability(Reachability current)
{
    // The new state is recorded even when no callback is set, so the next comparison is still
    // right.
    const Reachability previous = std::exchange(m_last, current);
    if (isReturn(previous, current) && m_returned)
        m_returned();
}

} // namespace quorvane
