#include "TimedReader.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct TimedReader::Task
{
    std::function<void()> work;
    std::mutex lock;
    std::condition_variable finishedSignal;
    bool finished = false;
};

namespace
{
using TimedReader::Task;

class ReaderThreads
{
public:
    // Never destroyed: a reader still blocked at exit must not be joined.
    static ReaderThreads& get()
    {
        static auto* instance = new ReaderThreads();
        return *instance;
    }

    void submit (std::shared_ptr<Task> task)
    {
        bool newThread = false;

        {
            const std::lock_guard<std::mutex> guard (lock);

            // Handed straight to an idle reader, woken through its own signal: one signal
            // shared by every reader made each hand-over queue on its internal lock.
            if (! idleReaders.empty())
            {
                auto* reader = idleReaders.back();
                idleReaders.pop_back();
                reader->task = std::move (task);
                reader->wake.notify_one(); // under the lock: the reader cannot be gone meanwhile
                return;
            }

            queue.push_back (std::move (task));

            // Busy threads may be hung; only a starting one can be counted on.
            newThread = (int) queue.size() > starting;

            if (newThread)
                ++starting;
        }

        // Started outside the lock: every worker submits through it, and creating a
        // thread while holding it kept them all waiting.
        if (newThread)
            std::thread ([this] { loop(); }).detach();
    }

    void closeIdle()
    {
        std::unique_lock<std::mutex> guard (lock);

        for (auto* reader : idleReaders)
        {
            reader->leave = true;
            reader->wake.notify_one();
        }

        leaving += (int) idleReaders.size();
        idleReaders.clear();
        left.wait (guard, [this] { return leaving == 0; });
    }

private:
    struct Reader
    {
        std::condition_variable wake;
        std::shared_ptr<Task> task;
        bool leave = false;
    };

    void loop()
    {
        Reader self;
        std::unique_lock<std::mutex> guard (lock);
        --starting;

        for (;;)
        {
            std::shared_ptr<Task> task;

            if (! queue.empty())
            {
                task = std::move (queue.front());
                queue.pop_front();
            }
            else
            {
                idleReaders.push_back (&self);

                const auto woken = self.wake.wait_for (guard, std::chrono::seconds (20),
                                                       [&self] { return self.task != nullptr || self.leave; });

                if (self.leave)
                {
                    // Already off the idle list.
                    --leaving;
                    left.notify_all();
                    return;
                }

                if (! woken)
                {
                    // Idle long enough: fewer threads for the next scan to wake.
                    idleReaders.erase (std::find (idleReaders.begin(), idleReaders.end(), &self));
                    return;
                }

                task = std::move (self.task); // the hand-over took it off the idle list
            }

            guard.unlock();

            try
            {
                task->work();
            }
            catch (...)
            {
            }

            task->work = nullptr; // drops what the work owned while nobody may wait any more

            {
                const std::lock_guard<std::mutex> taskGuard (task->lock);
                task->finished = true;
            }

            task->finishedSignal.notify_all();
            task.reset();
            guard.lock();
        }
    }

    std::mutex lock;
    std::deque<std::shared_ptr<Task>> queue;
    std::vector<Reader*> idleReaders;
    int starting = 0; // threads created but not yet waiting for work
    std::condition_variable left;
    int leaving = 0; // told to end, not yet gone
};
} // namespace

TimedReader::Read::Read (std::function<void()> work)
    : task (std::make_shared<Task>())
{
    task->work = std::move (work);
    ReaderThreads::get().submit (task);
}

TimedReader::Outcome TimedReader::Read::waitUntil (std::chrono::steady_clock::time_point deadline,
                                                   const std::function<bool()>& shouldStop)
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> guard (task->lock);

    for (;;)
    {
        if (task->finished)
            return Outcome::done;

        const auto now = Clock::now();

        if (now >= deadline)
            return Outcome::timedOut;

        if (shouldStop && shouldStop())
            return Outcome::abandoned;

        task->finishedSignal.wait_for (guard, std::min<Clock::duration> (std::chrono::milliseconds (10), deadline - now));
    }
}

TimedReader::Outcome TimedReader::run (std::function<void()> work, int timeoutMs,
                                       const std::function<bool()>& shouldStop)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    Read read (std::move (work));
    return read.waitUntil (deadline, shouldStop);
}

void TimedReader::closeIdleReaders()
{
    ReaderThreads::get().closeIdle();
}
