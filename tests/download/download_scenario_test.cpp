// Downloads run for real: tvupgrade.exe (or this program in a child role, where the code of one
// INET_DownloadFile2 call must be seen) in a folder beside the product libraries' stand-ins,
// fetching over real HTTP from the loopback build server, directly and through the loopback
// forward proxy. Each case is judged by the exit code, the trace log line by line, the
// stand-ins' journals, the proxy's journal and the file that arrived.
#include "tests/download/download_lines.h"
#include "tests/download/product_folder.h"
#include "tests/support/refusing_port.h"
#include "tests/support/child_process.h"
#include "tests/support/log_reader.h"
#include "tests/support/loopback_servers.h"
#include "tests/support/temp_folder.h"
#include "tests/support/program_run.h"
#include "upgrade/download.h"
#include "upgrade/upgrade_errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace torvane::test::download_lines;
using torvane::test::Lines;
using torvane::test::DownloadLibrary;
using torvane::test::ProductFolder;
using torvane::test::TempFolder;
using torvane::test::Utf8;

// Child role: one INET_DownloadFile2(url, local path) from the product folder. Exit code 0 when
// it stored the file, otherwise the code as the call left it.
int InetDownload(const std::vector<std::wstring>& args) {
  // Any other argument count returns 2 without making the call.
  if (args.size() != 2) return 2;
  // The code is preset to kUntouched, so scenarios that expect kUntouched prove that the call
  // never wrote the code.
  DWORD code = kUntouched;
  // On success the exit code is 0 whatever code holds; on failure the DWORD code becomes the
  // process exit code.
  return INET_DownloadFile2(args[0].c_str(), args[1].c_str(), &code) ? 0 : static_cast<int>(code);
}
// This registers InetDownload under the role name shared with download_lines.h, which is how
// product.RunChild(kInetDownloadRole, …) reaches it.
const torvane::test::ChildRole kInetDownload(kInetDownloadRole, &InetDownload);

// ---------------------------------------------------------------------------------------------
// The loopback servers, started once for all cases.

constexpr const wchar_t* kServedName = L"sp.bin";
// These are the credentials the forward proxy is built with. Flag1 writes them into the settings,
// and SecondCallWith expects them in the library's journal.
constexpr const wchar_t* kProxyUser = L"tvuser";
constexpr const wchar_t* kProxyPassword = L"tvpass";

// The same count and seed always give the same bytes; the suite uses seed 7 for the served file.
std::string RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// File name of this test program.
std::wstring SelfName() {
  // When the path has no backslash, npos + 1 wraps to 0 and the whole path is returned.
  const std::wstring self = torvane::test::SelfPath();
  return self.substr(self.find_last_of(L'\\') + 1);
}

// What a case needs to know of the run it describes.
struct Context {
  std::wstring good;          // a file the server has
  std::wstring missing;       // a file it answers 404 for
  std::wstring otherMissing;  // another one
  std::wstring proxyOnly;     // the good file at a port that refuses; the proxy maps it to the server
  std::wstring target;        // the local path
  std::wstring program;       // file name of the program that calls the library
  // The forward proxy's port. Flag1 writes it into the settings, and SecondCallWith expects it in
  // the journal.
  WORD proxyPort = 0;
};

enum class Entry {
  Tool,  // tvupgrade download: DownloadTARNSPServicePack
  // Tool cases are also judged by tvupgrade's stdout and stderr; Inet cases are judged only by the
  // child's exit code and the journals.
  Inet,  // the child role: INET_DownloadFile2, whose own code shows
};

// The members that are functions take the Context, so values that depend on ports and temp folders
// chosen at run time are built per case.
struct Scenario {
  const char* name;
  Entry entry;
  DownloadLibrary library;
  // major and minor are handed to SetClientVersion. The logged version is major followed by minor
  // in two digits: (10, 0) gives "1000", (5, 1) gives "501", (4, 99) gives "499".
  int major;
  int minor;
  bool versionFails;
  // The lines of section [tarnmisc]; empty: no settings file (use_proxy 0, no server).
  std::vector<std::string> (*proxy)(const Context&);
  std::wstring (*first)(const Context&);
  std::wstring (*second)(const Context&);  // null: no second URL
  std::wstring (*target)(const Context&);  // null: the folder's "sp file.bin"
  // For Tool cases this is tvupgrade's exit code; for Inet cases it is the code the child's
  // INET_DownloadFile2 call left behind.
  DWORD exitCode;
  Lines (*log)(const Context&);
  // The beginnings of the download library's journal lines, up to and including the status.
  std::vector<std::string> (*libraryCalls)(const Context&);
  // The lines the forward proxy adds; null: none.
  std::vector<std::string> (*proxyRequests)(const Context&);
  int proxyReads;       // calls of ReadProxySettings
  int versionQueries;   // calls of GetVersionNumeric by the program
};

