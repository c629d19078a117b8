#include "gui/CommandGate.h"

namespace patapata {

void CommandGate::commandStarted()
{
    ++m_commandDepth;
}

bool CommandGate::commandEnded()
{
    --m_commandDepth;
    return m_commandDepth == 0 && m_followWaits;
}

bool CommandGate::asideStarted()
{
    return ++m_asideDepth == 1;
}

CommandGate::AfterAside CommandGate::asideEnded()
{
    if (--m_asideDepth > 0)
        return AfterAside::StillHeld;
    if (!m_closeWaits)
        return AfterAside::Release;
    m_closeWaits = false;
    return AfterAside::ReleaseAndClose;
}

CommandGate::Follow CommandGate::followAsked(bool boxOpen)
{
    // A command decides from the list as it found it, and a box may be asking
    // about a row: the list changes only once they are done.
    if (m_commandDepth > 0) {
        m_followWaits = true;
        return Follow::AfterCommand;
    }
    if (runningAside() || boxOpen) {
        m_followWaits = true;
        return Follow::Retry;
    }
    m_followWaits = false;
    return Follow::Now;
}

bool CommandGate::closeAsked()
{
    if (runningAside()) {
        m_closeWaits = true;
        return false;
    }
    return true;
}

} // namespace patapata
