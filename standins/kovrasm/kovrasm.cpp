// Stand-in for the product's download library "kovrasm.dll": real HTTP GET through WinHTTP into
// a local file. Exports by name: DownloadFileEx and ZTAC3DownloadFileEx (the second one is left
// out of "kovrasm_noexport.dll", built from this source with KOVRASM_WITHOUT_ZTAC3).
// "kovrasm_aux.dll", built with KOVRASM_IMPORTS_KOVAUX, also imports "kovaux.dll" and so loads
// only where the system finds that library.
//
//   DWORD ZTAC3DownloadFileEx(url, localPath, DWORD reserved)   direct; `reserved` must be 0
//   DWORD DownloadFileEx(url, localPath, proxyServer, WORD proxyPort, proxyUser, proxyPassword)
//         through the proxy "proxyServer:proxyPort" when proxyServer is set and not empty
//         (port 0: the server alone, WinHTTP's default port), direct otherwise. A 407 from the
//         proxy is answered once with Basic credentials proxyUser/proxyPassword when proxyUser
//         is set and not empty.
//
// String form: every string argument is ANSI (CP_ACP) or UTF-16 as the installed client's
// version decides, exactly as the caller must decide it: the library calls ordinal 20
// (GetVersionNumeric) of "dastrel.dll" beside itself at every call, formats "%d%02d" from major
// and minor and reads it as a number; up to 500 means ANSI, above 500 UTF-16. A caller that
// passes the other form is caught by the URL check (a UTF-16 URL read as ANSI is "h").
//
// Transfer: redirects are followed; the answer must be 200, with or without Content-Length,
// chunked or not. The body is streamed in 1 MiB pieces into a temporary file "kovXXXX.tmp" in
// the target's folder, which replaces the target only when the whole body has arrived (and, when
// announced, its length matched). On every failure the temporary file is deleted and an
// existing target stays as it was.
//
// Statuses:
//   4000  stored
//   4001  bad arguments: a null or empty URL or path, a URL that does not begin with "http://"
//         or cannot be parsed, a path that is not absolute ("X:\..." or "\\..."), or
//         ZTAC3DownloadFileEx's `reserved` not 0. Strings of the wrong form end here.
//   4002  the version query failed: "dastrel.dll" beside the library missing, no ordinal 20, or
//         GetVersionNumeric returned 0
//   4003  no answer: name not resolved, connection refused, sending or receiving the headers
//         failed
//   4004  the final HTTP status was not 200 (404, a 407 that credentials did not cure, ...)
//   4005  the local file could not be created, written or put in place
//   4006  the body ended early: shorter than its Content-Length, or the connection broke
//   4007  no memory inside the stand-in
//
// Settings: "kovrasm.standin.ini" beside the DLL, read at every call; the transfer itself has
// nothing to configure. (A direct attempt that fails for real comes from a URL whose host name
// does not resolve, such as "tvbuild.invalid", which the test proxy maps to 127.0.0.1; under Wine
// that fails in a few milliseconds.)
//   [kovrasm]
//   pause_after=<file name>   after storing a file of this name (case-insensitive), and before
//   pause_event=<name>        journalling and returning, stop at the pause point <name>
//                             (standins/common/standin_pause.h): the file is in place and the
//                             caller has not yet seen the status
//
// Journal: "kovrasm.journal" beside the DLL, one UTF-8 line per call. Strings are written as the
// library read them in the chosen form, a null pointer as "(null)". `http` is the final HTTP
// status ("-" when none came), `bytes` the body bytes received, `error` the last Win32/WinHTTP
// error of a failure (0 otherwise):
//   ZTAC3DownloadFileEx form=wide url=<url> path=<path> reserved=0 status=4000 http=200 bytes=<n> error=0
//   DownloadFileEx form=ansi url=<url> path=<path> server=<s> port=<n> user=<u> password=<p> status=<n> http=<n> bytes=<n> error=<n>
// When the version query fails (4002) nothing can be read: "form=unknown", then `reserved` or
// `port`, and `status`.
#include "base/bounded_string.h"
#include "base/system_function.h"
#include "base/unique_resource.h"
#include "base/win.h"
#include "standins/common/standin_pause.h"
#include "standins/common/standin_runtime.h"