// gtest prints the case name in failure messages instead of a byte dump of the struct.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// An empty list means no settings file is written at all (see the test body), which is not the
// same as Flag0.
std::vector<std::string> NoProxySettings(const Context&) { return {}; }
std::vector<std::string> Flag0(const Context&) { return {"use_proxy=0"}; }
std::vector<std::string> Flag1(const Context& c) {
  return {"use_proxy=1", "server=localhost", "port=" + std::to_string(c.proxyPort), "user=" + Utf8(kProxyUser),
          "password=" + Utf8(kProxyPassword)};
}
std::wstring Good(const Context& c) { return c.good; }
std::wstring Missing(const Context& c) { return c.missing; }
std::wstring OtherMissing(const Context& c) { return c.otherMissing; }
std::wstring ProxyOnly(const Context& c) { return c.proxyOnly; }

// `url` padded with a query (which the server ignores) to exactly `length` characters.
std::wstring PaddedUrl(const std::wstring& url, std::size_t length) {
  // Example: a 40-character URL becomes 45 characters with "?pad=", and 467 x's bring it to 512.
  // length must be at least url.size() + 5, or the unsigned subtraction wraps.
  std::wstring padded = url + L"?pad=";
  padded.append(length - padded.size(), L'x');
  return padded;
}
// The target's folder with a file name that makes the path exactly `length` characters long.
std::wstring PaddedPath(const std::wstring& target, std::size_t length) {
  // The folder is kept up to and including its backslash, p's fill the rest, and ".bin" closes the
  // name. A 60-character folder with length 512 gets 448 p's. length must exceed the folder's size
  // + 4.
  std::wstring padded = target.substr(0, target.find_last_of(L'\\') + 1);
  padded.append(length - padded.size() - 4, L'p');
  return padded + L".bin";
}
std::wstring InFolder(const Context& c, const wchar_t* name) {
  // Keeps the default target's folder and puts name in place of its file name.
  return c.target.substr(0, c.target.find_last_of(L'\\') + 1) + name;
}

// Journal line beginnings of the download library's stand-in.
std::string DirectCall(const char* form, const std::wstring& url, const std::wstring& path, int status) {
  // form is "wide" or "ansi", the string form the library was handed. Only the line's beginning
  // through the status is built, since ExpectJournalBeginnings matches prefixes.
  return std::string("ZTAC3DownloadFileEx form=") + form + " url=" + Utf8(url) + " path=" + Utf8(path) +
         " reserved=0 status=" + std::to_string(status);
}
std::string SecondCallWithout(const char* form, const std::wstring& url, const std::wstring& path, int status) {
  // The second call without a proxy shows every proxy field empty: "(null)" for the texts and 0
  // for the port.
  return std::string("DownloadFileEx form=") + form + " url=" + Utf8(url) + " path=" + Utf8(path) +
         " server=(null) port=0 user=(null) password=(null) status=" + std::to_string(status);
}
std::string SecondCallWith(const char* form, const std::wstring& url, const std::wstring& path, WORD port,
                           const std::wstring& password, int status) {
  return std::string("DownloadFileEx form=") + form + " url=" + Utf8(url) + " path=" + Utf8(path) +
         " server=localhost port=" + std::to_string(port) + " user=" + Utf8(kProxyUser) + " password=" +
         Utf8(password) + " status=" + std::to_string(status);
}

// The forward proxy's lines for one GET of `url`: refused without credentials, then answered.
std::vector<std::string> ThroughProxy(const std::wstring& url, const char* auth, int status) {
  // The first request carries no proxy credentials and gets 407. The library repeats it with
  // credentials, and the proxy's answer depends on whether they match: "ok" then 200, or "wrong"
  // then 407 again.
  return {"GET " + Utf8(url) + " auth=missing status=407",
          "GET " + Utf8(url) + " auth=" + auth + " status=" + std::to_string(status)};
}

