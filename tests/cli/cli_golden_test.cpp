// Every listing koral-cli adjust writes, held to the bytes of a known good
// run: the sample project, the two public networks from their datums, and
// generated networks with and without blunders (the rejection loop with its
// low-rank updates). A change that alters one line of the report, its rich
// text or the two workbook logs fails here; the CSV tables are compared with
// the grids elsewhere.
//
// Each input runs at 1, 2 and 8 threads: the pool's threads change no byte
// of any file of the set.
//
// When a change of the listings is intended, run the test with
// KORAL_GOLDEN_PRINT=1 to have the new digests printed.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/text.h"
#include "core/text_file.h"
#include "project/project_file.h"
#include "project/settings.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"
#include "tools/netgen.h"

namespace koral {
namespace {

namespace fs = std::filesystem;

using testing_support::CliRun;
using testing_support::RunCli;
using testing_support::TempDir;

const std::string kSource = KORAL_SOURCE_DIR;

// FNV-1a over the bytes, with the size beside it in the expectations.
std::uint64_t Digest(const std::string& bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

struct Listing {
  const char* file;
  std::size_t bytes;
  std::uint64_t digest;
};

// A project beside its vector file, "." being the project's own folder.
std::string WriteProject(const TempDir& dir, const std::string& vectorFile,
                         const std::string& datumName, double x, double y, double z) {
  ProjectSettings project = DefaultProjectSettings(".");
  project.vectorFileName = vectorFile;
  project.datumPoint = datumName;
  project.datumCoordType = 0;
  project.datumX = x;
  project.datumY = y;
  project.datumZ = z;
  const std::string path = dir.File("net.KRL");
  WriteFileAtomic(path, EncodeProjectFile(project));
  return path;
}

// One of the public networks, held at the datum given beside it.
std::string RealNetwork(const TempDir& dir, const std::string& net) {
  const std::string from = kSource + "/data/realnets/" + net + "/" + net;
  fs::copy_file(from + ".vct", dir.File(net + ".vct"));
  for (const std::string& line : ReadTextLines(from + ".datum.txt")) {
    if (line.starts_with("#")) continue;
    const std::vector<std::string> f = SplitFields(line, " ");
    if (f.size() == 4) {
      return WriteProject(dir, net + ".vct", f[0], ParseNumber(f[1]), ParseNumber(f[2]),
                          ParseNumber(f[3]));
    }
  }
  ADD_FAILURE() << "no datum for " << net;
  return "";
}

std::string Generated(const TempDir& dir, int points, std::uint64_t seed, int blunders) {
  NetworkParams params;
  params.points = points;
  params.seed = seed;
  params.blunders = blunders;
  const GeneratedNetwork net = GenerateNetwork(params);
  WriteTextLines(dir.File("net.vct"), net.lines);
  return WriteProject(dir, "net.vct", net.datumName, net.datum.x, net.datum.y, net.datum.z);
}

std::string SampleProject(const TempDir& dir) {
  for (const char* file : {"sample.KRL", "sample.vct"}) {
    fs::copy_file(kSource + "/data/samples/" + file, dir.File(file));
  }
  return dir.File("sample.KRL");
}

// Every file of a set by name, with its bytes.
std::map<std::string, std::string> SetFiles(const fs::path& out) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), out).string()] = TempDir::Read(entry.path());
    }
  }
  return files;
}

