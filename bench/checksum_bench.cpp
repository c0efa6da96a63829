// Times the file checksums of the library on one file and reports the process's peak memory.
//
//   checksum_bench.exe <file> [repeats]
//
// Each operation runs `repeats` times (3 by default); every run is timed with the performance
// counter around the call alone, so process start-up does not count. Output, one line each:
//   bytes <size of the file>
//   <operation> best <seconds> median <seconds> value <checksum in hexadecimal>
//   peak_working_set <bytes> peak_pagefile <bytes> before_working_set <bytes> before_pagefile <bytes>
// (the process's peaks at the end, and before the first operation ran).
// The exit code is 0 when every run succeeded and agreed with the first, else 1.
#include "checksum/crc32.h"
#include "checksum/file_consistency.h"
#include "checksum/md5.h"

#include "base/unique_resource.h"

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Hex(const BYTE* bytes, std::size_t length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t index = 0; index < length; ++index) {
    text += kDigits[bytes[index] >> 4];
    text += kDigits[bytes[index] & 0x0F];
  }
  return text;
}

double Seconds(LONGLONG ticks) {
  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  return static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

PROCESS_MEMORY_COUNTERS MemoryCounters() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
  return counters;
}

// The descriptor's record of the file, filled before anything is timed.
ServicePackInfo g_info{};

bool DescribeFile(const std::wstring& path, unsigned long long size) {
  BYTE digest[16];
  if (size > MAXDWORD || !CalculateCheckSum(path.c_str(), &g_info.dwCrc32) || !GetFileMD5W(path.c_str(), digest)) {
    return false;
  }
  g_info.dwFileLength = static_cast<DWORD>(size);
  const std::string hex = Hex(digest, 16);
  std::copy(hex.begin(), hex.end(), g_info.szMd5);
  return true;
}

struct Operation {
  const char* name;
  // Runs the operation once; false on failure, else `value` holds the checksum as text.
  bool (*run)(const std::wstring& path, std::string& value);
};

const Operation kOperations[] = {
    {"CalculateCheckSum",
     [](const std::wstring& path, std::string& value) {
       DWORD crc = 0;
       if (!CalculateCheckSum(path.c_str(), &crc)) return false;
       char text[16];
       std::snprintf(text, sizeof(text), "%08lx", static_cast<unsigned long>(crc));
       value = text;
       return true;
     }},
    {"CalculateFileMD5W",
     [](const std::wstring& path, std::string& value) {
       CMd5 md5;
       BYTE digest[16];
       if (!md5.CalculateFileMD5W(path.c_str(), digest)) return false;
       value = Hex(digest, 16);
       return true;
     }},
    {"CalculateMD5",
     [](const std::wstring& path, std::string& value) {
       // The handle is opened as the file consistency check opens it; opening is part of the run.
       const torvane::unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
       CMd5 md5;
       BYTE digest[16];
       if (!file || !md5.CalculateMD5(file.get(), digest)) return false;
       value = Hex(digest, 16);
       return true;
     }},
    {"CheckFileConsistency",
     [](const std::wstring& path, std::string& value) {
       // Length, CRC-32 and MD5 against the record, as the installer verifies a download.
       DWORD code = 0;
       if (!CheckFileConsistency(path.c_str(), &g_info, &code)) return false;
       value = "consistent";
       return true;
     }},
    {"CryptCalculateFileMD5W",
     [](const std::wstring& path, std::string& value) {
       CMd5 md5;
       BYTE digest[16];
       if (!md5.CryptCalculateFileMD5W(path.c_str(), digest)) return false;
       value = Hex(digest, 16);
       return true;
     }},
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: checksum_bench.exe <file> [repeats]\n");
    return 2;
  }
  const std::wstring path = argv[1];
  const int repeats = argc > 2 ? std::max(1, _wtoi(argv[2])) : 3;

  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes)) {
    std::fprintf(stderr, "cannot find the file: error %lu\n", ::GetLastError());
    return 2;
  }
  const unsigned long long size =
      (static_cast<unsigned long long>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
  std::printf("bytes %llu\n", size);
  if (!DescribeFile(path, size)) {
    std::fprintf(stderr, "cannot describe the file (4 GiB or more, or unreadable)\n");
    return 2;
  }

  const PROCESS_MEMORY_COUNTERS before = MemoryCounters();
  bool ok = true;
  for (const Operation& operation : kOperations) {
    std::vector<double> times;
    std::string first;
    for (int run = 0; run < repeats; ++run) {
      std::string value;
      LARGE_INTEGER start;
      LARGE_INTEGER end;
      ::QueryPerformanceCounter(&start);
      const bool succeeded = operation.run(path, value);
      ::QueryPerformanceCounter(&end);
      if (!succeeded || (run > 0 && value != first)) {
        std::fprintf(stderr, "%s failed or disagreed on run %d\n", operation.name, run + 1);
        ok = false;
        break;
      }
      if (run == 0) first = value;
      times.push_back(Seconds(end.QuadPart - start.QuadPart));
    }
    if (times.empty()) continue;
    std::sort(times.begin(), times.end());
    std::printf("%s best %.6f median %.6f value %s\n", operation.name, times.front(), times[times.size() / 2],
                first.c_str());
    std::fflush(stdout);
  }

  const PROCESS_MEMORY_COUNTERS after = MemoryCounters();
  std::printf("peak_working_set %llu peak_pagefile %llu before_working_set %llu before_pagefile %llu\n",
              static_cast<unsigned long long>(after.PeakWorkingSetSize),
              static_cast<unsigned long long>(after.PeakPagefileUsage),
              static_cast<unsigned long long>(before.PeakWorkingSetSize),
              static_cast<unsigned long long>(before.PeakPagefileUsage));
  return ok ? 0 : 1;
}
