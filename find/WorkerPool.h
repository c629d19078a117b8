#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace patapata {

// A few threads made once and kept, so a search that splits its work does not
// start threads of its own each time. Run hands out the tasks of one job to
// them and to the calling thread; one job runs at a time.
class WorkerPool
{
public:
    // threads: how many work on a job, the caller included; 0 for Cores(). Threads the system
    // refuses to start are done without.
    explicit WorkerPool(int threads = 0);
    ~WorkerPool(); // waits for the threads to end
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Calls task(i) once for each i in [0, tasks), on any of the threads, and
    // returns when every call has returned. Calls of one Run never overlap
    // another Run's; task must not call Run.
    void Run(int tasks, const std::function<void(int)>& task);

    // The cores this process may run on.
    static int Cores();

    // How many threads work on a job, the caller included.
    int threads() const { return static_cast<int>(m_threads.size()) + 1; }

private:
    void workerLoop();
    // Takes tasks of the current job until none is left.
    void work();

    std::mutex m_runMutex; // one Run at a time
    std::mutex m_mutex;    // guards what follows
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(int)>* m_task = nullptr;
    int m_tasks = 0;
    int m_next = 0;    // the next task to hand out
    int m_running = 0; // calls of the current job not yet returned
    std::uint64_t m_job = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

} // namespace patapata
