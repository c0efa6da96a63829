// The log of one operation: binds the operation's own name to the library's fixed log file,
// mask and module name, so a call site reads `log.info(L"start.")`.
#pragma once

#include "base/bounded_string.h"
#include "base/log.h"

#include <cstddef>

namespace torvane {

class OperationLog {
 public:
  explicit constexpr OperationLog(LPCWSTR function) noexcept : function_(function) {}

  void info(LPCWSTR message) const { WriteLog(LogFilePath, LogInfo, LogLevelMask, LogModuleName, function_, message); }
  void error(LPCWSTR message) const { WriteLog(LogFilePath, LogError, LogLevelMask, LogModuleName, function_, message); }

  // Formats with StringCchPrintfW into a message buffer of `Capacity` units, the size that the
  // operation uses, and logs the (possibly truncated) text.
  template <std::size_t Capacity, typename... Args>
  void infof(LPCWSTR format, Args... args) const {
    WCHAR message[Capacity];
    StringCchPrintfW(message, Capacity, format, args...);
    info(message);
  }
  template <std::size_t Capacity, typename... Args>
  void errorf(LPCWSTR format, Args... args) const {
    WCHAR message[Capacity];
    StringCchPrintfW(message, Capacity, format, args...);
    error(message);
  }

 private:
  LPCWSTR function_;
};

}  // namespace torvane
