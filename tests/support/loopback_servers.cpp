#include "tests/support/loopback_servers.h"

#include "base/system_function.h"
#include "base/unique_resource.h"
#include "tests/support/child_process.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace torvane::test {
namespace {

// Wine's kernel32 maps paths both ways; the results live on the process heap.
using UnixFileNameFunction = char* CDECL(LPCWSTR);
using DosFileNameFunction = WCHAR* CDECL(LPCSTR);

constexpr const char* kPython = "/usr/bin/python3";
constexpr const wchar_t* kScriptFolder = L"loopback\\";
constexpr const wchar_t* kPortFile = L"port";
constexpr const wchar_t* kJournalFile = L"journal";
constexpr const wchar_t* kErrorFile = L"stderr";
constexpr const wchar_t* kMaxSeconds = L"900";  // as long as ctest lets a suite run
constexpr DWORD kPollMs = 10;
constexpr DWORD kStartLimitMs = 30000;
constexpr DWORD kStopLimitMs = 10000;

HMODULE Kernel32() { return ::GetModuleHandleW(L"kernel32.dll"); }

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
  if (units > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), units);
  return text;
}

// The Windows path under which this process sees the Unix path `unixPath`.
std::wstring DosPath(const char* unixPath) {
  auto* toDos = FindSystemFunction<DosFileNameFunction>(Kernel32(), "wine_get_dos_file_name");
  if (toDos == nullptr) return {};
  WCHAR* dos = toDos(unixPath);
  if (dos == nullptr) return {};
  std::wstring path = dos;
  ::HeapFree(::GetProcessHeap(), 0, dos);
  return path;
}

// The socket functions, looked up once in "ws2_32.dll" (loaded for the process's life), so
// that the test support needs no link library of its own.
struct Winsock {
  decltype(::WSAStartup)* startup = nullptr;
  decltype(::WSASocketW)* socket = nullptr;
  decltype(::bind)* bind = nullptr;
  decltype(::listen)* listen = nullptr;
  decltype(::getsockname)* getsockname = nullptr;
  decltype(::connect)* connect = nullptr;
  decltype(::accept)* accept = nullptr;
  decltype(::closesocket)* closesocket = nullptr;

  bool complete() const {
    return startup && socket && bind && listen && getsockname && connect && accept && closesocket;
  }
};

const Winsock& Sockets() {
  static const Winsock sockets = [] {
    Winsock found;
    const HMODULE ws2 = ::LoadLibraryW(L"ws2_32.dll");
    found.startup = FindSystemFunction<decltype(::WSAStartup)>(ws2, "WSAStartup");
    found.socket = FindSystemFunction<decltype(::WSASocketW)>(ws2, "WSASocketW");
    found.bind = FindSystemFunction<decltype(::bind)>(ws2, "bind");
    found.listen = FindSystemFunction<decltype(::listen)>(ws2, "listen");
    found.getsockname = FindSystemFunction<decltype(::getsockname)>(ws2, "getsockname");
    found.connect = FindSystemFunction<decltype(::connect)>(ws2, "connect");
    found.accept = FindSystemFunction<decltype(::accept)>(ws2, "accept");
    found.closesocket = FindSystemFunction<decltype(::closesocket)>(ws2, "closesocket");
    WSADATA data;
    if (!found.complete() || found.startup(MAKEWORD(2, 2), &data) != 0) return Winsock{};
    return found;
  }();
  return sockets;
}

// Not inheritable: a Windows child that a test starts must not keep a script alive.
SOCKET NewSocket() {
  return Sockets().socket(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}

}  // namespace

void LoopbackProcess::SocketTraits::close(SOCKET s) noexcept { Sockets().closesocket(s); }

namespace {

using unique_socket = LoopbackProcess::unique_socket;

// Two connected loopback TCP sockets: `handedOver` becomes the script's standard input (Wine
// gives a Unix program the socket itself), `held` stays here. When `held` closes, by Stop or by
// the end of this process, the script reads the end of its input and ends.
bool ConnectedPair(unique_socket& held, unique_socket& handedOver) {
  if (!Sockets().complete()) return false;
  const unique_socket listener(NewSocket());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.S_un.S_un_b = {127, 0, 0, 1};
  int length = sizeof(address);
  if (!listener || Sockets().bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      Sockets().listen(listener.get(), 1) != 0 ||
      Sockets().getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return false;
  }
  handedOver.reset(NewSocket());
  if (!handedOver || Sockets().connect(handedOver.get(), reinterpret_cast<sockaddr*>(&address), length) != 0) {
    return false;
  }
  held.reset(Sockets().accept(listener.get(), nullptr, nullptr));
  return held && ::SetHandleInformation(reinterpret_cast<HANDLE>(held.get()), HANDLE_FLAG_INHERIT, 0);
}

// Starts the Unix program `commandLine` names with `input` as its standard input and nothing as
// its standard output and error. Wine hands a Unix program the Unix side of its standard
// handles (a socket has one, a pipe has none), with no inheritance needed. It runs detached:
// CreateProcess hands back no process handle and its parent is init, so it cannot be waited
// for from here.
bool StartUnixProgram(const std::wstring& commandLine, SOCKET input) {
  StartOptions options;
  options.input = reinterpret_cast<HANDLE>(input);
  unique_process_information process;
  const DWORD error = StartProcess(commandLine, options, *process.put());
  if (error != 0) {
    ADD_FAILURE() << "could not start " << ::testing::PrintToString(commandLine) << ": error " << error;
    return false;
  }
  return true;
}

}  // namespace

