// "kovrasm.dll": real downloads from the loopback build server, directly and through the
// forward proxy, in both string forms, and what each failure leaves behind.
#include "tests/standins/standin_folder.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_servers.h"
#include "upgrade/product_libraries.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using torvane::test::Ansi;
using torvane::test::BuildServer;
using torvane::test::Export;
using torvane::test::ForwardProxy;
using torvane::test::MatchesPattern;
using torvane::test::ReadFileBytes;
using torvane::test::StandinFolder;
using torvane::test::Utf8;
using Lines = std::vector<std::string>;

constexpr const wchar_t* kServedFile = L"sp.bin";
// 300000 is 4 × 65536 + 37856: four full blocks and a last one of 37856 bytes.
constexpr std::size_t kServedSize = 300000;  // several 64 KiB blocks and a partial one
// Written into the target before the call whenever the target's folder exists, so a failed
// download can be told apart from one that replaced the file.
constexpr const char* kPrevious = "the previous file";
constexpr WORD kClosedPort = 1;

// Builds a fixed pseudo-random sequence. Each step is a linear congruential update of an unsigned
// value that wraps, and each byte keeps bits 16 to 23 of the state. The seed is always 12345, so
// the copy each test builds to compare against equals the file written into the server's root when
// the suite starts.
std::string ServedBytes() {
  std::string bytes(kServedSize, '\0');
  unsigned value = 12345;
  for (char& byte : bytes) {
    value = value * 1103515245u + 12345u;
    byte = static_cast<char>(value >> 16);
  }
  return bytes;
}

