#pragma once
// A file system of a few pages of its own, to see what a program does when
// the disk fills up under it. Mounting needs root (CI runs the tests as
// root); elsewhere Mounted() is false and Reason() says why.

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/temp_dir.h"

namespace koral::testing_support {

class SmallTmpfs {
 public:
  explicit SmallTmpfs(std::size_t kilobytes) {
    if (geteuid() != 0) {
      reason_ = "mounting a small tmpfs needs root";
      return;
    }
    const std::string options = "size=" + std::to_string(kilobytes) + "k";
    if (mount("tmpfs", folder_.Path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
      reason_ = std::string("mounting a small tmpfs failed: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallTmpfs() {
    if (mounted_) umount2(folder_.Path().c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Reason() const { return reason_; }
  const TempDir& Dir() const { return folder_; }

 private:
  TempDir folder_;
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace koral::testing_support
