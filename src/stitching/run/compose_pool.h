#pragma once
// Long-lived compose workers, each taking one task (one frame set) at a time from one queue in the order
// they were handed in. Unlike a thread per batch, a worker stays busy for the whole run, and no frame set
// waits behind a hundred others in one worker's batch.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class ComposePool {
  public:
    // A task learns which worker runs it, so per-worker state can live in a vector indexed by it.
    using Task = std::function<void(int worker)>;

    // `workers` threads (at least 1); at most `queued` tasks (at least 1) wait for a free worker.
    ComposePool(int workers, int queued);
    ~ComposePool();  // drain() and join
    ComposePool(const ComposePool&) = delete;
    ComposePool& operator=(const ComposePool&) = delete;

    int size() const { return static_cast<int>(threads.size()); }
    // Waits while the queue is full. A task must not throw: whatever leaves it is dropped.
    void submit(Task task);
    // Returns once every task handed in so far has run.
    void drain();

  private:
    void work(int worker);

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Task> tasks;
    const size_t queueLimit;
    int running = 0;
    bool closing = false;
    std::vector<std::thread> threads;
};

// How many compose workers suit this process: one per processor it may run on, leaving one for reading and
// writing when there are several.
int composeWorkersForThisMachine();
