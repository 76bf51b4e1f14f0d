#pragma once

#include "platform/ExistingApplicationActivating.h"

#include <QString>

#include <chrono>
#include <optional>

namespace quorvane {

// Asks the running instance, over its activation socket, to bring its windows forward. Without
// a socket path (no runtime directory) there is nobody to ask.
class RunningApplicationActivator : public ExistingApplicationActivating {
public:
    explicit RunningApplicationActivator(std::optional<QString> socketPath,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(2))
        : m_socketPath(std::move(socketPath)), m_timeout(timeout)
    {
    }

    bool activateExisting() override;

private:
    std::optional<QString> m_socketPath;
    std::chrono::milliseconds m_timeout;
};

} // namespace quorvane