// The next search starts after the inserted text, so a replacement that itself contains from is
// not replaced again and the loop ends. For example, {url} becomes the whole URL once.
void Replace(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Chooses the export and its arguments: ZTAC3DownloadFileEx with reserved, DownloadFileEx with
// null proxy arguments, or DownloadFileEx with the proxy's name, port and credentials.
enum class Call { Direct, WithoutProxy, ThroughProxy };  // ZTAC3DownloadFileEx, DownloadFileEx x2
enum class Client { Wide, Ansi, VersionFails };          // client 7.0, 5.0, or no version
// AsClient passes strings in the form the client version calls for; Wide and Ansi force a form, to
// show what a mismatch does.
enum class Passed { AsClient, Wide, Ansi };              // the form the caller passes
enum class Host { Loopback, Unresolvable, ClosedPort };

// One row of the table: how to call, what dastrel reports, where the URL points, and which status,
// journal line and server lines must follow.
struct DownloadCase {
  const char* name;
  Call call;
  Client client;
  Host host;
  const wchar_t* path;  // on the server
  DWORD status;
  // The kovrasm journal line and the lines the servers add; {url}, {path}, {base} (the URL up
  // to the path's slash) and {proxyport} are filled in, "*" matches anything.
  const char* journal;
  // The lines this call must add to the build server's and the proxy's journals, in order; an
  // empty list means the request must not reach that server.
  Lines served = {};
  Lines proxied = {};
  // Used only for calls through the proxy; null passes a null pointer, which the journal shows as
  // user=(null) and password=(null).
  const wchar_t* user = L"tvuser";
  const wchar_t* password = L"tvpass";
  Passed passed = Passed::AsClient;
  // The third argument of ZTAC3DownloadFileEx; in the table, reserved=1 gives status 4001 and no
  // request.
  DWORD reserved = 0;
  // A name with a backslash puts the target in a subfolder that is never created, so no previous
  // file is written for it.
  const wchar_t* target = kServedFile;
};

// Each row runs as its own test, named by its name field. In
// direct_wide_strings_to_an_ansi_client, UTF-16 text read as ANSI stops after its first character,
// because the second byte of an ASCII character in UTF-16 is zero; hence url=h and path=C.
const DownloadCase kDownloadCases[] = {
    {.name = "direct",
     .call = Call::Direct, .client = Client::Wide, .host = Host::Loopback, .path = L"sp.bin", .status = 4000,
     .journal = "ZTAC3DownloadFileEx form=wide url={url} path={path} reserved=0 status=4000 http=200 bytes=300000 error=0",
     .served = {"GET /sp.bin 200"}},
    {.name = "direct_chunked_ansi",
     .call = Call::Direct, .client = Client::Ansi, .host = Host::Loopback, .path = L"chunked/sp.bin", .status = 4000,
     .journal = "ZTAC3DownloadFileEx form=ansi url={url} path={path} reserved=0 status=4000 http=200 bytes=300000 error=0",
     .served = {"GET /chunked/sp.bin 200"}},
    {.name = "without_proxy_no_length",
     .call = Call::WithoutProxy, .client = Client::Wide, .host = Host::Loopback, .path = L"nolength/sp.bin", .status = 4000,
     .journal = "DownloadFileEx form=wide url={url} path={path} server=(null) port=0 user=(null) password=(null) "
                "status=4000 http=200 bytes=300000 error=0",
     .served = {"GET /nolength/sp.bin 200"}},
    {.name = "direct_redirect",
     .call = Call::Direct, .client = Client::Ansi, .host = Host::Loopback, .path = L"redirect/chunked/sp.bin", .status = 4000,
     .journal = "ZTAC3DownloadFileEx form=ansi url={url} path={path} reserved=0 status=4000 http=200 bytes=300000 error=0",
     .served = {"GET /redirect/chunked/sp.bin 302", "GET /chunked/sp.bin 200"}},
    {.name = "direct_not_found",
     .call = Call::Direct, .client = Client::Wide, .host = Host::Loopback, .path = L"missing.bin", .status = 4004,
     .journal = "ZTAC3DownloadFileEx form=wide url={url} path={path} reserved=0 status=4004 http=404 bytes=0 error=0",
     .served = {"GET /missing.bin 404"}},
    {.name = "direct_body_short",
     .call = Call::Direct, .client = Client::Wide, .host = Host::Loopback, .path = L"short/sp.bin", .status = 4006,
     .journal = "ZTAC3DownloadFileEx form=wide url={url} path={path} reserved=0 status=4006 http=200 bytes=150000 error=*",
     .served = {"GET /short/sp.bin 200"}},
    {.name = "direct_connection_refused",
     .call = Call::Direct, .client = Client::Wide, .host = Host::ClosedPort, .path = L"sp.bin", .status = 4003,
     .journal = "ZTAC3DownloadFileEx form=wide url={url} path={path} reserved=0 status=4003 http=- bytes=0 error=12029"},
    {.name = "direct_name_not_resolved",
     .call = Call::Direct, .client = Client::Wide, .host = Host::Unresolvable, .path = L"sp.bin", .status = 4003,
     .journal = "ZTAC3DownloadFileEx form=wide url={url} path={path} reserved=0 status=4003 http=- bytes=0 error=12007"},
    {.name = "direct_target_folder_missing",
     .call = Call::Direct, .client = Client::Wide, .host = Host::Loopback, .path = L"sp.bin", .status = 4005,
     .journal = "ZTAC3DownloadFileEx form=wide url={url} path={path} reserved=0 status=4005 http=200 bytes=0 error=*",
     .served = {"GET /sp.bin 200"}, .target = L"absent\\sp.bin"},
    {.name = "direct_reserved_not_zero",
     .call = Call::Direct, .client = Client::Wide, .host = Host::Loopback, .path = L"sp.bin", .status = 4001,
     .journal = "ZTAC3DownloadFileEx form=wide url={url} path={path} reserved=1 status=4001 http=- bytes=0 error=0",
     .reserved = 1},
    {.name = "direct_version_query_fails",
     .call = Call::Direct, .client = Client::VersionFails, .host = Host::Loopback, .path = L"sp.bin", .status = 4002,
     .journal = "ZTAC3DownloadFileEx form=unknown reserved=0 status=4002"},
    {.name = "direct_wide_strings_to_an_ansi_client",
     .call = Call::Direct, .client = Client::Ansi, .host = Host::Loopback, .path = L"sp.bin", .status = 4001,
     .journal = "ZTAC3DownloadFileEx form=ansi url=h path=C reserved=0 status=4001 http=- bytes=0 error=0",
     .passed = Passed::Wide},
    {.name = "proxy_ansi_strings_to_a_wide_client",
     .call = Call::ThroughProxy, .client = Client::Wide, .host = Host::Loopback, .path = L"sp.bin", .status = 4001,
     .journal = "DownloadFileEx form=wide url=* status=4001 http=- bytes=0 error=0",
     .passed = Passed::Ansi},
    {.name = "proxy_right_credentials",
     .call = Call::ThroughProxy, .client = Client::Wide, .host = Host::Loopback, .path = L"sp.bin", .status = 4000,
     .journal = "DownloadFileEx form=wide url={url} path={path} server=localhost port={proxyport} user=tvuser "
                "password=tvpass status=4000 http=200 bytes=300000 error=0",
     .served = {"GET /sp.bin 200"},
     .proxied = {"GET {url} auth=missing status=407", "GET {url} auth=ok status=200"}},
    {.name = "proxy_unresolvable_name_chunked_ansi",
     .call = Call::ThroughProxy, .client = Client::Ansi, .host = Host::Unresolvable, .path = L"chunked/sp.bin", .status = 4000,
     .journal = "DownloadFileEx form=ansi url={url} path={path} server=localhost port={proxyport} user=tvuser "
                "password=tvpass status=4000 http=200 bytes=300000 error=0",
     .served = {"GET /chunked/sp.bin 200"},
     .proxied = {"GET {url} auth=missing status=407", "GET {url} auth=ok status=200"}},
    {.name = "proxy_redirect_no_length",
     .call = Call::ThroughProxy, .client = Client::Wide, .host = Host::Unresolvable, .path = L"redirect/nolength/sp.bin",
     .status = 4000,
     .journal = "DownloadFileEx form=wide url={url} path={path} server=localhost port={proxyport} user=tvuser "
                "password=tvpass status=4000 http=200 bytes=300000 error=0",
     .served = {"GET /redirect/nolength/sp.bin 302", "GET /nolength/sp.bin 200"},
     .proxied = {"GET {url} auth=missing status=407", "GET {url} auth=ok status=302",
                 "GET {base}nolength/sp.bin auth=ok status=200"}},
    {.name = "proxy_not_found",
     .call = Call::ThroughProxy, .client = Client::Wide, .host = Host::Loopback, .path = L"missing.bin", .status = 4004,
     .journal = "DownloadFileEx form=wide url={url} path={path} server=localhost port={proxyport} user=tvuser "
                "password=tvpass status=4004 http=404 bytes=0 error=0",
     .served = {"GET /missing.bin 404"},
     .proxied = {"GET {url} auth=missing status=407", "GET {url} auth=ok status=404"}},
    {.name = "proxy_wrong_credentials",
     .call = Call::ThroughProxy, .client = Client::Wide, .host = Host::Loopback, .path = L"sp.bin", .status = 4004,
     .journal = "DownloadFileEx form=wide url={url} path={path} server=localhost port={proxyport} user=tvuser "
                "password=wrong status=4004 http=407 bytes=0 error=0",
     .proxied = {"GET {url} auth=missing status=407", "GET {url} auth=wrong status=407"},
     .password = L"wrong"},
    {.name = "proxy_without_credentials",
     .call = Call::ThroughProxy, .client = Client::Ansi, .host = Host::Loopback, .path = L"sp.bin", .status = 4004,
     .journal = "DownloadFileEx form=ansi url={url} path={path} server=localhost port={proxyport} user=(null) "
                "password=(null) status=4004 http=407 bytes=0 error=0",
     .proxied = {"GET {url} auth=missing status=407"},
     .user = nullptr, .password = nullptr},
};

// The string arguments of one call, in one form, kept alive until the call returns.
class Strings {
 public:
  explicit Strings(bool ansi) : ansi_(ansi) {}
  // Returns a copy of text in the chosen form, or null for null so that optional arguments stay
  // null; each copy lives as long as this object.
  const void* operator()(const wchar_t* text) {
    if (text == nullptr) return nullptr;
    if (!ansi_) return wide_.emplace_back(text).c_str();
    // Zero bytes beyond the terminator: a reader that takes the text as UTF-16 stops in them.
    return ansiTexts_.emplace_back(Ansi(text) + std::string(3, '\0')).c_str();
  }

 private:
  bool ansi_;
  // A deque keeps earlier elements in place when more are added, so pointers returned for earlier
  // arguments stay valid while the other arguments of the same call are converted.
  std::deque<std::wstring> wide_;
  std::deque<std::string> ansiTexts_;
};

// One build server and one proxy serve the whole suite. Their journals keep growing across tests,
// so each test records the line counts before its call and compares only what follows.
class KovrasmTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<BuildServer>();
    proxy_ = std::make_unique<ForwardProxy>();
    server_->root().WriteFile(kServedFile, ServedBytes());
  }
  static void TearDownTestSuite() {
    // Stops the proxy before the build server, the reverse of the order in which they were
    // created.
    proxy_.reset();
    server_.reset();
  }

  // A server that is not running fails each test here, before any download is tried.
  void SetUp() override {
    ASSERT_TRUE(server_->running());
    ASSERT_TRUE(proxy_->running());
  }

  static std::unique_ptr<BuildServer> server_;
  static std::unique_ptr<ForwardProxy> proxy_;
};

