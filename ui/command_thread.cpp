/*
 * Runs a command on a worker thread while its questions are shown on the window's thread. Ask
 * queues a question there as a closure, and the worker sleeps on a condition variable until the
 * answer or Abandon wakes it. The mutex, the condition variable and the abandoned flag are held by
 * shared pointers, so a closure that runs late still finds them. Call Abandon before the window's
 * thread blocks in Wait or in the CommandThread destructor, or a pending question would hold both
 * threads.
 */
#include "ui/command_thread.h"

#include <QThread>

namespace koral {

// ---------------------------------------------------------------- MainThreadPrompts

template <typename T>
T MainThreadPrompts::Ask(std::function<T()> show, T cancelled) {
  // Queueing to the current thread and then waiting for it would block forever, so the question is
  // asked directly.
  if (QThread::currentThread() == context_->thread()) {
    return *abandoned_ ? cancelled : show();
  }
  // The answer lives as long as the longer of the two sides needs it.
  struct Answer {
    bool done = false;
    std::optional<T> value;
  };
  auto answer = std::make_shared<Answer>();
  auto mutex = mutex_;
  auto answered = answered_;
  auto abandoned = abandoned_;
  QMetaObject::invokeMethod(
      context_,
      [answer, mutex, answered, abandoned, show = std::move(show)] {
        {
          // The lock is released before show(), which lasts as long as its dialog is open, so that
          // Abandon can take it meanwhile.
          std::lock_guard<std::mutex> lock(*mutex);
          if (*abandoned) return;
        }
        T value = show();
        std::lock_guard<std::mutex> lock(*mutex);
        answer->value = std::move(value);
        answer->done = true;
        answered->notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(*mutex);
  answered->wait(lock, [&] { return answer->done || *abandoned; });
  // An answer that has arrived wins over an Abandon.
  return answer->done ? std::move(*answer->value) : cancelled;
}

void MainThreadPrompts::Abandon() {
  std::lock_guard<std::mutex> lock(*mutex_);
  *abandoned_ = true;
  answered_->notify_all();
}

bool MainThreadPrompts::AskYesNo(const std::string& caption, const std::string& question) {
  // The strings are captured by copy, because after Abandon the worker may return while the
  // closure is still queued.
  return Ask<bool>([=, this] { return shown_.AskYesNo(caption, question); }, false);
}

std::optional<std::string> MainThreadPrompts::InputText(const std::string& caption,
                                                        const std::string& prompt,
                                                        const std::string& initial) {
  return Ask<std::optional<std::string>>(
      [=, this] { return shown_.InputText(caption, prompt, initial); }, std::nullopt);
}

std::optional<std::string> MainThreadPrompts::FileToOpen(const FileDialogRequest& request) {
  return Ask<std::optional<std::string>>([=, this] { return shown_.FileToOpen(request); },
                                         std::nullopt);
}

std::optional<std::string> MainThreadPrompts::FileToSave(const FileDialogRequest& request) {
  return Ask<std::optional<std::string>>([=, this] { return shown_.FileToSave(request); },
                                         std::nullopt);
}

void MainThreadPrompts::Message(const std::string& text) {
  Ask<bool>(
      [=, this] {
        shown_.Message(text);
        return true;
      },
      false);
}

std::string MainThreadPrompts::OpenDialogFileName() const {
  // The open dialog's state is only ever changed on its own thread, and
  // while the worker asks it is waiting there.
  return const_cast<MainThreadPrompts*>(this)->Ask<std::string>(
      [this] { return shown_.OpenDialogFileName(); }, std::string());
}

// ---------------------------------------------------------------- CommandThread

CommandThread::~CommandThread() {
  if (!thread_) return;
  disconnect(thread_, nullptr, this, nullptr);
  thread_->wait();
  delete thread_;
}

// Call it only while IsRunning is false: thread_ holds a single thread, and one replaced early
// would be neither waited for nor deleted.
void CommandThread::Start(std::function<void()> command) {
  QThread* thread = QThread::create(std::move(command));
  thread_ = thread;
  connect(thread, &QThread::finished, this, [this, thread] {
    // Wait may have taken the end already.
    if (thread_ != thread) return;
    // Cleared before the signal, so that a handler of finished sees IsRunning false and may start
    // the next command.
    thread_ = nullptr;
    thread->deleteLater();
    emit finished();
  });
  thread->start();
}

void CommandThread::Wait() {
  if (!thread_) return;
  thread_->wait();
  // The end is told now, not when its queued signal comes, so that whoever
  // waits sees the command ended.
  QThread* done = thread_;
  thread_ = nullptr;
  done->deleteLater();
  emit finished();
}

}  // namespace koral