#include <winhttp.h>

#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

namespace {

using torvane::FindSystemFunction;
using torvane::unique_hfile;
using torvane::unique_hmodule;
using torvane::standin::JournalLine;
using torvane::standin::ThisFolder;

constexpr DWORD kStored = 4000;
constexpr DWORD kBadArguments = 4001;
constexpr DWORD kVersionQueryFailed = 4002;
constexpr DWORD kNoAnswer = 4003;
constexpr DWORD kHttpStatusNotOk = 4004;
constexpr DWORD kLocalFileFailed = 4005;
constexpr DWORD kBodyIncomplete = 4006;
constexpr DWORD kNoMemory = 4007;

constexpr const wchar_t* kJournal = L"kovrasm.journal";
constexpr const wchar_t* kVersionLibrary = L"dastrel.dll";
constexpr WORD kGetVersionNumericOrdinal = 20;
constexpr unsigned long kLastAnsiVersion = 500;  // up to this version the strings are ANSI
constexpr std::size_t kLongestString = 32767;    // a string argument is read no further
// Each read call costs much in Wine's WinHTTP: read alone, 256 MiB came about a quarter faster in
// 1 MiB blocks than in 64 KiB ones. The memory stays the same whatever the file's size.
constexpr DWORD kBodyBlockBytes = 1024 * 1024;
constexpr DWORD kHttpOk = 200;
constexpr DWORD kHttpProxyAuthenticationRequired = 407;
constexpr const wchar_t* kUserAgent = L"kovrasm-standin/1.0";
constexpr const wchar_t* kTemporaryPrefix = L"kov";

// The version record as "dastrel.dll" fills it; only major and minor are read.
struct VersionRecord {
  BYTE major;
  BYTE minor;
  BYTE reserved[2];
};
static_assert(sizeof(VersionRecord) == 4);
using GetVersionNumericFunction = BOOL WINAPI(VersionRecord*, DWORD, DWORD, DWORD*);

// WinHTTP session, connection and request handles.
struct internet_handle_traits {
  using type = HINTERNET;
  static type invalid() noexcept { return nullptr; }
  static void close(type handle) noexcept { ::WinHttpCloseHandle(handle); }
};
using unique_hinternet = torvane::unique_resource<internet_handle_traits>;

enum class StringForm { Ansi, Wide };

const char* FormName(StringForm form) { return form == StringForm::Ansi ? "ansi" : "wide"; }

// The form the caller must use, from the client version; nothing when the query fails.
std::optional<StringForm> QueryStringForm() {
  const unique_hmodule library(::LoadLibraryW((ThisFolder() + kVersionLibrary).c_str()));
  auto* getVersionNumeric =
      FindSystemFunction<GetVersionNumericFunction>(library.get(), MAKEINTRESOURCEA(kGetVersionNumericOrdinal));
  if (getVersionNumeric == nullptr) return std::nullopt;
  VersionRecord version{};
  DWORD error = 0;
  if (!getVersionNumeric(&version, 0, 0, &error)) return std::nullopt;

  WCHAR text[16] = {};
  if (StringCchPrintfW(text, 16, L"%d%02d", static_cast<int>(version.major), static_cast<int>(version.minor)) < 0) {
    return std::nullopt;
  }
  return std::wcstoul(text, nullptr, 10) <= kLastAnsiVersion ? StringForm::Ansi : StringForm::Wide;
}

// A string argument as read in `form`; nothing for a null pointer.
std::optional<std::wstring> ReadString(const void* argument, StringForm form) {
  if (argument == nullptr) return std::nullopt;
  if (form == StringForm::Wide) {
    const auto* wide = static_cast<const wchar_t*>(argument);
    return std::wstring(wide, wcsnlen(wide, kLongestString));
  }
  const auto* ansi = static_cast<const char*>(argument);
  const int bytes = static_cast<int>(strnlen(ansi, kLongestString));
  if (bytes == 0) return std::wstring();
  const int units = ::MultiByteToWideChar(CP_ACP, 0, ansi, bytes, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
  if (units > 0) ::MultiByteToWideChar(CP_ACP, 0, ansi, bytes, text.data(), units);
  return text;
}

const wchar_t* OrNull(const std::optional<std::wstring>& text) { return text ? text->c_str() : nullptr; }
bool IsSet(const std::optional<std::wstring>& text) { return text && !text->empty(); }

bool IsHttpUrl(const std::optional<std::wstring>& url) {
  return url && url->size() > 7 && ::CompareStringOrdinal(url->c_str(), 7, L"http://", 7, TRUE) == CSTR_EQUAL;
}

bool IsAbsolutePath(const std::optional<std::wstring>& path) {
  if (!path || path->size() < 3) return false;
  const std::wstring& p = *path;
  const bool driveRoot = ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z')) && p[1] == L':' && p[2] == L'\\';
  return driveRoot || (p[0] == L'\\' && p[1] == L'\\');
}

struct Proxy {
  std::wstring server;  // "name" or "name:port"
  std::optional<std::wstring> user;
  std::optional<std::wstring> password;
};

struct Outcome {
  DWORD status = kStored;
  DWORD http = 0;  // 0: no answer came
  unsigned long long bytes = 0;
  DWORD error = 0;
};

Outcome Failure(DWORD status, DWORD error, const Outcome& sofar = {}) {
  Outcome outcome = sofar;
  outcome.status = status;
  outcome.error = error;
  return outcome;
}

// The temporary file beside the target: deleted on every path unless it was put in place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::wstring& target) {
    const std::wstring folder = target.substr(0, target.find_last_of(L'\\') + 1);
    std::vector<WCHAR> name(folder.size() + MAX_PATH, L'\0');
    if (::GetTempFileNameW(folder.c_str(), kTemporaryPrefix, 0, name.data()) == 0) {
      error_ = ::GetLastError();
      return;
    }
    path_ = name.data();
    file_.reset(::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) error_ = ::GetLastError();
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    file_.reset();
    if (!path_.empty() && !placed_) ::DeleteFileW(path_.c_str());
  }

