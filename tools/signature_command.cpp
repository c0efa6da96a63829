/*
 * Runs the service pack's publisher check on one file and prints what it finds. It opens the file
 * for reading, reads its signature and the signer's certificate chain, and prints the verdict and
 * one line per certificate. It then reads the machine's publisher policy, and only that step
 * decides the exit code: without a pinned publisher the file may run whatever the signature line
 * said.
 */
#include "tools/signature_command.h"

#include "base/unique_resource.h"
#include "base/win.h"
#include "tools/code_meaning.h"
#include "tools/tool_output.h"
#include "upgrade/publisher_policy.h"
#include "upgrade/publisher_signature.h"

#include <cstdio>
#include <string>

namespace {

constexpr int kExitMayRun = 0;
constexpr int kExitMayNotRun = 1;
constexpr int kExitWrongArguments = -1;

std::string Hex(const BYTE* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    // Each byte gives two lower-case digits, high nibble first: 0xA7 becomes "a7".
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

std::string SignatureLine(LONG lResult) {
  if (lResult == 0) return "signature: valid";
  if (lResult == SignatureResultNone) return "signature: none";
  char szCode[9] = {};
  // Any other result is shown as its 32 bits in eight upper-case hexadecimal digits; szCode holds
  // those eight and the terminator.
  std::snprintf(szCode, sizeof(szCode), "%08lX", static_cast<unsigned long>(static_cast<DWORD>(lResult)));
  return std::string("signature: invalid ") + szCode;
}

}  // namespace

int RunSignatureCommand(const std::vector<std::wstring>& args) {
  if (args.size() != 1) return kExitWrongArguments;
  // Opened as the installation holds a service pack: read access, others may only read.
  const torvane::unique_hfile file(::CreateFileW(args[0].c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    Say("failed: " + ErrorDescription(::GetLastError()));
    return kExitMayNotRun;
  }
  PublisherSignature signature;
  if (!ReadPublisherSignature(file.get(), args[0].c_str(), &signature)) {
    // A false read is reported with the out-of-memory code, not with the last error.
    Say("failed: " + ErrorDescription(ERROR_NOT_ENOUGH_MEMORY));
    return kExitMayNotRun;
  }
  Say(SignatureLine(signature.lResult));
  for (const SignatureCertificate& cert : signature.chain) {
    Say("certificate: " + Hex(cert.thumbprint.bytes, Sha256DigestSize) + " " + Utf8(cert.szCommonName));
  }

  PublisherPolicy policy;
  DWORD dwCode = 0;
  if (!ReadPublisherPolicy(&policy, &dwCode)) {
    Say("policy: error " + std::to_string(dwCode) + " (" + DescribeUpgradeCode(dwCode) + ")");
    Say("pinned: no");
    return kExitMayNotRun;
  }
  if (!policy.bPinned) {
    Say("pinned: no policy");
    return kExitMayRun;
  }
  const bool pinned = IsPublisherPinned(policy, signature);
  Say(pinned ? "pinned: yes" : "pinned: no");
  return pinned ? kExitMayRun : kExitMayNotRun;
}
