/*
 * Backs the EventSlots type with the real CreateInstallationEvent and CloseInstallationEvent,
 * passing the address of each of its five slots so those calls fill and empty them in place. The
 * destructor closes whatever a failed assertion left held. The other helpers build unique names,
 * turn a descriptor's access list (built, or read back from a kernel object) into SDDL text, and
 * move reports between processes as raw UTF-16LE bytes.
 */
#include "tests/guard/guard_test_util.h"

#include "base/unique_resource.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <atomic>
#include <vector>

namespace torvane::test {

EventSlots::~EventSlots() {
  // Close is called only when the event or its attributes are still held, so destroying emptied
  // slots makes no call.
  if (hEvent != nullptr || pSecurityAttributes != nullptr) Close();
}

HANDLE EventSlots::Create(LPCWSTR pszName) {
  hEvent = CreateInstallationEvent(&pSecurityAttributes, &pSid, &pAcl, &pSecurityDescriptor, pszName);
  return hEvent;
}

bool EventSlots::Close() {
  return CloseInstallationEvent(&pSecurityAttributes, &pSid, &pAcl, &pSecurityDescriptor, &hEvent);
}

int EventSlots::FilledSecuritySlots() const {
  return (pSecurityAttributes != nullptr) + (pSid != nullptr) + (pAcl != nullptr) + (pSecurityDescriptor != nullptr);
}

std::wstring UniqueBaseName(std::wstring_view prefix) {
  static std::atomic<unsigned> counter{0};
  // The process id keeps concurrent runs apart; the atomic counter gives each call in this process
  // its own number, e.g. "tvkind-4120-0", then "tvkind-4120-1".
  return std::wstring(prefix) + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
}

bool EventExists(const std::wstring& name) {
  const unique_handle event(::OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
  return event.is_valid();
}

std::wstring DaclText(PSECURITY_DESCRIPTOR pSecurityDescriptor) {
  LPWSTR text = nullptr;
  if (pSecurityDescriptor == nullptr ||
      !::ConvertSecurityDescriptorToStringSecurityDescriptorW(pSecurityDescriptor, SDDL_REVISION_1,
                                                              DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return L"(unreadable)";
  }
  const unique_hlocal owner(text);
  return text;
}

std::wstring DaclTextOf(HANDLE hObject) {
  DWORD needed = 0;
  ::GetKernelObjectSecurity(hObject, DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  if (needed == 0) return L"(unreadable)";
  std::vector<BYTE> descriptor(needed);
  if (!::GetKernelObjectSecurity(hObject, DACL_SECURITY_INFORMATION, descriptor.data(), needed, &needed)) {
    return L"(unreadable)";
  }
  return DaclText(descriptor.data());
}

void WriteReport(const std::wstring& path, const std::wstring& text) {
  const std::string bytes = Utf16Bytes(text);
  const unique_hfile file(
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (file) ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::wstring ReadReport(const std::wstring& path) {
  const std::string bytes = ReadFileBytes(path);
  // Each pair of bytes is one character, low byte first (0x41 0x00 gives L'A'); an odd last byte
  // is dropped by the halving.
  std::wstring text(bytes.size() / 2, L'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return text;
}

}  // namespace torvane::test
