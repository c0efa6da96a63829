// Free space on real volumes: IsDiskFreeSpaceAvailable around the exact free amount of a small
// volume that only this test writes to, by both of its routes (the total free bytes of
// GetDiskFreeSpaceExA, and the cluster count of GetDiskFreeSpaceA when that function is missing),
// and a download whose module folder lies on that volume, with just enough and just too little.
#include "tests/download/download_lines.h"
#include "tests/download/product_folder.h"
#include "tests/support/refusing_port.h"
#include "tests/download/small_volume.h"
#include "tests/support/log_reader.h"
#include "tests/support/temp_folder.h"
#include "upgrade/download.h"
#include "upgrade/download_internal.h"
#include "upgrade/upgrade_errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace torvane::test::download_lines;
using torvane::test::Lines;
using torvane::test::SmallVolume;

constexpr ULONGLONG kMiB = 1048576;
constexpr DWORD kDownloadNeedsMiB = 50;

ULONGLONG TotalFreeBytes(const char* root) {
  ULARGE_INTEGER available{}, total{}, free{};
  EXPECT_TRUE(::GetDiskFreeSpaceExA(root, &available, &total, &free)) << root << ": " << ::GetLastError();
  return free.QuadPart;
}

ULONGLONG ClusterFreeBytes(const char* root) {
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  EXPECT_TRUE(::GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
      << root << ": " << ::GetLastError();
  return static_cast<ULONGLONG>(freeClusters) * sectorsPerCluster * bytesPerSector;
}

ULONGLONG ClusterBytes(const char* root) {
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  EXPECT_TRUE(::GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters));
  return static_cast<ULONGLONG>(sectorsPerCluster) * bytesPerSector;
}

bool ByClusters(const char* root, DWORD requiredMB) {
  return torvane::IsDiskFreeSpaceAvailableWith(root, requiredMB, nullptr);
}

// Both routes answer true up to the whole mebibytes each of them sees free, and false beyond.
void ExpectBoundaries(const char* root) {
  const ULONGLONG totalFree = TotalFreeBytes(root);
  const DWORD totalMiB = static_cast<DWORD>(totalFree / kMiB);
  EXPECT_TRUE(IsDiskFreeSpaceAvailable(root, totalMiB)) << totalFree << " bytes free";
  EXPECT_FALSE(IsDiskFreeSpaceAvailable(root, totalMiB + 1)) << totalFree << " bytes free";

  const ULONGLONG clusterFree = ClusterFreeBytes(root);
  const DWORD clusterMiB = static_cast<DWORD>(clusterFree / kMiB);
  EXPECT_TRUE(ByClusters(root, clusterMiB)) << clusterFree << " bytes free in clusters";
  EXPECT_FALSE(ByClusters(root, clusterMiB + 1)) << clusterFree << " bytes free in clusters";

  // 4096 MiB is 2^32 bytes: a product taken in 32 bits would wrap to 0 and pass.
  EXPECT_FALSE(IsDiskFreeSpaceAvailable(root, 4096));
  EXPECT_FALSE(ByClusters(root, 4096));
  EXPECT_TRUE(IsDiskFreeSpaceAvailable(root, 0));
  EXPECT_TRUE(ByClusters(root, 0));
}

// A file that takes up space on the volume, sized so that the volume has a chosen amount free.
class Ballast {
 public:
  Ballast(std::wstring path, const char* root) : path_(std::move(path)), root_(root) {}
  Ballast(const Ballast&) = delete;
  Ballast& operator=(const Ballast&) = delete;
  ~Ballast() { ::DeleteFileW(path_.c_str()); }

  void LeaveFree(ULONGLONG bytes) {
    const ULONGLONG free = TotalFreeBytes(root_);
    ASSERT_GE(free + size_, bytes) << "the volume is too small";
    const ULONGLONG size = size_ + free - bytes;
    HANDLE file = ::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << ::GetLastError();
    // Written, not extended: an extended file would be sparse and take no space.
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(size < size_ ? size : size_);
    bool ok = ::SetFilePointerEx(file, position, nullptr, FILE_BEGIN) != FALSE;
    const std::vector<char> zeros(kMiB, '\0');
    for (ULONGLONG at = size_; ok && at < size;) {
      const DWORD chunk = static_cast<DWORD>(size - at < kMiB ? size - at : kMiB);
      DWORD written = 0;
      ok = ::WriteFile(file, zeros.data(), chunk, &written, nullptr) && written == chunk;
      at += chunk;
    }
    ok = ok && ::SetEndOfFile(file);
    ::CloseHandle(file);
    ASSERT_TRUE(ok) << "resizing the ballast: " << ::GetLastError();
    size_ = size;
    ASSERT_EQ(TotalFreeBytes(root_), bytes);
  }

 private:
  std::wstring path_;
  const char* root_;
  ULONGLONG size_ = 0;
};

