// `tvupgrade signature <file>` run for real on the publisher fixtures that the build signed with
// osslsigncode, under each kind of machine policy in the prefix's real HKEY_LOCAL_MACHINE. The
// certificate lines must carry sha256sum's thumbprints of the openssl certificates, signer first.
#include "tests/support/child_process.h"
#include "tests/support/publisher_policy_key.h"
#include "tests/support/temp_folder.h"
#include "tests/tools/tool_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torvane::test::FixtureThumbprint;
using torvane::test::PublisherPolicyKey;
using torvane::test::SigningFixture;
using torvane::test::TempFolder;
using torvane::test::ToolRun;

// Copies each wide unit into a char unchanged, so it only suits ASCII text such as the thumbprints
// compared here.
std::string Narrow(const std::wstring& ascii) { return std::string(ascii.begin(), ascii.end()); }

// One chain line as the tool prints it: the fixture certificate's thumbprint, a space, the common
// name and a newline.
std::string Certificate(const wchar_t* name, const char* commonName) {
  return "certificate: " + Narrow(FixtureThumbprint(name)) + " " + commonName + "\n";
}

// The chain lines of each fixture.
std::string ChainOf(const std::wstring& fixture) {
  // The signed fixture's chain is expected signer first, then intermediate, then root, and the
  // output must match in that order.
  if (fixture == L"spsample-signed.exe") {
    return Certificate(L"publisher", "torvane sample publisher") +
           Certificate(L"intermediate", "torvane sample intermediate") + Certificate(L"root", "torvane sample root");
  }
  // The other fixture has a single certificate. The unsigned and changed fixtures print no chain
  // lines at all, so their output goes straight from the signature line to the pinned line.
  if (fixture == L"spsample-other.exe") return Certificate(L"other", "other publisher");
  return "";
}

// Which machine policy the test writes before running the tool. None leaves the key untouched.
enum class Policy { None, PinRoot, PinPublisher, PinOther, Unusable };

// The whole expected stdout is built as signature, then ChainOf(fixture), then pinned, so each row
// only states the two lines that vary.
struct Row {
  const char* name;
  const wchar_t* fixture;
  Policy policy;
  const char* signature;  // the first line
  const char* pinned;     // the last line(s)
  DWORD exitCode;
};

// An unusable policy prints an extra policy error line, then falls back to "pinned: no".
const char* const kUnusable = "policy: error 577 (the publisher policy cannot be used)\npinned: no\n";

// In every row the exit code is 1 exactly when the last line is "pinned: no". Without a policy the
// exit is 0 even for unsigned or changed files. Pinning either the root or the publisher pins the
// signed fixture.
const Row kRows[] = {
    {"SignedNoPolicy", L"spsample-signed.exe", Policy::None, "signature: valid\n", "pinned: no policy\n", 0},
    {"OtherNoPolicy", L"spsample-other.exe", Policy::None, "signature: valid\n", "pinned: no policy\n", 0},
    {"UnsignedNoPolicy", L"spsample-unsigned.exe", Policy::None, "signature: none\n", "pinned: no policy\n", 0},
    {"ChangedNoPolicy", L"spsample-changed.exe", Policy::None, "signature: invalid 80096010\n", "pinned: no policy\n",
     0},
    {"SignedRootPinned", L"spsample-signed.exe", Policy::PinRoot, "signature: valid\n", "pinned: yes\n", 0},
    {"SignedPublisherPinned", L"spsample-signed.exe", Policy::PinPublisher, "signature: valid\n", "pinned: yes\n", 0},
    {"SignedOtherPinned", L"spsample-signed.exe", Policy::PinOther, "signature: valid\n", "pinned: no\n", 1},
    {"OtherRootPinned", L"spsample-other.exe", Policy::PinRoot, "signature: valid\n", "pinned: no\n", 1},
    {"OtherOtherPinned", L"spsample-other.exe", Policy::PinOther, "signature: valid\n", "pinned: yes\n", 0},
    {"UnsignedRootPinned", L"spsample-unsigned.exe", Policy::PinRoot, "signature: none\n", "pinned: no\n", 1},
    {"ChangedPublisherPinned", L"spsample-changed.exe", Policy::PinPublisher, "signature: invalid 80096010\n",
     "pinned: no\n", 1},
    {"SignedUnusablePolicy", L"spsample-signed.exe", Policy::Unusable, "signature: valid\n", kUnusable, 1},
};

class SignatureCommand : public testing::TestWithParam<Row> {
 protected:
  // Each test gets its own copy of the tool and its DLLs, so the fixture copied in later sits
  // beside them.
  SignatureCommand() {
    const std::wstring bin = torvane::test::SelfFolder();
    for (const wchar_t* name : {L"tvupgrade.exe", L"dastrel.dll", L"tarnmisc.dll", L"kovrasm.dll"}) {
      folder_.CopyIn(bin + name, name);
    }
  }
  // Runs the copied tool with folder_ as its working directory.
  ToolRun Run(const std::vector<std::wstring>& args) const {
    return torvane::test::RunTool(folder_ / L"tvupgrade.exe", args, folder_.path());
  }

  TempFolder folder_;
  PublisherPolicyKey policy_;
};

TEST_P(SignatureCommand, PrintsTheCheckAndTheChain) {
  const Row& row = GetParam();
  // The policy is written before the tool runs. Unusable pins a string that is not a thumbprint.
  switch (row.policy) {
    case Policy::None: break;
    case Policy::PinRoot: policy_.Pin({FixtureThumbprint(L"root")}); break;
    case Policy::PinPublisher: policy_.Pin({FixtureThumbprint(L"publisher")}); break;
    case Policy::PinOther: policy_.Pin({FixtureThumbprint(L"other")}); break;
    case Policy::Unusable: policy_.Pin({L"not a thumbprint"}); break;
  }
  // A copy in a folder of its own, so that the path is an ordinary C:\ path.
  folder_.CopyIn(SigningFixture(row.fixture), L"sp.exe");
  const ToolRun run = Run({L"signature", folder_ / L"sp.exe"});
  EXPECT_EQ(run.out, row.signature + ChainOf(row.fixture) + row.pinned);
  EXPECT_EQ(run.exitCode, row.exitCode);
  EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Rows, SignatureCommand, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

// Reuses the fixture's tool copy and policy key without a parameter row.
class SignatureCommandUsage : public SignatureCommand {};

// A missing file is a failure with exit code 1. Wrong argument counts are usage errors with exit
// code 2, usage text on stderr and nothing on stdout.
TEST_F(SignatureCommandUsage, MissingFileAndWrongUsage) {
  ToolRun run = Run({L"signature", folder_ / L"absent.exe"});
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_TRUE(run.out.starts_with("failed: 2 ")) << run.out;

  for (const std::vector<std::wstring>& args :
       {std::vector<std::wstring>{L"signature"}, std::vector<std::wstring>{L"signature", L"a.exe", L"b.exe"}}) {
    run = Run(args);
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("  tvupgrade signature <file>\n"), std::string::npos) << run.err;
  }
}

}  // namespace
