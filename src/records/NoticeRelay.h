#pragma once

#include "records/AsyncStream.h"

#include <functional>

#include <qcoro/qcorotask.h>

namespace quorvane {

// A stream that passes on the notices of the stream that `pending` gives, telling `heard` of each
// one as it arrives, before anyone reads it. It is handed out once the input stream is there;
// when its reader stops, the input is let go.
QCoro::Task<ChangeStream> relayNotices(QCoro::Task<ChangeStream> pending, std::function<void()> heard);

} // namespace quorvane