std::unique_ptr<BuildServer> KovrasmTest::server_;
std::unique_ptr<ForwardProxy> KovrasmTest::proxy_;

// Lets gtest print a case by its name in failure messages instead of dumping its bytes.
void PrintTo(const DownloadCase& test, std::ostream* out) { *out << test.name; }

class KovrasmDownload : public KovrasmTest, public testing::WithParamInterface<DownloadCase> {};

TEST_P(KovrasmDownload, AsTheTableSays) {
  const std::string served = ServedBytes();
  const DownloadCase& test = GetParam();
  {
    StandinFolder standins;
    // 7.0 is 700 and 5.0 is 500. The test below shows 5.1 (501) taking UTF-16 and 0.99 (99) taking
    // ANSI, which puts 5.0 on the ANSI side.
    const char* version = test.client == Client::Wide ? "major=7\r\nminor=0\r\n"
                          : test.client == Client::Ansi ? "major=5\r\nminor=0\r\n"
                                                        : "fails=1\r\n";
    standins.folder().WriteFile(L"dastrel.standin.ini", std::string("[dastrel]\r\n") + version);
    const HMODULE kovrasm = standins.Load(L"kovrasm.dll");
    auto* direct = Export<ZTAC3DownloadFileExFunction>(kovrasm, ZTAC3DownloadFileExName);
    auto* download = Export<DownloadFileExFunction>(kovrasm, DownloadFileExName);
    ASSERT_TRUE(direct != nullptr && download != nullptr);

    // Through the proxy, the table expects success even for the unresolvable host, because there
    // the client hands the whole URL to the proxy instead of resolving the host itself.
    const std::wstring host = test.host == Host::Unresolvable ? torvane::test::kUnresolvableHost : L"127.0.0.1";
    // The base ends with a slash, so {base} followed by a relative path forms the redirect target,
    // as in {base}nolength/sp.bin.
    const std::wstring base = L"http://" + host + L":" +
                              std::to_wstring(test.host == Host::ClosedPort ? kClosedPort : server_->port()) + L"/";
    const std::wstring url = base + test.path;
    const std::wstring target = standins / test.target;
    const bool targetFolderExists = std::wstring_view(test.target).find(L'\\') == std::wstring_view::npos;
    if (targetFolderExists) standins.folder().WriteFile(test.target, kPrevious);
    const std::size_t servedBefore = server_->JournalLines().size();
    const std::size_t proxiedBefore = proxy_->JournalLines().size();

    // AsClient with an ANSI client gives ANSI, and a forced Ansi gives ANSI whatever the client;
    // everything else, VersionFails included, passes UTF-16.
    const bool ansi = test.passed == Passed::Ansi || (test.passed == Passed::AsClient && test.client == Client::Ansi);
    Strings strings(ansi);
    const std::wstring proxyName = torvane::test::kProxyHostName;
    // Every string goes through strings, so all arguments share one form and outlive the call.
    const DWORD status =
        test.call == Call::Direct ? direct(strings(url.c_str()), strings(target.c_str()), test.reserved)
        : test.call == Call::WithoutProxy
            ? download(strings(url.c_str()), strings(target.c_str()), nullptr, 0, nullptr, nullptr)
            : download(strings(url.c_str()), strings(target.c_str()), strings(proxyName.c_str()), proxy_->port(),
                       strings(test.user), strings(test.password));
    EXPECT_EQ(status, test.status);

    // When the folder exists, the target must hold either the whole served file after success or
    // the previous text untouched after failure; when it does not, no file may appear.
    if (targetFolderExists) {
      const std::string stored = ReadFileBytes(target);
      if (test.status == DownloadStatusStored) {
        EXPECT_TRUE(stored == served) << "the whole file replaces the previous one; " << stored.size() << " bytes";
      } else {
        EXPECT_EQ(stored, kPrevious) << "a failed download leaves the target as it was";
      }
    } else {
      EXPECT_FALSE(torvane::test::FileExists(target));
    }
    // No file matching kov*.tmp may remain after the call, whether the call succeeded or failed.
    EXPECT_EQ(standins.FilesMatching(L"kov*.tmp"), std::vector<std::wstring>{}) << "no temporary file is left";

    // Fills a table pattern's placeholders with this call's URL, target path, base and proxy port,
    // which are known only at run time.
    auto fill = [&](std::string pattern) {
      Replace(pattern, "{url}", Utf8(url));
      Replace(pattern, "{path}", Utf8(target));
      Replace(pattern, "{base}", Utf8(base));
      Replace(pattern, "{proxyport}", std::to_string(proxy_->port()));
      return pattern;
    };
    const Lines journal = standins.Journal(L"kovrasm.journal");
    // Each call writes exactly one kovrasm journal line; on failure the message prints whatever
    // lines came instead.
    ASSERT_EQ(journal.size(), 1u) << testing::PrintToString(journal);
    EXPECT_TRUE(MatchesPattern(fill(test.journal), journal[0])) << journal[0] << "\ndoes not match\n" << fill(test.journal);

    const Lines allServed = server_->JournalLines();
    // The build server's new lines must equal the expected ones exactly and in order.
    EXPECT_EQ(Lines(allServed.begin() + static_cast<std::ptrdiff_t>(servedBefore), allServed.end()), test.served);
    // WinHTTP may send the request without credentials more than once before it answers the
    // challenge (Wine 8 sends it twice): repeats of a line count once.
    const Lines allProxied = proxy_->JournalLines();
    Lines proxied;
    // Collapses only neighbouring duplicates: auth=missing, auth=missing, auth=ok becomes
    // auth=missing, auth=ok.
    for (auto line = allProxied.begin() + static_cast<std::ptrdiff_t>(proxiedBefore); line != allProxied.end(); ++line) {
      if (proxied.empty() || proxied.back() != *line) proxied.push_back(*line);
    }
    Lines expectedProxied;
    for (const std::string& line : test.proxied) expectedProxied.push_back(fill(line));
    EXPECT_EQ(proxied, expectedProxied);
  }
}