// The listings at one thread hold their digests; at more threads every file
// of the set, the tables too, is the one-thread run's to the byte.
void ExpectListings(const std::string& name, const std::string& project,
                    const std::vector<Listing>& expected) {
  SCOPED_TRACE(name);
  std::map<std::string, std::string> oneThread;
  for (const int threads : {1, 2, 8}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const fs::path out =
        fs::path(project).parent_path() / ("out" + std::to_string(threads));
    const CliRun run = RunCli("adjust " + project + " --out " + out.string() + " --threads " +
                              std::to_string(threads));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // What the run printed is the report itself.
    EXPECT_EQ(SplitLines(run.out), SplitLines(TempDir::Read(out / "report.txt")));
    if (threads > 1) {
      const std::map<std::string, std::string> files = SetFiles(out);
      ASSERT_EQ(files.size(), oneThread.size());
      for (const auto& [file, bytes] : oneThread) {
        const auto it = files.find(file);
        ASSERT_NE(it, files.end()) << file;
        EXPECT_TRUE(it->second == bytes) << file << " differs from the one-thread run";
      }
      continue;
    }
    oneThread = SetFiles(out);
    const bool print = std::getenv("KORAL_GOLDEN_PRINT") != nullptr;
    for (const Listing& listing : expected) {
      const std::string bytes = TempDir::Read(out / listing.file);
      if (print) {
        std::printf("      {\"%s\", %zu, 0x%016llxull},\n", listing.file, bytes.size(),
                    static_cast<unsigned long long>(Digest(bytes)));
      }
      EXPECT_EQ(bytes.size(), listing.bytes) << listing.file;
      EXPECT_EQ(Digest(bytes), listing.digest) << listing.file;
    }
  }
}

TEST(CliGolden, ListingsKeepTheirBytes) {
  struct Case {
    const char* name;
    std::string (*make)(const TempDir&);
    std::vector<Listing> listings;
  };
  const std::vector<Case> cases = {
      {"sample",
       SampleProject,
       {
           {"report.txt", 5194, 0x0c6e3f743431a71aull},
           {"report.rtf", 10120, 0x5d768f5b9be8f92bull},
           {"repeated.txt", 0, 0xcbf29ce484222325ull},
           {"loops.txt", 546, 0xe5260cfe6c43f691ull},
       }},
      {"gnss-network",
       [](const TempDir& d) { return RealNetwork(d, "gnss-network"); },
       {
           {"report.txt", 35863, 0x05c7aa1248e3f416ull},
           {"report.rtf", 49013, 0xb51b49fc03007c9dull},
           {"repeated.txt", 0, 0xcbf29ce484222325ull},
           {"loops.txt", 344, 0xd9e996ad28d9371bull},
       }},
      {"urban-network",
       [](const TempDir& d) { return RealNetwork(d, "urban-network"); },
       {
           {"report.txt", 11373, 0xb7476a46593cde4full},
           {"report.rtf", 17942, 0x0ba8c3da6486f923ull},
           {"repeated.txt", 0, 0xcbf29ce484222325ull},
           {"loops.txt", 0, 0xcbf29ce484222325ull},
       }},
      {"generated, 600 points",
       [](const TempDir& d) { return Generated(d, 600, 11, 0); },
       {
           {"report.txt", 662467, 0x88911abeac276cc5ull},
           {"report.rtf", 942103, 0xa4ad29ac02ae2e0bull},
           {"repeated.txt", 1882, 0x82b3aaf76e1d03ecull},
           {"loops.txt", 175616, 0xb311fa01410a4558ull},
       }},
      {"generated, 600 points, 8 blunders",
       [](const TempDir& d) { return Generated(d, 600, 12, 8); },
       {
           {"report.txt", 662165, 0x3f7a5df50e626869ull},
           {"report.rtf", 941596, 0x1547d1b67d25667full},
           {"repeated.txt", 1766, 0x3158bfc7b5bc8e5aull},
           {"loops.txt", 175025, 0x60138a549d1280d4ull},
       }},
      // Enough lines that the vector file is read in parts at 2 and 8
      // threads.
      {"generated, 4000 points, 5 blunders",
       [](const TempDir& d) { return Generated(d, 4000, 13, 5); },
       {
           {"report.txt", 4473979, 0xd369b48a91466e0bull},
           {"report.rtf", 6326317, 0xf8aae2b3d2a990fbull},
           {"repeated.txt", 8280, 0x0d0ea36975e9f913ull},
           {"loops.txt", 1174419, 0x2690f7a6cb92959full},
       }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ExpectListings(c.name, c.make(dir), c.listings);
  }
}

}  // namespace
}  // namespace koral