// Each row gives the entry point, the library variant, the client version (major, minor, whether
// the query fails), the settings, the URLs, the target, the expected code, the log, the library
// calls, the proxy requests, the number of settings reads and the number of version queries, in
// Scenario's member order.
const Scenario kScenarios[] = {
    // The first URL delivers: no second URL, no proxy settings, no "end." of INET_DownloadFile2.
    {"FirstUrlWorks", Entry::Tool, DownloadLibrary::Present, 10, 0, false, NoProxySettings, Good, Missing, nullptr, 0,
     [](const Context& c) { return PackStart() + Begin(L"1000") + Direct(c.good, c.target) + DirectStored() + PackEnd(); },
     [](const Context& c) { return std::vector<std::string>{DirectCall("wide", c.good, c.target, kStored)}; },
     nullptr, 0, 1},
    {"FirstFailsSecondWorks", Entry::Tool, DownloadLibrary::Present, 10, 0, false, Flag0, Missing, Good, nullptr, 0,
     [](const Context& c) {
       // missing.bin gets a 404, which the library reports as kHttpNotOk on both of its attempts.
       // Flag0 names no server, so ProxyRead prints an empty name. The pack then tries the good
       // URL, which starts again with Begin.
       return PackStart() + Begin(L"1000") + Direct(c.missing, c.target) + DirectFailed() + ProxyRead(L"") +
              WithoutProxy() + SecondFailed(kHttpNotOk) + End() + PackFirstFailed() + PackSecond() + Begin(L"1000") +
              Direct(c.good, c.target) + DirectStored() + PackEnd();
     },
     [](const Context& c) {
       // One direct call per URL, plus one call without a proxy for the URL that failed, gives
       // three journal lines and two version queries.
       return std::vector<std::string>{DirectCall("wide", c.missing, c.target, kHttpNotOk),
                                       SecondCallWithout("wide", c.missing, c.target, kHttpNotOk),
                                       DirectCall("wide", c.good, c.target, kStored)};
     },
     nullptr, 1, 2},
    {"BothFail", Entry::Tool, DownloadLibrary::Present, 10, 0, false, Flag0, Missing, OtherMissing, nullptr,
     DownloadErrorNoUrlDelivered,
     [](const Context& c) {
       // Both URLs go through the full failing sequence of one INET_DownloadFile2 call, each
       // ending with End, and then PackSecondFailed.
       return PackStart() + Begin(L"1000") + Direct(c.missing, c.target) + DirectFailed() + ProxyRead(L"") +
              WithoutProxy() + SecondFailed(kHttpNotOk) + End() + PackFirstFailed() + PackSecond() + Begin(L"1000") +
              Direct(c.otherMissing, c.target) + DirectFailed() + ProxyRead(L"") + WithoutProxy() +
              SecondFailed(kHttpNotOk) + End() + PackSecondFailed();
     },
     [](const Context& c) {
       return std::vector<std::string>{DirectCall("wide", c.missing, c.target, kHttpNotOk),
                                       SecondCallWithout("wide", c.missing, c.target, kHttpNotOk),
                                       DirectCall("wide", c.otherMissing, c.target, kHttpNotOk),
                                       SecondCallWithout("wide", c.otherMissing, c.target, kHttpNotOk)};
     },
     nullptr, 2, 2},
    {"NoSecondUrl", Entry::Tool, DownloadLibrary::Present, 10, 0, false, Flag0, Missing, nullptr, nullptr,
     DownloadErrorNoUrlDelivered,
     [](const Context& c) {
       // With no second URL the pack stops after PackFirstFailed; it logs neither PackSecond nor
       // PackEnd.
       return PackStart() + Begin(L"1000") + Direct(c.missing, c.target) + DirectFailed() + ProxyRead(L"") +
              WithoutProxy() + SecondFailed(kHttpNotOk) + End() + PackFirstFailed();
     },
     [](const Context& c) {
       return std::vector<std::string>{DirectCall("wide", c.missing, c.target, kHttpNotOk),
                                       SecondCallWithout("wide", c.missing, c.target, kHttpNotOk)};
     },
     nullptr, 1, 1},
    // Each attempt writes 523; the caller's 581 replaces it.
    {"BothFailAfterTheLibraryDidNotLoad", Entry::Tool, DownloadLibrary::Absent, 10, 0, false, NoProxySettings, Good,
     Good, nullptr, DownloadErrorNoUrlDelivered,
     [](const Context&) {
       // With the library absent, each attempt logs only Begin and the load failure (126 is
       // ERROR_MOD_NOT_FOUND). No direct call or FreeLibrary lines follow, and the library journal
       // stays empty.
       const Lines notLoaded = Begin(L"1000") + Lines{{kInet, L"LoadLibrary failed - errorcode(126)."}};
       return PackStart() + notLoaded + PackFirstFailed() + PackSecond() + notLoaded + PackSecondFailed();
     },
     [](const Context&) { return std::vector<std::string>{}; }, nullptr, 0, 2},

    // The string form follows the client version: "%d%02d" read as a number, ANSI up to 500.
    {"Version500TakesAnsi", Entry::Tool, DownloadLibrary::Present, 5, 0, false, NoProxySettings, Good, nullptr,
     [](const Context& c) { return InFolder(c, L"caf\u00E9.bin"); }, 0,
     [](const Context& c) {
       // é, unlike the characters of the later ANSI cases, has an exact ANSI form, so client
       // version 500 stores the file through the ansi call.
       return PackStart() + Begin(L"500") + Direct(c.good, InFolder(c, L"caf\u00E9.bin")) + DirectStored() + PackEnd();
     },
     [](const Context& c) {
       return std::vector<std::string>{DirectCall("ansi", c.good, InFolder(c, L"caf\u00E9.bin"), kStored)};
     },
     nullptr, 0, 1},
    {"Version501TakesWide", Entry::Tool, DownloadLibrary::Present, 5, 1, false, NoProxySettings, Good, nullptr, nullptr,
     0, [](const Context& c) { return PackStart() + Begin(L"501") + Direct(c.good, c.target) + DirectStored() + PackEnd(); },
     [](const Context& c) { return std::vector<std::string>{DirectCall("wide", c.good, c.target, kStored)}; },
     nullptr, 0, 1},
    {"Version505TakesWide", Entry::Tool, DownloadLibrary::Present, 5, 5, false, NoProxySettings, Good, nullptr, nullptr,
     0, [](const Context& c) { return PackStart() + Begin(L"505") + Direct(c.good, c.target) + DirectStored() + PackEnd(); },
     [](const Context& c) { return std::vector<std::string>{DirectCall("wide", c.good, c.target, kStored)}; },
     nullptr, 0, 1},
    // UTF-16 carries what no ANSI code page has.
    {"WideFormKeepsEveryCharacter", Entry::Tool, DownloadLibrary::Present, 10, 0, false, NoProxySettings, Good, nullptr,
     [](const Context& c) { return InFolder(c, L"\u4E2D\u0100.bin"); }, 0,
     [](const Context& c) {
       // The name's characters have no ANSI form, but the wide call passes them unchanged and the
       // file is stored under that name.
       return PackStart() + Begin(L"1000") + Direct(c.good, InFolder(c, L"\u4E2D\u0100.bin")) + DirectStored() +
              PackEnd();
     },
     [](const Context& c) {
       return std::vector<std::string>{DirectCall("wide", c.good, InFolder(c, L"\u4E2D\u0100.bin"), kStored)};
     },
     nullptr, 0, 1},
    {"VersionQueryFails", Entry::Inet, DownloadLibrary::Present, 10, 0, true, NoProxySettings, Good, nullptr, nullptr,
     kUntouched, [](const Context&) { return Lines{{kInet, L"start."}, {kInet, L"GetVersionNumeric failied."}}; },
     [](const Context&) { return std::vector<std::string>{}; }, nullptr, 0, 1},

    // The second attempt through the real proxy with its credentials. The direct attempt meets a
    // port that refuses; the proxy maps that port to the build server.
    {"ProxyFlag1GoesThroughTheProxy", Entry::Tool, DownloadLibrary::Present, 10, 0, false, Flag1, ProxyOnly, nullptr,
     nullptr, 0,
     [](const Context& c) {
       // The direct attempt hits the refusing port and gets kNoAnswer. The proxied attempt is
       // stored, so the code is 0 and no SecondFailed line appears, only WithProxy and End.
       return PackStart() + Begin(L"1000") + Direct(c.proxyOnly, c.target) + DirectFailed() + ProxyRead(L"localhost") +
              WithProxy() + End() + PackEnd();
     },
     [](const Context& c) {
       return std::vector<std::string>{
           DirectCall("wide", c.proxyOnly, c.target, kNoAnswer),
           SecondCallWith("wide", c.proxyOnly, c.target, c.proxyPort, kProxyPassword, kStored)};
     },
     [](const Context& c) { return ThroughProxy(c.proxyOnly, "ok", 200); }, 1, 1},
    // The same in ANSI form (client 4.99, "499"), and a port field whose high bits are set: only
    // the low 16 bits count.
    {"ProxyFlag1InAnsiWithHighPortBits", Entry::Tool, DownloadLibrary::Present, 4, 99, false,
     [](const Context& c) {
       // 65536 + proxyPort has the same low 16 bits as proxyPort, so the library's journal must
       // show plain proxyPort.
       return std::vector<std::string>{"use_proxy=1", "server=localhost", "port=" + std::to_string(65536 + c.proxyPort),
                                       "user=" + Utf8(kProxyUser), "password=" + Utf8(kProxyPassword)};
     },
     ProxyOnly, nullptr, nullptr, 0,
     [](const Context& c) {
       // The client version is 4 and 99, giving "499", which is below 501 and so takes the ansi
       // form on both calls.
       return PackStart() + Begin(L"499") + Direct(c.proxyOnly, c.target) + DirectFailed() + ProxyRead(L"localhost") +
              WithProxy() + End() + PackEnd();
     },
     [](const Context& c) {
       return std::vector<std::string>{
           DirectCall("ansi", c.proxyOnly, c.target, kNoAnswer),
           SecondCallWith("ansi", c.proxyOnly, c.target, c.proxyPort, kProxyPassword, kStored)};
     },
     [](const Context& c) { return ThroughProxy(c.proxyOnly, "ok", 200); }, 1, 1},
    // A second attempt that fails writes its status; the code stays as it was.
    {"SecondAttemptFailsWithItsStatus", Entry::Inet, DownloadLibrary::Present, 10, 0, false,
     [](const Context& c) {
       // With the wrong password the proxy answers 407 to both requests, and the library reports
       // kHttpNotOk for the second attempt.
       return std::vector<std::string>{"use_proxy=1", "server=localhost", "port=" + std::to_string(c.proxyPort),
                                       "user=" + Utf8(kProxyUser), "password=wrong"};
     },
     ProxyOnly, nullptr, nullptr, kUntouched,
     [](const Context& c) {
       // An Inet entry has no Pack lines, so the log starts at Begin.
       return Begin(L"1000") + Direct(c.proxyOnly, c.target) + DirectFailed() + ProxyRead(L"localhost") + WithProxy() +
              SecondFailed(kHttpNotOk) + End();
     },
     [](const Context& c) {
       return std::vector<std::string>{DirectCall("wide", c.proxyOnly, c.target, kNoAnswer),
                                       SecondCallWith("wide", c.proxyOnly, c.target, c.proxyPort, L"wrong", kHttpNotOk)};
     },
     [](const Context& c) { return ThroughProxy(c.proxyOnly, "wrong", 407); }, 1, 1},
    {"ProxyFlag1WithEmptyServerIsImproper", Entry::Inet, DownloadLibrary::Present, 10, 0, false,
     [](const Context&) { return std::vector<std::string>{"use_proxy=1", "server=", "port=8080"}; }, ProxyOnly, nullptr,
     nullptr, kUntouched,
     [](const Context& c) {
       // An empty server name stops the attempt after the settings read: there is no second call
       // and no End, only the unload lines.
       return Begin(L"1000") + Direct(c.proxyOnly, c.target) + DirectFailed() +
              Lines{{kInet, L"ReadProxySettings successful."}, {kInet, L"ReadProxySettings: improper Proxy data."}} +
              Unload();
     },
     [](const Context& c) { return std::vector<std::string>{DirectCall("wide", c.proxyOnly, c.target, kNoAnswer)}; },
     nullptr, 1, 1},
    // A flag other than 1 goes without the proxy, though a server is named (and printed).
    {"ProxyFlagNot1GoesWithoutTheProxy", Entry::Tool, DownloadLibrary::Present, 10, 0, false,
     [](const Context& c) {
       // The flag is 2, so the second attempt goes direct to the refusing port and fails with
       // kNoAnswer again, even though the server is printed.
       return std::vector<std::string>{"use_proxy=2", "server=localhost", "port=" + std::to_string(c.proxyPort),
                                       "user=" + Utf8(kProxyUser), "password=" + Utf8(kProxyPassword)};
     },
     ProxyOnly, nullptr, nullptr, DownloadErrorNoUrlDelivered,
     [](const Context& c) {
       // Without the proxy the second attempt meets the same refusing port, so it fails with
       // kNoAnswer as well.
       return PackStart() + Begin(L"1000") + Direct(c.proxyOnly, c.target) + DirectFailed() + ProxyRead(L"localhost") +
              WithoutProxy() + SecondFailed(kNoAnswer) + End() + PackFirstFailed();
     },
     [](const Context& c) {
       return std::vector<std::string>{DirectCall("wide", c.proxyOnly, c.target, kNoAnswer),
                                       SecondCallWithout("wide", c.proxyOnly, c.target, kNoAnswer)};
     },
     nullptr, 1, 1},
    {"ProxySettingsUnreadable", Entry::Inet, DownloadLibrary::Present, 10, 0, false,
     [](const Context&) { return std::vector<std::string>{"fails=1"}; }, ProxyOnly, nullptr, nullptr, kUntouched,
     [](const Context& c) {
       // The settings file holds only "fails=1", which makes the settings read fail. The log then
       // goes straight to the unload lines, with no second call.
       return Begin(L"1000") + Direct(c.proxyOnly, c.target) + DirectFailed() +
              Lines{{kInet, L"ReadProxySettings failed."}} + Unload();
     },
     [](const Context& c) { return std::vector<std::string>{DirectCall("wide", c.proxyOnly, c.target, kNoAnswer)}; },
     nullptr, 1, 1},
    // A server name that fills its field without a terminator is improper data, never read on.
    {"UnterminatedProxyServerIsImproper", Entry::Inet, DownloadLibrary::Present, 10, 0, false,
     [](const Context& c) {
       // server_unterminated=1 replaces the server line and asks the settings reader for a server
       // field with no terminator; the proxy port and credentials stay valid.
       return std::vector<std::string>{"use_proxy=1", "server_unterminated=1", "port=" + std::to_string(c.proxyPort),
                                       "user=" + Utf8(kProxyUser), "password=" + Utf8(kProxyPassword)};
     },
     ProxyOnly, nullptr, nullptr, kUntouched,
     [](const Context& c) {
       return Begin(L"1000") + Direct(c.proxyOnly, c.target) + DirectFailed() +
              Lines{{kInet, L"ReadProxySettings successful."}, {kInet, L"ReadProxySettings: improper Proxy data."}} +
              Unload();
     },
     [](const Context& c) { return std::vector<std::string>{DirectCall("wide", c.proxyOnly, c.target, kNoAnswer)}; },
     nullptr, 1, 1},
    // Likewise a user name or a password without a terminator.
    {"UnterminatedProxyUserIsImproper", Entry::Inet, DownloadLibrary::Present, 10, 0, false,
     [](const Context& c) {
       // The same check applied to the user field.
       return std::vector<std::string>{"use_proxy=1", "server=localhost", "port=" + std::to_string(c.proxyPort),
                                       "user_unterminated=1", "password=" + Utf8(kProxyPassword)};
     },
     ProxyOnly, nullptr, nullptr, kUntouched,
     [](const Context& c) {
       return Begin(L"1000") + Direct(c.proxyOnly, c.target) + DirectFailed() +
              Lines{{kInet, L"ReadProxySettings successful."}, {kInet, L"ReadProxySettings: improper Proxy data."}} +
              Unload();
     },
     [](const Context& c) { return std::vector<std::string>{DirectCall("wide", c.proxyOnly, c.target, kNoAnswer)}; },
     nullptr, 1, 1},
    {"UnterminatedProxyPasswordIsImproper", Entry::Inet, DownloadLibrary::Present, 10, 0, false,
     [](const Context& c) {
       // The same check applied to the password field.
       return std::vector<std::string>{"use_proxy=1", "server=localhost", "port=" + std::to_string(c.proxyPort),
                                       "user=" + Utf8(kProxyUser), "password_unterminated=1"};
     },
     ProxyOnly, nullptr, nullptr, kUntouched,
     [](const Context& c) {
       return Begin(L"1000") + Direct(c.proxyOnly, c.target) + DirectFailed() +
              Lines{{kInet, L"ReadProxySettings successful."}, {kInet, L"ReadProxySettings: improper Proxy data."}} +
              Unload();
     },
     [](const Context& c) { return std::vector<std::string>{DirectCall("wide", c.proxyOnly, c.target, kNoAnswer)}; },
     nullptr, 1, 1},

    // The library itself.
    {"NoDownloadLibrary", Entry::Inet, DownloadLibrary::Absent, 10, 0, false, NoProxySettings, Good, nullptr, nullptr,
     DownloadErrorLibraryLoad,
     [](const Context&) { return Begin(L"1000") + Lines{{kInet, L"LoadLibrary failed - errorcode(126)."}}; },
     [](const Context&) { return std::vector<std::string>{}; }, nullptr, 0, 1},
    // Unloaded again without the FreeLibrary lines.
    {"ExportMissing", Entry::Inet, DownloadLibrary::WithoutExport, 10, 0, false, NoProxySettings, Good, nullptr, nullptr,
     DownloadErrorLibraryExport,
     [](const Context&) { return Begin(L"1000") + Lines{{kInet, L"GetProcAddress failed - errorcode(127)."}}; },
     [](const Context&) { return std::vector<std::string>{}; }, nullptr, 0, 1},

    // Texts that do not fit 512 units are refused before anything is asked or loaded; 511 fit.
    {"UrlOf512IsRefused", Entry::Inet, DownloadLibrary::Present, 10, 0, false, NoProxySettings,
     [](const Context& c) { return PaddedUrl(c.good, 512); }, nullptr, nullptr, DownloadErrorInvalidParameters,
     [](const Context&) { return Lines{{kInet, L"start."}, {kInet, L"pszUrl is longer than 511 characters."}}; },
     [](const Context&) { return std::vector<std::string>{}; }, nullptr, 0, 0},
    {"PathOf512IsRefused", Entry::Inet, DownloadLibrary::Present, 10, 0, false, NoProxySettings, Good, nullptr,
     [](const Context& c) { return PaddedPath(c.target, 512); }, DownloadErrorInvalidParameters,
     [](const Context&) { return Lines{{kInet, L"start."}, {kInet, L"pszLocalPath is longer than 511 characters."}}; },
     [](const Context&) { return std::vector<std::string>{}; }, nullptr, 0, 0},
    {"UrlOf511IsFetched", Entry::Tool, DownloadLibrary::Present, 10, 0, false, NoProxySettings,
     [](const Context& c) { return PaddedUrl(c.good, 511); }, nullptr, nullptr, 0,
     [](const Context& c) {
       // 511 characters is the longest URL accepted; it is fetched normally, and the padding query
       // reaches the library unchanged.
       return PackStart() + Begin(L"1000") + Direct(PaddedUrl(c.good, 511), c.target) + DirectStored() + PackEnd();
     },
     [](const Context& c) {
       return std::vector<std::string>{DirectCall("wide", PaddedUrl(c.good, 511), c.target, kStored)};
     },
     nullptr, 0, 1},

    // ANSI form: a text without an exact ANSI form (code page 1252 has no U+4E2D, and would
    // turn U+0100 into a look-alike "A") fails the attempt; the library never sees it.
    {"AnsiFormRefusesAUrlWithoutAnsiForm", Entry::Inet, DownloadLibrary::Present, 5, 0, false, Flag0,
     [](const Context& c) { return c.good + L"?name=\u4E2D"; }, nullptr, nullptr, kUntouched,
     [](const Context& c) {
       // Both attempts log NotConvertible before calling, so the library journal stays empty. The
       // second attempt's status is kNotConvertible, and ProxyRead prints an empty server because
       // the settings are Flag0.
       return Begin(L"500") + Direct(c.good + L"?name=\u4E2D", c.target) + NotConvertible() + DirectFailed() +
              ProxyRead(L"") + WithoutProxy() + NotConvertible() + SecondFailed(kNotConvertible) + End();
     },
     [](const Context&) { return std::vector<std::string>{}; }, nullptr, 1, 1},
    {"AnsiFormRefusesABestFitPath", Entry::Inet, DownloadLibrary::Present, 5, 0, false, Flag0, Good, nullptr,
     [](const Context& c) { return InFolder(c, L"\u0100.bin"); }, kUntouched,
     [](const Context& c) {
       // The path is refused like the URL above: U+0100 would only convert to a look-alike, so
       // neither attempt reaches the library.
       return Begin(L"500") + Direct(c.good, InFolder(c, L"\u0100.bin")) + NotConvertible() + DirectFailed() +
              ProxyRead(L"") + WithoutProxy() + NotConvertible() + SecondFailed(kNotConvertible) + End();
     },
     [](const Context&) { return std::vector<std::string>{}; }, nullptr, 1, 1},
};

