#include "core/thread_pool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace koral {

namespace {

// One ForEach call: its parts are claimed by index, by the caller and by
// any worker that picks up one of its helper tasks. Shared so that a helper
// that starts after the call has returned still finds it alive (and finds
// nothing left to claim).
struct Batch {
  Batch(std::size_t n, const std::function<void(std::size_t)>& p)
      : count(n), part(p), errors(n) {}
  const std::size_t count;
  const std::function<void(std::size_t)>& part;  // valid while unfinished parts remain
  std::atomic<std::size_t> next{0};
  std::vector<std::exception_ptr> errors;  // one slot per part, written by its runner only
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t finished = 0;  // under mutex

  // Claims and runs parts until none is left.
  void Work() {
    for (;;) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      try {
        part(i);
      } catch (...) {
        errors[i] = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex);
      if (++finished == count) ended.notify_all();
    }
  }
};

class Pool {
 public:
  explicit Pool(std::size_t workers) {
    threads_.reserve(workers);
    for (std::size_t k = 0; k < workers; ++k) threads_.emplace_back([this] { Loop(); });
  }
  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  std::size_t Workers() const { return threads_.size(); }

  void Post(std::shared_ptr<Batch> batch, std::size_t helpers) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (std::size_t k = 0; k < helpers; ++k) queue_.push_back(batch);
    }
    if (helpers == 1) {
      wake_.notify_one();
    } else {
      wake_.notify_all();
    }
  }

 private:
  void Loop() {
    for (;;) {
      std::shared_ptr<Batch> batch;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_ && queue_.empty()) return;
        batch = std::move(queue_.front());
        queue_.pop_front();
      }
      batch->Work();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Batch>> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

std::mutex gConfigMutex;
std::size_t gThreads = 0;  // 0: not set, AvailableCpus()
std::unique_ptr<Pool> gPool;

Pool* ThePool() {
  std::lock_guard<std::mutex> lock(gConfigMutex);
  if (!gPool) {
    const std::size_t threads = gThreads ? gThreads : AvailableCpus();
    if (threads <= 1) return nullptr;
    gPool = std::make_unique<Pool>(threads - 1);
  }
  return gPool.get();
}

}  // namespace

std::size_t AvailableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

void SetWorkerThreads(std::size_t threads) {
  std::lock_guard<std::mutex> lock(gConfigMutex);
  if (!gPool) gThreads = threads;
}

std::size_t WorkerThreads() {
  std::lock_guard<std::mutex> lock(gConfigMutex);
  if (gPool) return gPool->Workers() + 1;
  return gThreads ? gThreads : AvailableCpus();
}

void ForEach(std::size_t count, const std::function<void(std::size_t)>& part) {
  if (count == 0) return;
  Pool* pool = count > 1 ? ThePool() : nullptr;
  if (!pool) {
    // One thread: in order, the first failure ends the call as a loop would.
    for (std::size_t i = 0; i < count; ++i) part(i);
    return;
  }
  auto batch = std::make_shared<Batch>(count, part);
  pool->Post(batch, std::min(pool->Workers(), count - 1));
  batch->Work();
  {
    std::unique_lock<std::mutex> lock(batch->mutex);
    batch->ended.wait(lock, [&] { return batch->finished == count; });
  }
  for (const std::exception_ptr& e : batch->errors) {
    if (e) std::rethrow_exception(e);
  }
}

struct PoolTask::State {
  std::function<void()> work;
  std::function<void(std::size_t)> part;  // work as the batch's one part
  std::shared_ptr<Batch> batch;           // none: the work ran in the constructor
  std::exception_ptr error;               // of a work that ran in the constructor
  bool waited = false;
};

PoolTask::PoolTask(std::function<void()> work) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.work = std::move(work);
  Pool* pool = ThePool();
  if (!pool) {
    try {
      s.work();
    } catch (...) {
      s.error = std::current_exception();
    }
    return;
  }
  s.part = [&s](std::size_t) { s.work(); };
  s.batch = std::make_shared<Batch>(1, s.part);
  pool->Post(s.batch, 1);
}

PoolTask::~PoolTask() {
  try {
    Wait();
  } catch (...) {
  }
}

void PoolTask::Wait() {
  State& s = *state_;
  if (!s.waited) {
    s.waited = true;
    if (s.batch) {
      // Takes the work when no worker has yet.
      s.batch->Work();
      std::unique_lock<std::mutex> lock(s.batch->mutex);
      s.batch->ended.wait(lock, [&] { return s.batch->finished == s.batch->count; });
      s.error = s.batch->errors[0];
    }
  }
  if (s.error) std::rethrow_exception(s.error);
}

void ForEachChunk(std::size_t count, std::size_t grain,
                  const std::function<void(std::size_t, std::size_t)>& body) {
  if (count == 0) return;
  grain = std::max<std::size_t>(grain, 1);
  // A few chunks per thread even out chunks of unequal cost.
  const std::size_t threads = WorkerThreads();
  const std::size_t byThreads = (count + 4 * threads - 1) / (4 * threads);
  const std::size_t size = std::max(grain, byThreads);
  const std::size_t chunks = (count + size - 1) / size;
  ForEach(chunks, [&](std::size_t c) {
    const std::size_t begin = c * size;
    body(begin, std::min(count, begin + size));
  });
}

}  // namespace koral
