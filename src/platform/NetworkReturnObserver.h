#pragma once

#include <QNetworkInformation>
#include <QObject>

#include <functional>

namespace quorvane {

// Tells when the network comes back: the desktop's network service reports that the internet
// can be reached again after it could not. It listens through Qt's network information: the
// platform's default backend (NetworkManager, whose plugin Debian's Qt ships), else any backend
// that reports reachability (the GLib network monitor, where NetworkManager does not run). Where
// none loads it tells nothing, and what could not be reached is tried again at its ordinary pace.
// Main thread only.
class NetworkReturnObserver final : public QObject {
    Q_OBJECT
public:
    using Reachability = QNetworkInformation::Reachability;

    explicit NetworkReturnObserver(std::function<void()> returned, QObject* parent = nullptr);

    // Loads a backend, unless one is loaded, and follows it. Answers whether reachability is
    // followed.
    bool start();

    // Whether a change from `previous` to `current` is the network coming back: the internet can
    // be reached now, and it was known that it could not be before (an unknown state, as before
    // the backend's first report, is no loss of the network).
    static bool isReturn(Reachability previous, Reachability current);

    // A report of the current reachability, from the backend (and from tests); tells when it is a
    // return.
    void noteReachability(Reachability current);

private:
    std::function<void()> m_returned;
    Reachability m_last = Reachability::Unknown;
};

} // namespace quorvane