class DownloadScenarioTest : public testing::TestWithParam<Scenario> {
 protected:
  // The refusing port starts first because its port goes into the proxy's hostMaps. The server
  // must also be running before the proxy is built with a map to its port.
  static void SetUpTestSuite() {
    refusing_ = std::make_unique<torvane::test::RefusingPort>();
    server_ = std::make_unique<torvane::test::BuildServer>();
    // 300 KiB plus 17 bytes is not a multiple of 1024, so a transfer cut at a kilobyte boundary
    // fails the byte-for-byte comparison.
    served_ = RandomBytes(300 * 1024 + 17, 7);
    server_->root().WriteFile(kServedName, served_);
    torvane::test::ForwardProxyOptions options;
    options.user = kProxyUser;
    options.password = kProxyPassword;
    // The map sends requests for the refusing port on to the build server. That is how proxyOnly
    // reaches sp.bin only through the proxy.
    options.hostMaps = {L"127.0.0.1:" + std::to_wstring(refusing_->port()) + L"=127.0.0.1:" +
                        std::to_wstring(server_->port())};
    proxy_ = std::make_unique<torvane::test::ForwardProxy>(options);
  }
  // Teardown runs in the reverse of setup order, so the proxy goes first, before the server it
  // maps to.
  static void TearDownTestSuite() {
    proxy_.reset();
    server_.reset();
    refusing_.reset();
  }