TEST(FreeSpace, AnswersForOtherRoots) {
  EXPECT_TRUE(IsDiskFreeSpaceAvailable("C:\\", 0));
  EXPECT_FALSE(IsDiskFreeSpaceAvailable("C:\\", MAXDWORD));
  const struct {
    const char* name;
    const char* root;
  } unknown[] = {
      {"absent", nullptr},
      {"a drive that does not exist", "Q:\\"},
      {"a share that cannot be reached", "\\\\tvnoserver\\share\\"},
  };
  for (const auto& c : unknown) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(IsDiskFreeSpaceAvailable(c.root, 0));
    EXPECT_FALSE(ByClusters(c.root, 0));
  }
}

class SmallVolumeTest : public testing::Test {
 protected:
  torvane::test::LogFolder logs_;
  // Room for the product folder (this test program is the largest file) beside 50 MiB free.
  SmallVolume volume_{128};
};

TEST_F(SmallVolumeTest, BothRoutesAroundTheExactFreeAmount) {
  ASSERT_TRUE(volume_.ready());
  const char* root = SmallVolume::Root();
  if (!volume_.sized()) {
    // /proc: nothing free at all.
    EXPECT_EQ(TotalFreeBytes(root), 0u);
    ExpectBoundaries(root);
    return;
  }
  const ULONGLONG cluster = ClusterBytes(root);
  Ballast ballast(volume_.folder() + L"ballast", root);
  const struct {
    const char* name;
    ULONGLONG free;
  } amounts[] = {
      {"exactly 50 MiB", kDownloadNeedsMiB * kMiB},
      {"one cluster less", kDownloadNeedsMiB * kMiB - cluster},
      {"one cluster more", kDownloadNeedsMiB * kMiB + cluster},
      {"just under 1 MiB", kMiB - cluster},
  };
  for (const auto& amount : amounts) {
    SCOPED_TRACE(amount.name);
    ASSERT_NO_FATAL_FAILURE(ballast.LeaveFree(amount.free));
    // The cluster count sees the same amount here; each route is judged by its own figure.
    EXPECT_EQ(ClusterFreeBytes(root), amount.free);
    ExpectBoundaries(root);
  }
  // "At most" counts: exactly 50 MiB free is enough for 50.
  ASSERT_NO_FATAL_FAILURE(ballast.LeaveFree(kDownloadNeedsMiB * kMiB));
  EXPECT_TRUE(IsDiskFreeSpaceAvailable(root, kDownloadNeedsMiB));
  EXPECT_TRUE(ByClusters(root, kDownloadNeedsMiB));
}

// The download checks the volume of its module folder before it loads the library. On a tmpfs it
// is run with one cluster more and one cluster less than 50 MiB free (the journal of the
// version stand-in, written on the volume before the check, takes at most one cluster).
TEST_F(SmallVolumeTest, DownloadNeeds50MiBOnTheModuleFoldersVolume) {
  ASSERT_TRUE(volume_.ready());
  const char* root = SmallVolume::Root();
  const torvane::test::RefusingPort refusing;
  const torvane::test::TempFolder targetFolder;
  const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(refusing.port()) + L"/sp.bin";
  const std::wstring target = targetFolder / L"sp.bin";
  const torvane::test::ProductFolder product(volume_.folder());
  product.SetClientVersion(10, 0);

  const Lines refused = Begin(L"1000") + Lines{{kInet, L"IsDiskFreeSpaceAvailable failed."}};
  // Past the check: the refusing port fails both attempts; the code stays as it was.
  const Lines attempted = Begin(L"1000") + Direct(url, target) + DirectFailed() + ProxyRead(L"") + WithoutProxy() +
                          SecondFailed(kNoAnswer) + End();
  struct Run {
    const char* name;
    long long freeBeyond50MiB;  // in clusters
    DWORD exitCode;
    const Lines* log;
    std::size_t libraryCalls;
  };
  std::vector<Run> runs = {{"one cluster less than 50 MiB", -1, DownloadErrorDiskSpace, &refused, 0}};
  if (volume_.sized()) runs.push_back({"one cluster more than 50 MiB", 1, kUntouched, &attempted, 2});

  Ballast ballast(volume_.folder() + L"ballast", root);
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    ::DeleteFileW(torvane::test::kLogFile);
    product.ClearJournals();
    if (volume_.sized()) {
      const long long cluster = static_cast<long long>(ClusterBytes(root));
      ASSERT_NO_FATAL_FAILURE(ballast.LeaveFree(
          static_cast<ULONGLONG>(static_cast<long long>(kDownloadNeedsMiB * kMiB) + run.freeBeyond50MiB * cluster)));
    }
    EXPECT_EQ(product.RunChild(kInetDownloadRole, {url, target}), run.exitCode);
    EXPECT_EQ(torvane::test::ReadLogEntries(), *run.log);
    EXPECT_EQ(product.Journal(L"kovrasm.journal").size(), run.libraryCalls);
  }
}

}  // namespace
