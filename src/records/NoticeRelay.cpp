/*
 * Forwards notices from an awaited input stream to a new output stream, calling heard for each
 * before yielding it. relayNotices builds the pair and starts passNoticesOn, which pumps notices
 * until either side ends.
 */
#include "records/NoticeRelay.h"

#include <memory>
#include <optional>
#include <utility>

namespace quorvane {

namespace {

QCoro::Task<void> passNoticesOn(std::shared_ptr<ChangeStream> input, ChangeStream::Continuation output,
                                std::function<void()> heard)
{
    while (true) {
        const std::optional<ChangeNotice> notice = co_await input->next();
        // An empty notice means the input has ended, and a terminated output means its reader
        // stopped; either way the pump stops and finishes the output.
        if (!notice || output.isTerminated())
            break;
        heard();
        output.yield(*notice);
    }
    output.finish();
}

} // namespace

QCoro::Task<ChangeStream> relayNotices(QCoro::Task<ChangeStream> pending, std::function<void()> heard)
{
    auto input = std::make_shared<ChangeStream>(co_await std::move(pending));
    auto [output, continuation] = ChangeStream::make();
    const std::weak_ptr<ChangeStream> weakInput = input;
    // The callback holds the input only weakly, so it does not keep the input alive; if the reader
    // stops while the pump still owns the input, the input is cancelled.
    continuation.setOnTermination([weakInput] {
        if (const auto stopped = weakInput.lock())
            stopped->cancel();
    });
    passNoticesOn(std::move(input), continuation, std::move(heard));
    co_return std::move(output);
}

} // namespace quorvane
