#pragma once

#include "store/os/FolderEvents.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace patapata::test {

// A watch whose every answer the test sets: whether a folder can be watched,
// and what each Take tells (names, or lost). The state is shared, so the test
// keeps a handle after the watch is handed over.
class FakeFolderEvents final : public FolderEvents
{
public:
    struct State
    {
        std::mutex mutex;
        bool watchable = true;
        int watches = 0;
        std::string folder; // the last one watched
        std::deque<FolderChanges> queued;

        void tell(FolderChanges changes)
        {
            std::lock_guard lock(mutex);
            queued.push_back(std::move(changes));
        }
    };

    explicit FakeFolderEvents(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    bool Watch(const std::string& folder) override
    {
        std::lock_guard lock(m_state->mutex);
        ++m_state->watches;
        m_state->folder = folder;
        return m_state->watchable;
    }
    FolderChanges Take() override
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->queued.empty())
            return {};
        FolderChanges next = std::move(m_state->queued.front());
        m_state->queued.pop_front();
        return next;
    }

private:
    std::shared_ptr<State> m_state;
};

} // namespace patapata::test
