// Runs a harness over files without a fuzzer: every regular file under each
// folder named on the command line (or the file itself), in name order, so
// that the seed corpus and every saved reproducer are checked by any
// compiler. A crash or an escaping exception ends the run like a test
// failure; a folder that is missing or holds no input fails too, so that a
// wrong path cannot pass as a test. "-timeout=N" (as the fuzzer takes it)
// ends the run as failed when one input takes more than N seconds: a reader
// that loops is a fault as much as one that crashes.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// Files whose names begin with "." (the .gitkeep of an empty folder) are
// not inputs.
bool IsInput(const fs::path& path) {
  return fs::is_regular_file(path) && path.filename().string().rfind('.', 0) != 0;
}

// The input being run, for the alarm's message; a fixed buffer, as the
// handler may call nothing but write.
char currentInput[4096];

void OnTimeout(int) {
  constexpr char kPrefix[] = "timeout: ";
  (void)!write(2, kPrefix, sizeof kPrefix - 1);
  (void)!write(2, currentInput, std::strlen(currentInput));
  (void)!write(2, "\n", 1);
  _exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER_OR_FILE...\n", argv[0]);
    return 2;
  }
  std::vector<fs::path> inputs;
  unsigned timeoutSeconds = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option.rfind("-timeout=", 0) == 0) {
      timeoutSeconds = static_cast<unsigned>(std::stoul(option.substr(9)));
      continue;
    }
    const fs::path arg = argv[i];
    if (fs::is_directory(arg)) {
      for (const auto& entry : fs::recursive_directory_iterator(arg)) {
        if (IsInput(entry.path())) inputs.push_back(entry.path());
      }
    } else if (fs::is_regular_file(arg)) {
      inputs.push_back(arg);
    } else {
      std::fprintf(stderr, "%s: no such file or folder\n", arg.string().c_str());
      return 2;
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs\n");
    return 2;
  }
  std::sort(inputs.begin(), inputs.end());
  if (timeoutSeconds > 0) signal(SIGALRM, OnTimeout);
  for (const fs::path& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "%s: cannot be read\n", input.string().c_str());
      return 2;
    }
    // Named before it runs, so a crash shows which input caused it.
    std::printf("%s\n", input.string().c_str());
    std::fflush(stdout);
    // A heap copy of exactly the input's size, so that a reader running
    // past the end is caught by the sanitizers when they are on.
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    std::snprintf(currentInput, sizeof currentInput, "%s", input.string().c_str());
    alarm(timeoutSeconds);
    LLVMFuzzerTestOneInput(copy.data(), copy.size());
    alarm(0);
  }
  std::printf("%zu inputs\n", inputs.size());
  return 0;
}