std::wstring UnixPath(const std::wstring& windowsPath) {
  auto* toUnix = FindSystemFunction<UnixFileNameFunction>(Kernel32(), "wine_get_unix_file_name");
  if (toUnix == nullptr) return {};
  char* unixPath = toUnix(windowsPath.c_str());
  if (unixPath == nullptr) return {};
  std::wstring path = Widen(unixPath);
  ::HeapFree(::GetProcessHeap(), 0, unixPath);
  return path;
}

std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

LoopbackProcess::LoopbackProcess(std::wstring_view script, const std::vector<std::wstring>& arguments) {
  const std::wstring python = DosPath(kPython);
  const std::wstring scriptPath = UnixPath(SelfFolder() + kScriptFolder + std::wstring(script));
  if (python.empty() || scriptPath.empty()) {
    ADD_FAILURE() << "not running under Wine, or " << kPython << " has no Windows path";
    return;
  }
  unique_socket handedOver;
  if (!ConnectedPair(starter_, handedOver)) {
    ADD_FAILURE() << "no loopback socket pair";
    return;
  }

  std::wstring commandLine = Quote(python) + L" " + Quote(scriptPath);
  for (const std::wstring& argument : arguments) commandLine += L" " + Quote(argument);
  commandLine += L" --port-file " + Quote(UnixPath(state_ / kPortFile));
  commandLine += L" --journal " + Quote(UnixPath(state_ / kJournalFile));
  commandLine += L" --error-log " + Quote(UnixPath(state_ / kErrorFile));
  commandLine += L" --watch-stdin --max-seconds " + std::wstring(kMaxSeconds);
  if (!StartUnixProgram(commandLine, handedOver.get())) return;
  handedOver.reset();  // the script holds its own copy

  // The port file appears once the script listens; standard error filling first means it failed.
  for (DWORD waited = 0; waited < kStartLimitMs; waited += kPollMs) {
    const std::string port = ReadFileBytes(state_ / kPortFile);
    if (!port.empty()) {
      port_ = static_cast<WORD>(std::strtoul(port.c_str(), nullptr, 10));
      return;
    }
    if (!ReadFileBytes(state_ / kErrorFile).empty() && !FileExists(state_ / kPortFile)) break;
    ::Sleep(kPollMs);
  }
  ADD_FAILURE() << "loopback script " << ::testing::PrintToString(std::wstring(script))
                << " did not come up; its standard error: " << ReadFileBytes(state_ / kErrorFile);
  starter_.reset();  // should it still come up, it ends at once
}

LoopbackProcess::~LoopbackProcess() { Stop(); }

std::vector<std::string> LoopbackProcess::JournalLines() const { return SplitLines(ReadFileBytes(state_ / kJournalFile)); }

void LoopbackProcess::Stop() {
  if (port_ == 0) return;
  port_ = 0;
  starter_.reset();
  // The script removes its port file as its last act.
  for (DWORD waited = 0; waited < kStopLimitMs; waited += kPollMs) {
    if (!FileExists(state_ / kPortFile)) return;
    ::Sleep(kPollMs);
  }
  ADD_FAILURE() << "a loopback script did not end; its standard error: " << ReadFileBytes(state_ / kErrorFile);
}

BuildServer::BuildServer() : process_(L"build_server.py", {L"--root", UnixPath(root_.path())}) {}

std::wstring BuildServer::UrlOn(std::wstring_view host, std::wstring_view path) const {
  return L"http://" + std::wstring(host) + L":" + std::to_wstring(port()) + L"/" + std::wstring(path);
}

namespace {

std::vector<std::wstring> ProxyArguments(const ForwardProxyOptions& options) {
  std::vector<std::wstring> arguments;
  if (!options.user.empty()) arguments.insert(arguments.end(), {L"--user", options.user, L"--password", options.password});
  for (const std::wstring& entry : options.hostMaps) arguments.insert(arguments.end(), {L"--host-map", entry});
  return arguments;
}

}  // namespace

ForwardProxy::ForwardProxy(const ForwardProxyOptions& options) : process_(L"forward_proxy.py", ProxyArguments(options)) {}

}  // namespace torvane::test
