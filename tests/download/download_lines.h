// The trace lines of the download, piece by piece in the order they are written, for tests to
// put together the exact log of a run. The texts are repeated here on purpose, not shared with
// the library: a typo there fails a test.
#pragma once

#include "base/win.h"
#include "tests/support/log_reader.h"

#include <string>
#include <vector>

namespace torvane::test {

using Lines = std::vector<LogEntry>;

// The lines of `first`, then those of `second`.
inline Lines operator+(Lines first, const Lines& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

namespace download_lines {

// The child role that runs one INET_DownloadFile2(<url>, <local path>) from a product folder
// (download_scenario_test.cpp). It exits with 0 when the file was stored, else with the code as
// the call left it, which starts as kUntouched.
inline constexpr const wchar_t* kInetDownloadRole = L"inet-download";
inline constexpr DWORD kUntouched = 999;

constexpr const wchar_t* kPack = L"DownloadTARNSPServicePack";
constexpr const wchar_t* kInet = L"INET_DownloadFile2";
constexpr const wchar_t* kInetChecks = L"INET_DownloadFile";
constexpr const wchar_t* kModulePath = L"GetModulePath";

// ---------------------------------------------------------------------------------------------
// The lines of one INET_DownloadFile2 call, piece by piece in the order they are written.

// Up to the module folder. The reader splits a line at the first space after the module field,
// so the version line, whose function field is "INET_DownloadFile2 Client Version:", arrives as
// function "INET_DownloadFile2" and message "Client Version: <version>".
inline Lines Begin(const std::wstring& version) {
  return {{kInet, L"start."}, {kInet, L"Client Version: " + version}, {kModulePath, L"Entry"}, {kModulePath, L"Exit"}};
}
inline Lines Direct(const std::wstring& url, const std::wstring& path) {
  return {{kInet, L"calling pfnZTAC3DownloadFileEx(" + url + L", " + path + L") WITHOUT using proxy settings."}};
}
inline Lines Unload() { return {{kInet, L"calling FreeLibrary."}, {kInet, L"FreeLibrary suucessful."}}; }
inline Lines DirectStored() { return Lines{{kInet, L"pfnZTAC3DownloadFileEx successful."}} + Unload(); }
inline Lines DirectFailed() {
  return {{kInet, L"pfnZTAC3DownloadFileEx failed."},
          {kInet, L"Now trying to download with Proxy Settings."},
          {kInet, L"calling ReadProxySettings."}};
}
inline Lines ProxyRead(const std::wstring& server) {
  return {{kInet, L"ReadProxySettings successful."}, {kInet, L"The Proxy Server Name is (" + server + L")."}};
}
inline Lines WithProxy() { return {{kInet, L"calling pfnDownloadFileEx with Proxy Settings."}}; }
inline Lines WithoutProxy() { return {{kInet, L"calling pfnDownloadFileEx without Proxy Settings."}}; }
inline Lines SecondFailed(int status) {
  return {{kInet, L"pfnDownloadFileEx failed - errorcode(" + std::to_wstring(status) + L")."}};
}
inline Lines End() { return Unload() + Lines{{kInet, L"end."}}; }
inline Lines NotConvertible() {
  return {{kInet, L"An argument has no exact form in the ANSI code page; the download library is not called."}};
}

// The lines of DownloadTARNSPServicePack around its attempts.
inline Lines PackStart() { return {{kPack, L"start."}, {kPack, L"calling INET_DownloadFile2 1."}}; }
inline Lines PackFirstFailed() { return {{kPack, L"INET_DownloadFile2 1 failed."}}; }
inline Lines PackSecond() { return {{kPack, L"calling INET_DownloadFile2 2."}}; }
inline Lines PackSecondFailed() { return {{kPack, L"INET_DownloadFile2 2 failed."}}; }
inline Lines PackEnd() { return {{kPack, L"end."}}; }

// Statuses of the download library's stand-in (standins/kovrasm).
constexpr int kStored = 4000;
constexpr int kNoAnswer = 4003;
constexpr int kHttpNotOk = 4004;
// The status the library gives an attempt whose texts have no exact ANSI form (MAXDWORD as %d).
constexpr int kNotConvertible = -1;

}  // namespace download_lines
}  // namespace torvane::test