  // These are shared by every case, so their journals keep growing across cases. That is why the
  // test counts proxy lines before each run.
  static std::unique_ptr<torvane::test::RefusingPort> refusing_;
  static std::unique_ptr<torvane::test::BuildServer> server_;
  static std::unique_ptr<torvane::test::ForwardProxy> proxy_;
  static std::string served_;

  // A fresh log folder and product folder per case keep each case's log and journals to its own
  // run.
  torvane::test::LogFolder logs_;
  TempFolder folder_;
};

std::unique_ptr<torvane::test::RefusingPort> DownloadScenarioTest::refusing_;
std::unique_ptr<torvane::test::BuildServer> DownloadScenarioTest::server_;
std::unique_ptr<torvane::test::ForwardProxy> DownloadScenarioTest::proxy_;
std::string DownloadScenarioTest::served_;

// The lines of `journal` that begin with each of `expected` (and a space), in order.
void ExpectJournalBeginnings(const std::vector<std::string>& journal, const std::vector<std::string>& expected) {
  // If the counts differ, the whole journal is printed; because the helper returns void, ASSERT
  // ends only the helper.
  ASSERT_EQ(journal.size(), expected.size()) << testing::PrintToString(journal);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The added space forces the status to match as a whole field: "status=400 " does not match a
    // line with "status=4000 ".
    EXPECT_TRUE(journal[i].starts_with(expected[i] + " ")) << journal[i] << "\ndoes not begin with\n" << expected[i];
  }
}

