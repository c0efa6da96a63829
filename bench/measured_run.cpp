// measured_run.exe: runs one program (for example `tvupgrade download <local-path> <url>` or
// `tvupgrade install <first-url> <second-url>`) and reports its wall time (from the process's
// creation to its end) and its peak working set.
//
//   measured_run.exe [--log <log file>] <program> [arguments...]
//
// Prints "seconds <s>", "exit_code <n>" and "peak_working_set <bytes>", one per line. Wine
// reports a process's counters only while it runs, so the peak (a high-water mark) is sampled
// every few milliseconds until the process ends and the last sample is kept.
// With --log, the trace log (UTF-16LE, CR LF lines) is read at every sample too, and each line
// that appeared is printed as "mark <seconds since the start> <function> <message>": the time at
// which it was seen, to a few milliseconds, where the log's own time has whole seconds.
#include "base/win.h"

#include <psapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr DWORD kSampleMs = 2;

// Arguments of benchmarks are paths and URLs without quotes or trailing backslashes.
std::wstring Quote(const wchar_t* text) { return L"\"" + std::wstring(text) + L"\""; }

// Follows a log file that other processes append to, and hands out each whole line once.
class LogFollower {
 public:
  explicit LogFollower(const wchar_t* path) : path_(path != nullptr ? path : L"") {}

  template <typename Line>
  void Poll(Line onLine) {
    if (path_.empty()) return;
    HANDLE file = ::CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset_);
    ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
    char block[65536];
    DWORD read = 0;
    while (::ReadFile(file, block, sizeof(block), &read, nullptr) && read != 0) {
      pending_.append(block, read);
      offset_ += read;
    }
    ::CloseHandle(file);
    for (;;) {
      std::size_t end = std::wstring::npos;
      for (std::size_t i = 0; i + 3 < pending_.size(); i += 2) {
        if (pending_[i] == '\r' && pending_[i + 1] == 0 && pending_[i + 2] == '\n' && pending_[i + 3] == 0) {
          end = i;
          break;
        }
      }
      if (end == std::wstring::npos) return;
      onLine(std::wstring(reinterpret_cast<const wchar_t*>(pending_.data()), end / 2));
      pending_.erase(0, end + 4);
    }
  }

 private:
  std::wstring path_;
  std::string pending_;
  unsigned long long offset_ = 0;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const wchar_t* logPath = nullptr;
  int first = 1;
  if (argc > 2 && std::wstring(argv[1]) == L"--log") {
    logPath = argv[2];
    first = 3;
  }
  if (argc <= first) {
    std::fputs("usage: measured_run.exe [--log <log file>] <program> [arguments...]\n", stderr);
    return 2;
  }
  std::wstring commandLine = Quote(argv[first]);
  for (int i = first + 1; i < argc; ++i) commandLine += L" " + Quote(argv[i]);
  LogFollower log(logPath);
  std::vector<std::pair<double, std::wstring>> marks;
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
  const auto elapsed = [&] {
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
  };
  const auto mark = [&](const std::wstring& line) {
    // "HH:MM:SS:XXXXXXXX  torvane.exe <function> <message>": the part after the module name.
    const std::size_t module = line.find(L"  ");
    const std::size_t rest = module == std::wstring::npos ? std::wstring::npos : line.find(L' ', module + 2);
    marks.emplace_back(elapsed(), rest == std::wstring::npos ? line : line.substr(rest + 1));
  };
  SIZE_T peak = 0;
  while (::WaitForSingleObject(process.hProcess, kSampleMs) == WAIT_TIMEOUT) {
    log.Poll(mark);
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (::GetProcessMemoryInfo(process.hProcess, &counters, sizeof(counters)) && counters.PeakWorkingSetSize > peak) {
      peak = counters.PeakWorkingSetSize;
    }
  }
  ::QueryPerformanceCounter(&end);
  log.Poll(mark);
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
  for (const auto& [seconds, line] : marks) std::printf("mark %.6f %ls\n", seconds, line.c_str());
  return 0;
}
