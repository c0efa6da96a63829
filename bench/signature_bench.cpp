// Times the publisher signature check of the library on one file and reports the process's peak
// memory.
//
//   signature_bench.exe <file> [repeats]
//
// ReadPublisherSignature (WinVerifyTrust over the whole file and the first signer's chain) runs
// `repeats` times (3 by default) on a handle opened as the installer holds a service pack; every
// run is timed with the performance counter around the call alone. Output, one line each:
//   ReadPublisherSignature best <seconds> median <seconds> value <WinVerifyTrust's answer, 8 hex digits>
//   peak_working_set <bytes> before_working_set <bytes>
// The exit code is 0 when every run answered 0 (a valid signature), else 1.
#include "base/unique_resource.h"
#include "upgrade/publisher_signature.h"

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

SIZE_T PeakWorkingSet() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
  return counters.PeakWorkingSetSize;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: signature_bench.exe <file> [repeats]\n");
    return 2;
  }
  const std::wstring path = argv[1];
  const int repeats = argc > 2 ? std::max(1, _wtoi(argv[2])) : 3;
  LARGE_INTEGER frequency{};
  ::QueryPerformanceFrequency(&frequency);

  const SIZE_T before = PeakWorkingSet();
  std::vector<double> times;
  LONG lResult = 0;
  for (int run = 0; run < repeats; ++run) {
    LARGE_INTEGER start{};
    LARGE_INTEGER end{};
    ::QueryPerformanceCounter(&start);
    const torvane::unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    PublisherSignature signature;
    if (!file || !ReadPublisherSignature(file.get(), path.c_str(), &signature)) {
      std::fprintf(stderr, "the file does not open or its signature cannot be read\n");
      return 1;
    }
    ::QueryPerformanceCounter(&end);
    lResult = signature.lResult;
    if (lResult != 0) break;
    times.push_back(static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart));
  }
  if (!times.empty()) {
    std::sort(times.begin(), times.end());
    std::printf("ReadPublisherSignature best %.6f median %.6f value %08lX\n", times.front(), times[times.size() / 2],
                static_cast<unsigned long>(lResult));
  }
  std::printf("peak_working_set %llu before_working_set %llu\n", static_cast<unsigned long long>(PeakWorkingSet()),
              static_cast<unsigned long long>(before));
  return lResult == 0 ? 0 : 1;
}
