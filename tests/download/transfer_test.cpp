// The file itself: fetched by tvupgrade.exe from the loopback build server in every way an
// HTTP/1.1 server may send it, it arrives byte for byte; a transfer that breaks off leaves
// nothing at the target.
#include "tests/download/product_folder.h"
#include "tests/support/log_reader.h"
#include "tests/support/loopback_servers.h"
#include "tests/support/temp_folder.h"
#include "tests/support/program_run.h"
#include "upgrade/upgrade_errors.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using torvane::test::TempFolder;

constexpr const wchar_t* kServedName = L"big.bin";

class TransferTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<torvane::test::BuildServer>();
    // Not a multiple of any block size on the way.
    std::mt19937 generator(11);
    served_.resize(3 * 1024 * 1024 + 5);
    for (char& byte : served_) byte = static_cast<char>(generator() & 0xFF);
    server_->root().WriteFile(kServedName, served_);
  }
  static void TearDownTestSuite() { server_.reset(); }

  static std::unique_ptr<torvane::test::BuildServer> server_;
  static std::string served_;

  torvane::test::LogFolder logs_;
};

std::unique_ptr<torvane::test::BuildServer> TransferTest::server_;
std::string TransferTest::served_;

TEST_F(TransferTest, ArrivesByteForByteOrNotAtAll) {
  ASSERT_TRUE(server_->running());
  const struct {
    const char* name;
    std::wstring path;  // on the server
    DWORD exitCode;
  } cases[] = {
      {"with Content-Length", kServedName, 0},
      {"chunked", std::wstring(L"chunked/") + kServedName, 0},
      {"ended by closing the connection", std::wstring(L"nolength/") + kServedName, 0},
      {"after a redirect", std::wstring(L"redirect/chunked/") + kServedName, 0},
      {"broken off after half of it", std::wstring(L"short/") + kServedName, DownloadErrorNoUrlDelivered},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::DeleteFileW(torvane::test::kLogFile);
    TempFolder folder;
    const torvane::test::ProductFolder product(folder.path());
    product.SetClientVersion(10, 0);
    const std::vector<std::wstring> before = torvane::test::NamesIn(folder.path(), L"*", true);
    const std::wstring target = folder / L"sp.bin";

    const torvane::test::ToolRun run =
        torvane::test::RunTool(product.tool(), {L"download", target, server_->Url(c.path)}, folder.path());

    EXPECT_EQ(run.exitCode, c.exitCode);
    if (c.exitCode == 0) {
      EXPECT_TRUE(torvane::test::ReadFileBytes(target) == served_) << "the file differs from the served one";
    } else {
      // Neither the target nor a piece of it on the way; only the run's own records are new.
      std::vector<std::wstring> after = torvane::test::NamesIn(folder.path(), L"*", true);
      std::erase_if(after, [](const std::wstring& name) { return name.starts_with(L"tool.") || name.ends_with(L".journal"); });
      EXPECT_EQ(after, before);
    }
  }
}

}  // namespace
