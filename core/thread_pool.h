#pragma once
// A fixed pool of worker threads for work whose parts are independent: the
// files of an output set, the formatting of a listing's lines in chunks.
// Each part owns what it writes (its own file, its own slot of a result
// vector); parts never share mutable state, and a workbook is never handed
// to more than one part (one workbook, one thread at a time).
//
// The pool is process-wide and sized once, from the CPUs the process may run
// on (sched_getaffinity, as `nproc` counts them, not the machine's count),
// or from the command line's --threads. With one thread every part runs on
// the calling thread in order, exactly as code without the pool would.
//
// ForEach may be called from several threads at once (two workbooks of the
// desktop each on its own worker) and from inside a part: the caller always
// takes parts itself, so a pool whose workers are busy elsewhere delays a
// call but never blocks it. A caller whose own parts are all taken runs the
// parts of the calls its parts made (and those these made, and so on)
// while it waits for its parts to end; never those of an unrelated call.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace koral {

// The CPUs this process may use; at least 1.
std::size_t AvailableCpus();

// Sets the number of threads the pool runs parts on, the caller included
// (0: AvailableCpus()). Called before the first ForEach, from main(); later
// calls are ignored once the pool has started.
void SetWorkerThreads(std::size_t threads);

// The number of threads parts may run on, the caller included.
std::size_t WorkerThreads();

// Runs part(i) for every i in [0, count), each exactly once, and returns
// when all have ended. When parts throw, the exception of the lowest index
// is rethrown after all have ended, so that which failure is reported does
// not depend on the threads' timing.
void ForEach(std::size_t count, const std::function<void(std::size_t)>& part);

// Splits [0, count) into chunks of about `grain` items (one chunk per
// thread at most a few times over) and runs body(begin, end) for each.
void ForEachChunk(std::size_t count, std::size_t grain,
                  const std::function<void(std::size_t, std::size_t)>& body);

// One piece of work started on the pool while the caller goes on with its
// own: the first free worker takes it, or Wait() runs it on the waiting
// thread if none has by then, so that waiting never depends on a worker
// coming free. With one thread it runs in the constructor, on the calling
// thread. The work may itself call ForEach.
class PoolTask {
 public:
  explicit PoolTask(std::function<void()> work);
  // Waits for the work; what it raised is dropped.
  ~PoolTask();
  PoolTask(const PoolTask&) = delete;
  PoolTask& operator=(const PoolTask&) = delete;

  // Returns when the work has ended, raising what it raised.
  void Wait();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
// Texts made on the pool and taken in order by the calling thread: make(i,
// text) writes the text of item i into `text` (empty when it is called),
// and take(i, text) receives it, for every i in [0, count) in order. Items
// are made a window at a time, the window in chunks of `grain`, so that the
// texts of a listing of millions of lines are never held at once; while the
// caller takes a window's texts, the pool makes the next window's. With one
// thread each item is made and taken in turn. `make` reads only what
// nothing changes meanwhile, `take` included; `take` alone may touch the
// caller's state. A failure of `make` ends the call before any item of its
// window is taken.
void FormatInOrder(std::size_t count, std::size_t grain,
                   const std::function<void(std::size_t, std::string&)>& make,
                   const std::function<void(std::size_t, const std::string&)>& take);

}  // namespace koral
