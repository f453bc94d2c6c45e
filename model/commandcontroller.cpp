/*
 * Holds one switch and stores a change before announcing it to listeners.
 */
#include "model/commandcontroller.h"

CommandController::CommandController() = default;

void CommandController::setEnabled(bool enabled)
{
    if (enabled == m_enabled) {
        return;
    }
    m_enabled = enabled;
    emit signal_enabledChanged(enabled);
}