std::size_t CountEndingWith(const std::vector<std::string>& lines, const std::string& ending) {
  std::size_t count = 0;
  for (const std::string& line : lines) count += line.ends_with(ending) ? 1 : 0;
  return count;
}

// The case is built first: product folder, client version, Context, settings file and URLs. Then
// it runs through tvupgrade or the child role, and is judged by the exit code, the log, stdout,
// the three journals, the proxy's new lines and the target file.
TEST_P(DownloadScenarioTest, LogJournalsAndFile) {
  const Scenario& s = GetParam();
  // If the shared servers failed to start, every later expectation would be meaningless.
  ASSERT_TRUE(server_->running() && proxy_->running());
  const ProductFolder product(folder_.path(), s.library);
  product.SetClientVersion(s.major, s.minor, s.versionFails);
  // The default target is "sp file.bin", whose name contains a space. Tool cases call the library
  // from tvupgrade.exe, Inet cases from this program.
  const Context base{server_->Url(kServedName),
                     server_->Url(L"missing.bin"),
                     server_->Url(L"other.bin"),
                     L"http://127.0.0.1:" + std::to_wstring(refusing_->port()) + L"/" + kServedName,
                     folder_ / L"sp file.bin",
                     s.entry == Entry::Tool ? L"tvupgrade.exe" : SelfName(),
                     proxy_->port()};
  Context c = base;
  // The target is derived from base, so InFolder works from the default target's folder.
  if (s.target != nullptr) c.target = s.target(base);
  // The settings lists are built from c after the target is fixed; an empty list writes no
  // settings file.
  if (const std::vector<std::string> proxy = s.proxy(c); !proxy.empty()) product.SetProxySettings(proxy);
  const std::wstring first = s.first(c);
  const std::optional<std::wstring> second = s.second ? std::optional(s.second(c)) : std::nullopt;
  // The proxy journal lives for the whole suite, so only the lines added after this count belong
  // to this case.
  const std::size_t proxyLinesBefore = proxy_->JournalLines().size();

  // MAXDWORD is never a valid expected code, so a branch that failed to set exitCode would fail
  // the check.
  DWORD exitCode = MAXDWORD;
  torvane::test::ToolRun run;
  if (s.entry == Entry::Tool) {
    std::vector<std::wstring> args = {L"download", c.target, first};
    if (second) args.push_back(*second);
    run = torvane::test::RunTool(product.tool(), args, folder_.path());
    exitCode = run.exitCode;
  } else {
    // The child runs in the product folder with the URL and target as its two arguments, as
    // InetDownload expects.
    exitCode = product.RunChild(kInetDownloadRole, {first, c.target});
  }

  EXPECT_EQ(exitCode, s.exitCode);
  // The log is compared whole, including line order and count.
  EXPECT_EQ(torvane::test::ReadLogEntries(), s.log(c));
  if (s.entry == Entry::Tool) {
    EXPECT_EQ(run.out, exitCode == 0 ? "downloaded " + Utf8(c.target) + "\n"
                                     : "download of " + Utf8(c.target) +
                                           ": error 581 (no URL delivered the file); see tvupgrade log --tail 30\n");
    EXPECT_EQ(run.err, "");
  }

  {
    SCOPED_TRACE("kovrasm.journal");
    ExpectJournalBeginnings(product.Journal(L"kovrasm.journal"), s.libraryCalls(c));
  }
  // Each ReadProxySettings call adds one line, and each line must report that the record passed in
  // was zeroed.
  const std::vector<std::string> proxyReads = product.Journal(L"tarnmisc.journal");
  EXPECT_EQ(proxyReads.size(), static_cast<std::size_t>(s.proxyReads)) << testing::PrintToString(proxyReads);
  for (const std::string& line : proxyReads) {
    EXPECT_TRUE(line.starts_with("ReadProxySettings zeroed=1 ")) << "the record must arrive zeroed: " << line;
  }
  // Only version queries made by c.program count; queries from other callers are ignored.
  EXPECT_EQ(CountEndingWith(product.Journal(L"dastrel.journal"), " caller=" + Utf8(c.program)),
            static_cast<std::size_t>(s.versionQueries));

  // The request without credentials may reach the proxy more than once before the library
  // answers the 407 with them (WinHTTP under Wine sends it twice): repeats of a line count once.
  std::vector<std::string> proxyLines = proxy_->JournalLines();
  // Lines from earlier cases are dropped first. unique then collapses only adjacent repeats, so a
  // repeated 407 request counts once while the same line later, after a different one, would
  // remain.
  proxyLines.erase(proxyLines.begin(), proxyLines.begin() + static_cast<std::ptrdiff_t>(proxyLinesBefore));
  proxyLines.erase(std::unique(proxyLines.begin(), proxyLines.end()), proxyLines.end());
  EXPECT_EQ(proxyLines, s.proxyRequests ? s.proxyRequests(c) : std::vector<std::string>{});

  // A failed download must leave no file behind, not even a partial one.
  if (exitCode == 0) {
    EXPECT_TRUE(torvane::test::ReadFileBytes(c.target) == served_) << "the file did not arrive byte for byte";
  } else {
    EXPECT_FALSE(torvane::test::FileExists(c.target));
  }
}

