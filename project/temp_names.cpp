#include "project/temp_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>

namespace koral {

std::optional<std::string> ReserveTempName(const std::string& directory) {
  if (directory.empty()) return std::nullopt;
  // Start where the last call stopped, from a clock-derived seed, so that
  // many reservations in a row seldom probe names already taken. The counter
  // is shared by every thread: a worker thread runs an adjustment, reserving
  // tables, while the window thread creates another workbook, so it is
  // atomic. O_EXCL below is what makes a name unique; the atomic only keeps
  // the counter itself from being a data race.
  static std::atomic<unsigned> next{static_cast<unsigned>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^ getpid())};
  for (unsigned tries = 0; tries < 0xFFFF; ++tries) {
    unsigned unique = next.fetch_add(1, std::memory_order_relaxed) & 0xFFFF;
    if (unique == 0) unique = next.fetch_add(1, std::memory_order_relaxed) & 0xFFFF;
    char name[16];
    std::snprintf(name, sizeof name, "~%X.TMP", unique);
    const std::string path = (std::filesystem::path(directory) / name).string();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace koral
