#include "project/temp_names.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <unordered_set>

namespace koral {

namespace {

// Every live reservation of the process. Shared by every thread: a worker
// thread runs an adjustment, reserving tables, while the window thread
// creates another workbook.
struct Reservations {
  std::mutex mutex;
  std::unordered_set<std::string> names;
  unsigned next = static_cast<unsigned>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^ getpid());
};

Reservations& Live() {
  static Reservations r;
  return r;
}

}  // namespace

std::optional<std::string> ReserveTempName(const std::string& directory) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (directory.empty() || !fs::is_directory(directory, ec)) return std::nullopt;
  Reservations& live = Live();
  const std::lock_guard<std::mutex> lock(live.mutex);
  // Start where the last call stopped, from a clock-derived seed, so that
  // many reservations in a row seldom probe names already taken.
  for (unsigned tries = 0; tries < 0xFFFF; ++tries) {
    unsigned unique = live.next++ & 0xFFFF;
    if (unique == 0) unique = live.next++ & 0xFFFF;
    char name[16];
    std::snprintf(name, sizeof name, "~%X.TMP", unique);
    std::string path = (fs::path(directory) / name).string();
    if (live.names.count(path) != 0 || fs::exists(fs::symlink_status(path, ec))) continue;
    live.names.insert(path);
    return path;
  }
  return std::nullopt;
}

void ReleaseTempName(const std::string& path) {
  Reservations& live = Live();
  const std::lock_guard<std::mutex> lock(live.mutex);
  live.names.erase(path);
}

}  // namespace koral