  bool is_open() const { return file_.is_valid(); }
  DWORD error() const { return error_; }

  bool Write(const BYTE* bytes, DWORD count) {
    DWORD written = 0;
    if (::WriteFile(file_.get(), bytes, count, &written, nullptr) && written == count) return true;
    error_ = ::GetLastError();
    return false;
  }

  // Closes the file and moves it over `target`.
  bool PutInPlace(const std::wstring& target) {
    file_.reset();
    if (!::MoveFileExW(path_.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      error_ = ::GetLastError();
      return false;
    }
    placed_ = true;
    return true;
  }

 private:
  std::wstring path_;
  unique_hfile file_;
  DWORD error_ = 0;
  bool placed_ = false;
};

DWORD QueryNumber(HINTERNET request, DWORD query) {
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (!::WinHttpQueryHeaders(request, query | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX, &value, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return 0;
  }
  return value;
}

// The announced Content-Length; nothing when the answer has none.
std::optional<unsigned long long> QueryContentLength(HINTERNET request) {
  WCHAR text[32] = {};
  DWORD size = sizeof(text);
  if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  wchar_t* end = nullptr;
  const unsigned long long length = std::wcstoull(text, &end, 10);
  if (end == text) return std::nullopt;
  return length;
}

// GETs `url` into `target`, directly or through `proxy`.
Outcome Download(const std::wstring& url, const std::wstring& target, const std::optional<Proxy>& proxy) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(url.c_str(), 0, 0, &parts) || parts.nScheme != INTERNET_SCHEME_HTTP) {
    return Failure(kBadArguments, ::GetLastError());
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
  object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (object.empty()) object = L"/";

  const unique_hinternet session(
      proxy ? ::WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy->server.c_str(), WINHTTP_NO_PROXY_BYPASS, 0)
            : ::WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return Failure(kNoAnswer, ::GetLastError());
  const unique_hinternet connection(::WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return Failure(kNoAnswer, ::GetLastError());
  const unique_hinternet request(::WinHttpOpenRequest(connection.get(), L"GET", object.c_str(), nullptr,
                                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
  if (!request) return Failure(kNoAnswer, ::GetLastError());

  Outcome outcome;
  bool credentialsGiven = false;
  for (;;) {
    if (!::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !::WinHttpReceiveResponse(request.get(), nullptr)) {
      return Failure(kNoAnswer, ::GetLastError(), outcome);
    }
    outcome.http = QueryNumber(request.get(), WINHTTP_QUERY_STATUS_CODE);
    if (outcome.http != kHttpProxyAuthenticationRequired || credentialsGiven || !proxy || !IsSet(proxy->user)) break;
    // Answered once; a second 407 means the credentials are wrong.
    if (!::WinHttpSetCredentials(request.get(), WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC,
                                 proxy->user->c_str(), OrNull(proxy->password), nullptr)) {
      return Failure(kNoAnswer, ::GetLastError(), outcome);
    }
    credentialsGiven = true;
  }
  if (outcome.http != kHttpOk) return Failure(kHttpStatusNotOk, 0, outcome);

  const std::optional<unsigned long long> announced = QueryContentLength(request.get());
  TemporaryFile temporary(target);
  if (!temporary.is_open()) return Failure(kLocalFileFailed, temporary.error(), outcome);

  std::vector<BYTE> block(kBodyBlockBytes);
  for (;;) {
    DWORD received = 0;
    if (!::WinHttpReadData(request.get(), block.data(), kBodyBlockBytes, &received)) {
      return Failure(kBodyIncomplete, ::GetLastError(), outcome);
    }
    if (received == 0) break;
    if (!temporary.Write(block.data(), received)) return Failure(kLocalFileFailed, temporary.error(), outcome);
    outcome.bytes += received;
  }
  if (announced && outcome.bytes != *announced) return Failure(kBodyIncomplete, 0, outcome);
  if (!temporary.PutInPlace(target)) return Failure(kLocalFileFailed, temporary.error(), outcome);
  return outcome;
}

// Checks the URL and the path as read, then downloads.
Outcome CheckAndDownload(const std::optional<std::wstring>& url, const std::optional<std::wstring>& path,
                         const std::optional<Proxy>& proxy) {
  if (!IsHttpUrl(url) || !IsAbsolutePath(path)) return Failure(kBadArguments, 0);
  return Download(*url, *path, proxy);
}

void AddOutcome(JournalLine& line, const Outcome& outcome) {
  line.AddNumber("status", outcome.status);
  if (outcome.http == 0) {
    line.Add("http", "-");
  } else {
    line.AddNumber("http", outcome.http);
  }
  line.AddNumber("bytes", outcome.bytes).AddNumber("error", outcome.error);
}

#ifdef KOVRASM_IMPORTS_KOVAUX
extern "C" __declspec(dllimport) int WINAPI KovauxPresent();
// Bound when the library is loaded: without "kovaux.dll" the load fails.
[[maybe_unused]] const int kKovauxPresent = KovauxPresent();
#endif

// Stops at the configured pause point once the file named there has been stored.
void PauseAfterStoring(const Outcome& outcome, const std::optional<std::wstring>& path) {
  if (outcome.status != kStored || !path) return;
  const torvane::standin::Settings settings(L"kovrasm.standin.ini", L"kovrasm");
  const std::wstring name = settings.Text(L"pause_after");
  const std::size_t slash = path->find_last_of(L"\\/");
  const std::wstring stored = slash == std::wstring::npos ? *path : path->substr(slash + 1);
  if (!name.empty() && _wcsicmp(name.c_str(), stored.c_str()) == 0) {
    torvane::standin::PauseAt(settings.Text(L"pause_event"));
  }
}

// Unused in the variant without ZTAC3DownloadFileEx.
[[maybe_unused]] DWORD DirectDownload(const void* url, const void* localPath, DWORD reserved) {
  JournalLine line("ZTAC3DownloadFileEx");
  const std::optional<StringForm> form = QueryStringForm();
  if (!form) {
    line.Add("form", "unknown").AddNumber("reserved", reserved).AddNumber("status", kVersionQueryFailed).AppendTo(kJournal);
    return kVersionQueryFailed;
  }
  const std::optional<std::wstring> urlText = ReadString(url, *form);
  const std::optional<std::wstring> pathText = ReadString(localPath, *form);
  line.Add("form", FormName(*form)).Add("url", OrNull(urlText)).Add("path", OrNull(pathText));
  line.AddNumber("reserved", reserved);
  const Outcome outcome = reserved != 0 ? Failure(kBadArguments, 0) : CheckAndDownload(urlText, pathText, std::nullopt);
  PauseAfterStoring(outcome, pathText);
  AddOutcome(line, outcome);
  line.AppendTo(kJournal);
  return outcome.status;
}

DWORD ProxyDownload(const void* url, const void* localPath, const void* proxyServer, WORD proxyPort,
                    const void* proxyUser, const void* proxyPassword) {
  JournalLine line("DownloadFileEx");
  const std::optional<StringForm> form = QueryStringForm();
  if (!form) {
    line.Add("form", "unknown").AddNumber("port", proxyPort).AddNumber("status", kVersionQueryFailed).AppendTo(kJournal);
    return kVersionQueryFailed;
  }
  const std::optional<std::wstring> urlText = ReadString(url, *form);
  const std::optional<std::wstring> pathText = ReadString(localPath, *form);
  const std::optional<std::wstring> server = ReadString(proxyServer, *form);
  const std::optional<std::wstring> user = ReadString(proxyUser, *form);
  const std::optional<std::wstring> password = ReadString(proxyPassword, *form);
  line.Add("form", FormName(*form)).Add("url", OrNull(urlText)).Add("path", OrNull(pathText));
  line.Add("server", OrNull(server)).AddNumber("port", proxyPort).Add("user", OrNull(user));
  line.Add("password", OrNull(password));

  std::optional<Proxy> proxy;
  if (IsSet(server)) proxy = Proxy{proxyPort == 0 ? *server : *server + L":" + std::to_wstring(proxyPort), user, password};
  const Outcome outcome = CheckAndDownload(urlText, pathText, proxy);
  PauseAfterStoring(outcome, pathText);
  AddOutcome(line, outcome);
  line.AppendTo(kJournal);
  return outcome.status;
}

}  // namespace

// The exports: a failure inside the stand-in itself (no memory) answers 4007.
extern "C" __declspec(dllexport) DWORD WINAPI DownloadFileEx(const void* pUrl, const void* pLocalPath,
                                                             const void* pProxyServer, WORD wProxyPort,
                                                             const void* pProxyUser, const void* pProxyPassword) {
  try {
    return ProxyDownload(pUrl, pLocalPath, pProxyServer, wProxyPort, pProxyUser, pProxyPassword);
  } catch (...) {
    return kNoMemory;
  }
}

#ifndef KOVRASM_WITHOUT_ZTAC3
extern "C" __declspec(dllexport) DWORD WINAPI ZTAC3DownloadFileEx(const void* pUrl, const void* pLocalPath,
                                                                  DWORD dwReserved) {
  try {
    return DirectDownload(pUrl, pLocalPath, dwReserved);
  } catch (...) {
    return kNoMemory;
  }
}
#endif