INSTANTIATE_TEST_SUITE_P(Downloads, DownloadScenarioTest, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& item) { return std::string(item.param.name); });

// ---------------------------------------------------------------------------------------------
// Absent arguments: answered before any product library is asked.

TEST(DownloadArguments, AbsentArgumentsOfDownloadTARNSPServicePack) {
  // Each case sets up the same log folder, and the log file is deleted between cases.
  torvane::test::LogFolder logs;
  const struct {
    const char* name;
    LPCWSTR first;
    LPCWSTR local;
    bool withCode;
    DWORD code;
  } cases[] = {
      {"no code pointer", L"http://127.0.0.1:1/x", L"C:\\x", false, kUntouched},
      {"no first URL", nullptr, L"C:\\x", true, DownloadErrorServicePackInvalidParameters},
      {"no local path", L"http://127.0.0.1:1/x", nullptr, true, DownloadErrorServicePackInvalidParameters},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::DeleteFileW(torvane::test::kLogFile);
    DWORD code = kUntouched;
    // A valid second URL is passed in every case, so only the absent argument named in the case
    // can cause the refusal. Without a code pointer the code must stay kUntouched.
    EXPECT_FALSE(DownloadTARNSPServicePack(c.first, L"http://127.0.0.1:1/y", c.local, c.withCode ? &code : nullptr));
    EXPECT_EQ(code, c.code);
    // The pack writes only "start." before refusing, so no product library is asked anything.
    EXPECT_EQ(torvane::test::ReadLogEntries(), (Lines{{kPack, L"start."}}));
  }
}

