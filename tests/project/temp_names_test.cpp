#include "project/temp_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace koral {
namespace {

using testing_support::TempDir;

TEST(ReserveTempName, ThreadsReservingAtOnceEachGetANameOfTheirOwn) {
  // A worker thread reserves the tables of a run while the window thread
  // opens another workbook in the same working directory.
  TempDir dir;
  constexpr int kThreads = 8, kEach = 100;
  std::vector<std::vector<std::string>> reserved(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        if (auto name = ReserveTempName(dir.Path())) reserved[t].push_back(*name);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<std::string> names;
  for (const auto& list : reserved) {
    EXPECT_EQ(list.size(), static_cast<std::size_t>(kEach));
    names.insert(list.begin(), list.end());
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kThreads * kEach));
  // Names only: nothing on disk that a killed run could leave behind.
  EXPECT_TRUE(dir.Entries().empty());
  for (const std::string& n : names) {
    const std::string file = std::filesystem::path(n).filename().string();
    EXPECT_TRUE(file.starts_with("~") && file.ends_with(".TMP") && file.size() <= 9) << file;
  }
}

TEST(ReserveTempName, NothingWithoutADirectory) {
  EXPECT_FALSE(ReserveTempName(""));
  EXPECT_FALSE(ReserveTempName("/no/such/krd"));
}

}  // namespace
}  // namespace koral
