#pragma once

#include <qcoro/qcorotask.h>

namespace quorvane {

// Lets a model operation run on by itself: the windows start it and look only at what the model
// publishes. (A task that is dropped unfinished frees itself when it ends.)
template<class T>
inline void runDetached(QCoro::Task<T> task)
{
    static_cast<void>(std::move(task));
}

} // namespace quorvane
