#pragma once

// The end of a seeding program: runs its task on the event loop and turns its failure into a
// message on standard error and a failing exit status.

#include <QTextStream>

#include <qcoro/qcorotask.h>

#include <exception>

namespace quorvane::testing {

inline QCoro::Task<void> capturingFailure(QCoro::Task<void> task, std::exception_ptr* failure)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *failure = std::current_exception();
    }
}

inline int runSeeding(QCoro::Task<void> task)
{
    std::exception_ptr failure;
    QCoro::waitFor(capturingFailure(std::move(task), &failure));
    if (!failure)
        return 0;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        QTextStream(stderr) << "seeding failed: " << error.what() << '\n';
    } catch (...) {
        QTextStream(stderr) << "seeding failed\n";
    }
    return 1;
}

} // namespace quorvane::testing
