#include "calendar/StaticRemoteCalendarBackendProvider.h"

#include <algorithm>
#include <vector>

namespace quorvane {

QCoro::Task<QList<std::shared_ptr<RemoteCalendarBackend>>> StaticRemoteCalendarBackendProvider::backends()
{
    // A copy: g++ 12 moves a member named in co_return, which would empty the list.
    co_return QList(m_backends);
}

QCoro::Task<ChangeStream> StaticRemoteCalendarBackendProvider::changes()
{
    // Every backend is asked at once, in list order, and read side by side.
    std::vector<QCoro::Task<ChangeStream>> streams;
    streams.reserve(m_backends.size());
    for (const auto& backend : m_backends)
        streams.push_back(backend->changes());
    co_return ChangeStream::mergePending(std::move(streams));
}

} // namespace quorvane
