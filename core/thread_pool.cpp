#include "core/thread_pool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace koral {

namespace {

struct Batch;

// The batch whose part this thread is running, if any.
thread_local Batch* tRunning = nullptr;

// One ForEach call: its parts are claimed by index, by the caller and by
// any worker that picks up one of its helper tasks. Shared so that a helper
// that starts after the call has returned still finds it alive (and finds
// nothing left to claim).
struct Batch : std::enable_shared_from_this<Batch> {
  Batch(std::size_t n, const std::function<void(std::size_t)>& p)
      : count(n),
        part(p),
        errors(n),
        parent(tRunning ? tRunning->shared_from_this() : nullptr) {}
  const std::size_t count;
  const std::function<void(std::size_t)>& part;  // valid while unfinished parts remain
  std::atomic<std::size_t> next{0};
  std::vector<std::exception_ptr> errors;  // one slot per part, written by its runner only
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t finished = 0;  // under mutex
  // The batch one of whose parts made this call, kept alive with it.
  const std::shared_ptr<Batch> parent;

  // Whether a part of `batch`, or of a batch one of its parts started, and
  // so on, made this call.
  bool StartedWithin(const Batch* batch) const {
    for (const Batch* b = parent.get(); b; b = b->parent.get()) {
      if (b == batch) return true;
    }
    return false;
  }

  // Claims and runs parts until none is left.
  void Work() {
    Batch* const outer = tRunning;
    tRunning = this;
    for (;;) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) break;
      try {
        part(i);
      } catch (...) {
        errors[i] = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex);
      if (++finished == count) ended.notify_all();
    }
    tRunning = outer;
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

  // Runs the parts left of the first queued batch that the parts of
  // `waiting` started (directly or further down); false when none is queued.
  bool HelpWith(const Batch& waiting) {
    std::shared_ptr<Batch> batch;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto it =
          std::find_if(queue_.begin(), queue_.end(), [&](const std::shared_ptr<Batch>& queued) {
            return queued->StartedWithin(&waiting);
          });
      if (it == queue_.end()) return false;
      batch = std::move(*it);
      queue_.erase(it);
    }
    batch->Work();
    return true;
  }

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

namespace {

// Waits for the parts of a posted batch that others took, then rethrows the
// failure of its lowest part. The parts may make calls of their own (a file
// whose lines are formed in chunks): the caller works on those while it
// waits, looking for them again every little while, rather than stand
// idle. It takes no part of an unrelated call, which might wait for
// something the caller holds.
void Finish(Pool& pool, const std::shared_ptr<Batch>& batch) {
  const auto ended = [&] { return batch->finished == batch->count; };
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(batch->mutex);
      if (ended()) break;
    }
    if (pool.HelpWith(*batch)) continue;
    std::unique_lock<std::mutex> lock(batch->mutex);
    if (batch->ended.wait_for(lock, std::chrono::microseconds(200), ended)) break;
  }
  for (const std::exception_ptr& e : batch->errors) {
    if (e) std::rethrow_exception(e);
  }
}

// Runs own() on the calling thread while the pool's threads run part(i) for
// every i in [0, count); the caller takes the parts left once own() has
// ended. A failure of own() is rethrown before those of the parts.
void ForEachBeside(std::size_t count, const std::function<void(std::size_t)>& part,
                   const std::function<void()>& own) {
  Pool* pool = count > 0 ? ThePool() : nullptr;
  if (!pool) {
    own();
    for (std::size_t i = 0; i < count; ++i) part(i);
    return;
  }
  auto batch = std::make_shared<Batch>(count, part);
  pool->Post(batch, std::min(pool->Workers(), count));
  std::exception_ptr failure;
  try {
    own();
  } catch (...) {
    failure = std::current_exception();
  }
  batch->Work();
  try {
    Finish(*pool, batch);
  } catch (...) {
    if (!failure) throw;
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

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
  Finish(*pool, batch);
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

void FormatInOrder(std::size_t count, std::size_t grain,
                   const std::function<void(std::size_t, std::string&)>& make,
                   const std::function<void(std::size_t, const std::string&)>& take) {
  if (count == 0) return;
  grain = std::max<std::size_t>(grain, 1);
  const std::size_t threads = WorkerThreads();
  if (threads <= 1 || count <= grain) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
      text.clear();
      make(i, text);
      take(i, text);
    }
    return;
  }
  // A few chunks per thread in each window. The next window is made while
  // this one is taken; the texts keep their room from one window to the
  // window after the next.
  const std::size_t window = std::min(count, grain * 4 * threads);
  std::vector<std::string> texts[2] = {std::vector<std::string>(window),
                                       std::vector<std::string>(count > window ? window : 0)};
  const auto chunksOf = [&](std::size_t first) {
    return (std::min(window, count - first) + grain - 1) / grain;
  };
  const auto makeChunk = [&](std::size_t first, std::vector<std::string>& into, std::size_t c) {
    const std::size_t begin = c * grain, end = std::min(count - first, begin + grain);
    for (std::size_t k = begin; k < end; ++k) {
      into[k].clear();
      make(first + k, into[k]);
    }
  };
  ForEach(chunksOf(0), [&](std::size_t c) { makeChunk(0, texts[0], c); });
  for (std::size_t first = 0, w = 0; first < count; first += window, ++w) {
    const std::vector<std::string>& now = texts[w % 2];
    const std::size_t n = std::min(window, count - first);
    const auto takeWindow = [&] {
      for (std::size_t k = 0; k < n; ++k) take(first + k, now[k]);
    };
    const std::size_t next = first + window;
    if (next >= count) {
      takeWindow();
      break;
    }
    std::vector<std::string>& later = texts[(w + 1) % 2];
    ForEachBeside(
        chunksOf(next), [&](std::size_t c) { makeChunk(next, later, c); }, takeWindow);
  }
}

}  // namespace koral
