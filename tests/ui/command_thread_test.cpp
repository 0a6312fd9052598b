/*
 * Drives the prompts that cross from a worker thread to the window's thread, and the thread that
 * runs a command. A worker's question blocks it until the window's thread takes its events or
 * gives the question up, so the tests pump events or call Abandon before they join; joining first
 * would wait for ever.
 */
#include "ui/command_thread.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>

namespace koral {
namespace {

// Answers as told and remembers on which thread it was asked.
class RecordingPrompts : public ScriptedPrompts {
 public:
  bool AskYesNo(const std::string& caption, const std::string& question) override {
    askedOnWindowThread = QThread::currentThread() == qApp->thread();
    return ScriptedPrompts::AskYesNo(caption, question);
  }
  void Message(const std::string& text) override {
    askedOnWindowThread = QThread::currentThread() == qApp->thread();
    ScriptedPrompts::Message(text);
  }
  // Tells the thread of the latest call only, since both overrides overwrite it; the test reads it
  // after the join.
  bool askedOnWindowThread = false;
};

TEST(MainThreadPrompts, AQuestionFromAWorkerIsAnsweredOnTheWindowThreadWhileTheWorkerWaits) {
  RecordingPrompts shown;
  shown.Yes();
  QObject context;
  MainThreadPrompts prompts(shown, &context);
  // -1 stands for no answer yet; the worker turns yes into 1 and no into 0.
  std::atomic<int> answer{-1};
  std::thread worker([&] { answer = prompts.AskYesNo("警告:", "继续?") ? 1 : 0; });
  // Nothing is asked until the window's thread takes its events.
  QTest::qWait(20);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer != -1; }, 5000));
  worker.join();
  EXPECT_EQ(answer, 1);
  EXPECT_TRUE(shown.askedOnWindowThread);

  std::thread messenger([&] { prompts.Message("组网平差处理过程中断"); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown.Messages().size() == 1; }, 5000));
  messenger.join();
}

TEST(MainThreadPrompts, OnTheWindowThreadAQuestionIsAskedAtOnce) {
  RecordingPrompts shown;
  shown.No();
  QObject context;
  MainThreadPrompts prompts(shown, &context);
  // No events are taken here: a call that queued itself and waited would hang on its own thread.
  EXPECT_FALSE(prompts.AskYesNo("警告:", "继续?"));
  EXPECT_TRUE(shown.ScriptUsedUp());
}

TEST(MainThreadPrompts, AbandonedQuestionsGetTheirCancelAnswerUnasked) {
  RecordingPrompts shown;
  QObject context;
  MainThreadPrompts prompts(shown, &context);
  std::atomic<int> answer{-1};
  std::thread worker([&] { answer = prompts.AskYesNo("警告:", "继续?") ? 1 : 0; });
  // The window's thread never takes the question; it gives up on it.
  while (answer == -1) {
    // Repeated because the first call may come before the worker has asked.
    prompts.Abandon();
    std::this_thread::yield();
  }
  worker.join();
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(prompts.FileToOpen({}), std::nullopt);
  // Gives a question still queued its chance to reach the prompts, where the next line would see
  // it.
  QApplication::processEvents();
  EXPECT_TRUE(shown.AskedQuestions().empty());
}

TEST(CommandThread, RunsTheCommandAwayFromTheWindowAndSaysWhenItEnded) {
  CommandThread thread;
  std::atomic<bool> onWorker{false};
  int finished = 0;
  QObject::connect(&thread, &CommandThread::finished, [&] { ++finished; });
  thread.Start([&] { onWorker = QThread::currentThread() != qApp->thread(); });
  EXPECT_TRUE(thread.IsRunning());
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 1; }, 5000));
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_TRUE(onWorker);

  // Waiting for it tells the end at once.
  thread.Start([] { QThread::msleep(20); });
  thread.Wait();
  EXPECT_EQ(finished, 2);
  EXPECT_FALSE(thread.IsRunning());
  // Takes what may still be queued: the end already told by Wait must not be counted twice.
  QApplication::processEvents();
  EXPECT_EQ(finished, 2);
}

}  // namespace
}  // namespace koral
