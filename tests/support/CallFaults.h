#pragma once

#include "support/FaultyFileSystem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

namespace patapata::test {

// A fault one run of an operation meets: its n-th call (counted from 1 at the
// operation's start) fails with err, alone or, killed, with every call after
// it, as when the machine stops there.
struct CallFault
{
    int call = 0;
    bool killed = false;
    int err = 0;
};

// One run of a road: the file system to build the scene on, the marks
// around the operation, and the fault of this run.
class FaultRun
{
public:
    explicit FaultRun(std::optional<CallFault> fault) : m_fault(fault) {}

    FaultyFileSystem& fs() { return m_fs; }
    // Right before the operation: the calls are counted, or failed, from here.
    void start()
    {
        m_base = static_cast<int>(m_fs.calls().size());
        if (!m_fault)
            return;
        m_fs.failWhen([this, f = *m_fault](const FsCallRecord& call) {
            const int at = call.index - m_base;
            return (f.killed ? at >= f.call : at == f.call) ? f.err : 0;
        });
    }
    // Right after it: nothing fails any more, so the road can look.
    void stop()
    {
        m_fs.failNothing();
        m_calls = static_cast<int>(m_fs.calls().size()) - m_base;
    }
    // Nothing on the run that counts the operation's calls.
    const std::optional<CallFault>& fault() const { return m_fault; }
    bool killed() const { return m_fault && m_fault->killed; }
    int calls() const { return m_calls; }

private:
    FaultyFileSystem m_fs;
    std::optional<CallFault> m_fault;
    int m_base = 0;
    int m_calls = 0;
};

// Runs road once with no fault, to count the calls its operation makes, then
// once for every one of those calls, failed alone and killed there, with
// ENOSPC and EIO, each time on a fresh file system and under a trace naming
// the fault. The road builds its scene on run.fs(), brackets the operation
// with run.start() and run.stop(), and checks what it finds. A fatal failure
// ends the whole walk, as it would end a test.
inline void ForEachCallFault(const std::function<void(FaultRun& run)>& road)
{
    int calls = 0;
    {
        FaultRun counting(std::nullopt);
        road(counting);
        calls = counting.calls();
    }
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_GT(calls, 0);
    for (const bool killed : {false, true}) {
        for (int n = 1; n <= calls; ++n) {
            for (const int err : {ENOSPC, EIO}) {
                SCOPED_TRACE(std::string(killed ? "killed at " : "failed ") + std::to_string(n) +
                             " " + std::to_string(err));
                FaultRun run(CallFault{n, killed, err});
                road(run);
                if (::testing::Test::HasFatalFailure())
                    return;
            }
        }
    }
}

} // namespace patapata::test
