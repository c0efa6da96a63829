// measured_run.exe: runs one program (for example `tvupgrade download <local-path> <url>` or
// `tvupgrade install <first-url> <second-url>`) and reports its wall time (from the process's
// creation to its end) and its peak working set.
//
//   measured_run.exe <program> [arguments...]
//
// Prints "seconds <s>", "exit_code <n>" and "peak_working_set <bytes>", one per line. Wine
// reports a process's counters only while it runs, so the peak (a high-water mark) is sampled
// every few milliseconds until the process ends and the last sample is kept.
#include "base/win.h"

#include <psapi.h>

#include <cstdio>
#include <string>

namespace {

constexpr DWORD kSampleMs = 2;

// Arguments of benchmarks are paths and URLs without quotes or trailing backslashes.
std::wstring Quote(const wchar_t* text) { return L"\"" + std::wstring(text) + L"\""; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fputs("usage: measured_run.exe <program> [arguments...]\n", stderr);
    return 2;
  }
  std::wstring commandLine = Quote(argv[1]);
  for (int i = 2; i < argc; ++i) commandLine += L" " + Quote(argv[i]);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  LARGE_INTEGER frequency{}, start{}, end{};
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&start);
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "cannot start the program: error %lu\n", ::GetLastError());
    return 1;
  }
  SIZE_T peak = 0;
  while (::WaitForSingleObject(process.hProcess, kSampleMs) == WAIT_TIMEOUT) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (::GetProcessMemoryInfo(process.hProcess, &counters, sizeof(counters)) && counters.PeakWorkingSetSize > peak) {
      peak = counters.PeakWorkingSetSize;
    }
  }
  ::QueryPerformanceCounter(&end);
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (::GetProcessMemoryInfo(process.hProcess, &counters, sizeof(counters)) && counters.PeakWorkingSetSize > peak) {
    peak = counters.PeakWorkingSetSize;
  }
  DWORD exitCode = 0;
  ::GetExitCodeProcess(process.hProcess, &exitCode);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);

  std::printf("seconds %.6f\n", static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart));
  std::printf("exit_code %lu\n", exitCode);
  std::printf("peak_working_set %llu\n", static_cast<unsigned long long>(peak));
  return 0;
}