// Names each instance after its case, as in Table/KovrasmDownload.AsTheTableSays/direct.
INSTANTIATE_TEST_SUITE_P(Table, KovrasmDownload, testing::ValuesIn(kDownloadCases),
                         [](const testing::TestParamInfo<DownloadCase>& test) { return std::string(test.param.name); });

// The string form comes from "dastrel.dll" beside the library, each call asking anew.
TEST_F(KovrasmTest, AsksTheClientVersionBesideItselfAtEveryCall) {
  StandinFolder standins;
  // 5.1 is 501, so kovrasm takes UTF-16 strings for this first call.
  standins.folder().WriteFile(L"dastrel.standin.ini", "[dastrel]\r\nmajor=5\r\nminor=1\r\n");
  auto* direct = Export<ZTAC3DownloadFileExFunction>(standins.Load(L"kovrasm.dll"), ZTAC3DownloadFileExName);
  ASSERT_NE(direct, nullptr);
  const std::wstring url = server_->Url(kServedFile);
  const std::wstring target = standins / kServedFile;
  EXPECT_EQ(direct(url.c_str(), target.c_str(), 0), DownloadStatusStored) << "5.1 (501) takes UTF-16";
  // Rewriting the settings between calls changes the form for the next call without reloading
  // anything, which shows that the version is asked anew at each call.
  standins.folder().WriteFile(L"dastrel.standin.ini", "[dastrel]\r\nmajor=0\r\nminor=99\r\n");
  EXPECT_EQ(direct(Ansi(url).c_str(), Ansi(target).c_str(), 0), DownloadStatusStored) << "0.99 (99) takes ANSI";
  // dastrel journals kovrasm.dll as its caller, one line for each call.
  EXPECT_EQ(standins.Journal(L"dastrel.journal"),
            (Lines{"GetVersionNumeric reserved1=0 reserved2=0 result=1 major=5 minor=1 caller=kovrasm.dll",
                   "GetVersionNumeric reserved1=0 reserved2=0 result=1 major=0 minor=99 caller=kovrasm.dll"}));
}

