// HTTP servers on 127.0.0.1 for tests: the build server and the forward proxy of
// standins/loopback, started from the test program under Wine as real Unix processes
// (/usr/bin/python3 with the scripts in <bin>\loopback\).
//
// Each server ends when its owner stops it (the destructor), when the test program's process is
// gone (a crashed test leaves nothing running), and after 900 seconds in any case. Start-up and
// stop take a few tenths of a second each: start them once per suite where the cases allow it
// and tell cases apart by the journal lines they added (JournalLines().size() before a case).
#pragma once

#include "base/unique_resource.h"
#include "base/win.h"
#include "tests/support/temp_folder.h"

#include <winsock2.h>

#include <string>
#include <string_view>
#include <vector>

namespace torvane::test {

// A host name that this machine cannot resolve; the forward proxy maps it to 127.0.0.1 by
// default, so a URL with it fails directly and works through the proxy.
inline constexpr const wchar_t* kUnresolvableHost = L"tvbuild.invalid";

// The name under which WinHTTP must be given the proxy: Wine sends the request line in origin
// form when the proxy's name is the same text as the server's (both "127.0.0.1"), and a forward
// proxy cannot route that. URLs name the server "127.0.0.1" (or kUnresolvableHost).
inline constexpr const wchar_t* kProxyHostName = L"localhost";

// One of the scripts, running. Its state folder holds the port file, the journal and the
// script's standard error. The script's standard input is a socket whose other end this object
// holds: the script ends when that end closes, on Stop or when the test program ends.
class LoopbackProcess {
 public:
  struct SocketTraits {
    using type = SOCKET;
    static type invalid() noexcept { return INVALID_SOCKET; }
    static void close(type s) noexcept;
  };
  using unique_socket = unique_resource<SocketTraits>;

  // Starts `script` (a file name in <bin>\loopback\) with `arguments`, which name files by
  // their Unix paths (see UnixPath); fails the current test when it does not come up.
  LoopbackProcess(std::wstring_view script, const std::vector<std::wstring>& arguments);
  LoopbackProcess(const LoopbackProcess&) = delete;
  LoopbackProcess& operator=(const LoopbackProcess&) = delete;
  ~LoopbackProcess();

  // Nonzero while the script listens.
  WORD port() const { return port_; }
  // The folder of the port file ("port"), the journal ("journal") and standard error ("stderr").
  const std::wstring& StateFolder() const { return state_.path(); }
  // The journal's lines so far, without line ends.
  std::vector<std::string> JournalLines() const;
  // Asks the script to end and waits (bounded) until it has; the journal stays readable.
  void Stop();

 private:
  TempFolder state_;
  unique_socket starter_;
  WORD port_ = 0;
};

// The build server: serves the files of root() by GET, plain, or under "/chunked/",
// "/nolength/", "/short/" (half of the announced body) and "/redirect/" (302 to the rest).
// Journal lines: "GET /path 200".
class BuildServer {
 public:
  BuildServer();

  // Where the served files go: a folder under C:\ that the test fills.
  const TempFolder& root() const { return root_; }
  WORD port() const { return process_.port(); }
  bool running() const { return port() != 0; }
  // "http://127.0.0.1:<port>/" and that base with `path` (no leading slash) appended.
  std::wstring BaseUrl() const { return UrlOn(L"127.0.0.1", L""); }
  std::wstring Url(std::wstring_view path) const { return UrlOn(L"127.0.0.1", path); }
  // The same with another host name in the URL (e.g. kUnresolvableHost).
  std::wstring UrlOn(std::wstring_view host, std::wstring_view path) const;
  std::vector<std::string> JournalLines() const { return process_.JournalLines(); }
  void Stop() { process_.Stop(); }
  const std::wstring& StateFolder() const { return process_.StateFolder(); }

 private:
  TempFolder root_;
  LoopbackProcess process_;
};

struct ForwardProxyOptions {
  // Basic credentials the proxy demands; an empty user demands none.
  std::wstring user = L"tvuser";
  std::wstring password = L"tvpass";
  // "FROM=TO" entries: host or host:port to address or address:port.
  std::vector<std::wstring> hostMaps = {std::wstring(kUnresolvableHost) + L"=127.0.0.1"};
};

// The forward proxy: GET in absolute form, Basic authentication, host map. Journal lines:
// "GET http://host:port/path auth=ok|missing|wrong|none status=200".
class ForwardProxy {
 public:
  explicit ForwardProxy(const ForwardProxyOptions& options = {});

  WORD port() const { return process_.port(); }
  bool running() const { return port() != 0; }
  std::vector<std::string> JournalLines() const { return process_.JournalLines(); }
  void Stop() { process_.Stop(); }
  const std::wstring& StateFolder() const { return process_.StateFolder(); }

 private:
  LoopbackProcess process_;
};

// The Unix path of a Windows path (Wine's own mapping); empty when there is none.
std::wstring UnixPath(const std::wstring& windowsPath);

// Splits bytes into lines at LF, dropping a CR before it; a last line without LF counts too.
std::vector<std::string> SplitLines(const std::string& bytes);

}  // namespace torvane::test
