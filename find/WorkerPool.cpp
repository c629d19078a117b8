#include "find/WorkerPool.h"

#include <algorithm>
#include <sched.h>
#include <system_error>

namespace patapata {

int WorkerPool::Cores()
{
    // The cores this process may run on (taskset, a container's share), not all the machine's.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

WorkerPool::WorkerPool(int threads)
{
    if (threads <= 0)
        threads = Cores();
    for (int t = 1; t < threads; ++t) {
        try {
            m_threads.emplace_back([this] { workerLoop(); });
        } catch (const std::system_error&) {
            break; // the system has no more threads to give: work with those made
        }
    }
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void WorkerPool::Run(int tasks, const std::function<void(int)>& task)
{
    if (tasks <= 0)
        return;
    std::lock_guard run(m_runMutex);
    {
        std::lock_guard lock(m_mutex);
        m_task = &task;
        m_tasks = tasks;
        m_next = 0;
        ++m_job;
    }
    if (tasks > 1)
        m_wake.notify_all();
    work();
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_next >= m_tasks && m_running == 0; });
    m_task = nullptr;
}

void WorkerPool::work()
{
    std::unique_lock lock(m_mutex);
    while (m_task && m_next < m_tasks) {
        const int i = m_next++;
        const std::function<void(int)>& task = *m_task;
        ++m_running;
        lock.unlock();
        task(i);
        lock.lock();
        if (--m_running == 0 && m_next >= m_tasks)
            m_done.notify_all();
    }
}

void WorkerPool::workerLoop()
{
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stop || (m_job != seen && m_task); });
            if (m_stop)
                return;
            seen = m_job;
        }
        work();
    }
}

} // namespace patapata
