/*
 * Returns false without asking when there is no socket path; otherwise requestActivation decides,
 * bounded by m_timeout.
 */
#include "platform/RunningApplicationActivator.h"

#include "platform/ApplicationActivationChannel.h"

namespace quorvane {

bool RunningApplicationActivator::activateExisting()
{
    return m_socketPath && ApplicationActivationChannel::requestActivation(*m_socketPath, m_timeout);
}

} // namespace quorvane
