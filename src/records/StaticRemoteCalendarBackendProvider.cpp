#include "records/StaticRemoteCalendarBackendProvider.h"

#include <algorithm>
#include <vector>

namespace quorvane {

namespace {

// What one merge shares between its task, its per-backend children and the output's
// termination handler.
struct Merge {
    ChangeStream::Continuation output;
    bool cancelled = false;
    // The backend streams being read right now; stopping the merge cancels them, which also
    // wakes the children waiting on them.
    std::vector<ChangeStream*> reading;

    void cancel()
    {
        cancelled = true;
        for (ChangeStream* stream : std::exchange(reading, {}))
            stream->cancel();
    }
};

QCoro::Task<void> forwardChanges(std::shared_ptr<RemoteCalendarBackend> backend, std::shared_ptr<Merge> merge)
{
    ChangeStream input = co_await backend->changes();
    if (merge->cancelled)
        co_return; // dropping the input stops it
    merge->reading.push_back(&input);
    while (true) {
        std::optional<ChangeNotice> notice = co_await input.next();
        if (!notice || merge->cancelled)
            break;
        merge->output.yield(*notice);
    }
    std::erase(merge->reading, &input);
}

QCoro::Task<void> runMerge(QList<std::shared_ptr<RemoteCalendarBackend>> backends, std::shared_ptr<Merge> merge)
{
    // Children start at once, in list order, and run side by side; waiting for them one after
    // another only collects their ends.
    std::vector<QCoro::Task<void>> children;
    children.reserve(backends.size());
    for (const auto& backend : backends)
        children.push_back(forwardChanges(backend, merge));
    for (auto& child : children)
        co_await child;
    merge->output.finish();
}

} // namespace

QCoro::Task<QList<std::shared_ptr<RemoteCalendarBackend>>> StaticRemoteCalendarBackendProvider::backends()
{
    // A copy: g++ 12 moves a member named in co_return, which would empty the list.
    co_return QList(m_backends);
}

QCoro::Task<ChangeStream> StaticRemoteCalendarBackendProvider::changes()
{
    auto [stream, continuation] = ChangeStream::make();
    if (m_backends.isEmpty()) {
        continuation.finish();
        co_return std::move(stream);
    }
    auto merge = std::make_shared<Merge>();
    merge->output = continuation;
    std::weak_ptr<Merge> weakMerge = merge;
    continuation.setOnTermination([weakMerge] {
        if (const auto self = weakMerge.lock())
            self->cancel();
    });
    runMerge(m_backends, std::move(merge));
    co_return std::move(stream);
}

} // namespace quorvane
