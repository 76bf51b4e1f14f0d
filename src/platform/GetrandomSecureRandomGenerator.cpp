#include "platform/GetrandomSecureRandomGenerator.h"

#include <cerrno>

#include <sys/random.h>

namespace quorvane {

int GetrandomSecureRandomGenerator::fill(QByteArray& bytes)
{
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        // Large requests may come back in parts, and a signal may interrupt one.
        const ssize_t count = ::getrandom(bytes.data() + filled, static_cast<size_t>(bytes.size() - filled), 0);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        filled += count;
    }
    return 0;
}

} // namespace quorvane
