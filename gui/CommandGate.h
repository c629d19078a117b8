#pragma once

namespace patapata {

// Decides, for MAIN, what may run now and what waits: its commands, the store
// operations that run on a thread of their own beside a nested event loop, the
// follow of the log and a close. It runs nothing itself; the window asks at
// each event and does what the answer says. Plain C++, so it is tested alone.
class CommandGate
{
public:
    // A command of MAIN starts; commands may nest (a box's loop runs another).
    void commandStarted();
    // A command ends. True when it was the outermost one and a follow of the log
    // waited meanwhile: the window follows now.
    [[nodiscard]] bool commandEnded();

    // A store operation starts aside. True for the first one: the window holds
    // its commands; one started inside another finds them held already.
    [[nodiscard]] bool asideStarted();
    enum class AfterAside
    {
        StillHeld,      // an outer operation still runs
        Release,        // the commands are given back
        ReleaseAndClose // ...and the close asked for meanwhile goes through
    };
    [[nodiscard]] AfterAside asideEnded();
    bool runningAside() const { return m_asideDepth > 0; }

    enum class Follow
    {
        Now,          // nothing runs: the list follows the log now
        AfterCommand, // a command runs: its end says when
        Retry         // a store operation or a box is open: looked at again soon
    };
    // A change of the log was seen; boxOpen: a modal box of ours is open.
    [[nodiscard]] Follow followAsked(bool boxOpen);

    // The user closes MAIN. False while a store operation runs: the window
    // closes once it ends (asideEnded says so).
    [[nodiscard]] bool closeAsked();

private:
    int m_commandDepth = 0;
    int m_asideDepth = 0;
    bool m_followWaits = false;
    bool m_closeWaits = false;
};

} // namespace patapata