TEST(DownloadArguments, AbsentArgumentsOfINET_DownloadFile2) {
  torvane::test::LogFolder logs;
  const struct {
    const char* name;
    LPCWSTR url;
    LPCWSTR local;
    bool withCode;
    DWORD code;
    const wchar_t* line;
  } cases[] = {
      {"no code pointer", L"http://127.0.0.1:1/x", L"C:\\x", false, kUntouched, L"pdwErrorCode is NULL."},
      {"no URL", nullptr, L"C:\\x", true, DownloadErrorInvalidParameters, L"Invalid parameters."},
      {"no local path", L"http://127.0.0.1:1/x", nullptr, true, DownloadErrorInvalidParameters, L"Invalid parameters."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::DeleteFileW(torvane::test::kLogFile);
    DWORD code = kUntouched;
    // Without a code pointer the refusal is logged as "pdwErrorCode is NULL.", and code keeps its
    // preset value kUntouched.
    EXPECT_FALSE(INET_DownloadFile2(c.url, c.local, c.withCode ? &code : nullptr));
    EXPECT_EQ(code, c.code);
    // The first checks still write under the function's earlier name.
    EXPECT_EQ(torvane::test::ReadLogEntries(), (Lines{{kInet, L"start."}, {kInetChecks, c.line}}));
  }
}

}  // namespace