TEST_F(KovrasmTest, VersionLibraryMissing) {
  StandinFolder standins;
  // With dastrel.dll deleted, the version cannot be queried. The form is then unknown and the call
  // ends with 4002, and the port still shows in the journal.
  ASSERT_TRUE(::DeleteFileW((standins / L"dastrel.dll").c_str()));
  auto* download = Export<DownloadFileExFunction>(standins.Load(L"kovrasm.dll"), DownloadFileExName);
  ASSERT_NE(download, nullptr);
  const std::wstring url = server_->Url(kServedFile);
  const std::wstring target = standins / kServedFile;
  EXPECT_EQ(download(url.c_str(), target.c_str(), nullptr, 8080, nullptr, nullptr), 4002u);
  EXPECT_EQ(standins.Journal(L"kovrasm.journal"), Lines{"DownloadFileEx form=unknown port=8080 status=4002"});
}

TEST_F(KovrasmTest, VariantWithoutZtac3Export) {
  StandinFolder standins;
  // Replaces kovrasm.dll with a build that lacks the ZTAC3DownloadFileEx export; DownloadFileEx
  // must still work on its own.
  standins.folder().CopyIn(torvane::test::SelfFolder() + L"kovrasm_noexport.dll", L"kovrasm.dll");
  const HMODULE kovrasm = standins.Load(L"kovrasm.dll");
  EXPECT_EQ(Export<ZTAC3DownloadFileExFunction>(kovrasm, ZTAC3DownloadFileExName), nullptr);
  auto* download = Export<DownloadFileExFunction>(kovrasm, DownloadFileExName);
  ASSERT_NE(download, nullptr);
  const std::wstring url = server_->Url(kServedFile);
  const std::wstring target = standins / kServedFile;
  EXPECT_EQ(download(url.c_str(), target.c_str(), nullptr, 0, nullptr, nullptr), DownloadStatusStored);
}

}  // namespace
