#pragma once

#include "records/RemoteCalendarBackendProviding.h"

namespace quorvane {

// A provider over a fixed list of backends, whose change stream merges the backends' streams.
class StaticRemoteCalendarBackendProvider : public RemoteCalendarBackendProviding {
public:
    explicit StaticRemoteCalendarBackendProvider(QList<std::shared_ptr<RemoteCalendarBackend>> backends = {})
        : m_backends(std::move(backends))
    {
    }

    // The list given at construction, unchanged and in order.
    QCoro::Task<QList<std::shared_ptr<RemoteCalendarBackend>>> backends() override;

    // Every notice of every backend's stream, one for one, as it arrives; ends when all of them
    // have ended (at once without backends). When the consumer stops or drops the stream, the
    // backends' streams are no longer read.
    QCoro::Task<ChangeStream> changes() override;

private:
    QList<std::shared_ptr<RemoteCalendarBackend>> m_backends;
};

} // namespace quorvane
