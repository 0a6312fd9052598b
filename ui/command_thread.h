#pragma once
// A long engine command on a worker thread, and the questions it asks
// answered on the window's thread while the worker waits.

#include <QObject>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "core/prompts.h"

class QThread;

namespace koral {

// Prompts asked on any thread and shown by `shown` on the thread of
// `context`. A question from the context's own thread is shown at once.
class MainThreadPrompts : public Prompts {
 public:
  MainThreadPrompts(Prompts& shown, QObject* context) : shown_(shown), context_(context) {}

  // From now on no question is shown: each gets its cancel answer (No,
  // nothing chosen), also one the worker is waiting on now.
  void Abandon();

  bool AskYesNo(const std::string& caption, const std::string& question) override;
  std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                       const std::string& initial) override;
  std::optional<std::string> FileToOpen(const FileDialogRequest& request) override;
  std::optional<std::string> FileToSave(const FileDialogRequest& request) override;
  void Message(const std::string& text) override;
  std::string OpenDialogFileName() const override;

 private:
  template <typename T>
  T Ask(std::function<T()> show, T cancelled);

  Prompts& shown_;
  QObject* context_;
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
  std::shared_ptr<std::condition_variable> answered_ = std::make_shared<std::condition_variable>();
  std::shared_ptr<bool> abandoned_ = std::make_shared<bool>(false);
};

// One command at a time on a thread of its own; `finished` comes on the
// thread that started it, after the command has ended.
class CommandThread : public QObject {
  Q_OBJECT
 public:
  explicit CommandThread(QObject* parent = nullptr) : QObject(parent) {}
  ~CommandThread() override;

  void Start(std::function<void()> command);
  bool IsRunning() const { return thread_ != nullptr; }
  // Blocks until the command has ended. The command must not be waiting on
  // this thread then (abandon its prompts first).
  void Wait();

 signals:
  void finished();

 private:
  QThread* thread_ = nullptr;
};

}  // namespace koral
