#pragma once

#include "records/AsyncStream.h"
#include "records/RemoteCalendarBackend.h"

#include <QList>

#include <memory>

#include <qcoro/qcorotask.h>

namespace quorvane {

// Hands out the backends of the connected accounts that can be asked now.
class RemoteCalendarBackendProviding {
public:
    virtual ~RemoteCalendarBackendProviding() = default;

    // At most one backend per account, in the provider's account order. Never fails: accounts
    // that are unusable or cannot be read are simply absent.
    virtual QCoro::Task<QList<std::shared_ptr<RemoteCalendarBackend>>> backends() = 0;

    // A new stream for every call that buffers without limit and never merges notices. Never
    // fails.
    virtual QCoro::Task<ChangeStream> changes() = 0;

protected:
    RemoteCalendarBackendProviding() = default;
    RemoteCalendarBackendProviding(const RemoteCalendarBackendProviding&) = default;
    RemoteCalendarBackendProviding& operator=(const RemoteCalendarBackendProviding&) = default;
};

} // namespace quorvane
