// What the installation-guard tests share: the five slots of an installation event, unique
// event names, access lists as SDDL text, and command lines and reports of a copy of the test
// program that runs as a child.
#pragma once

#include "base/win.h"
#include "tests/support/child_process.h"
#include "tests/support/narrow_text.h"
#include "tests/support/temp_folder.h"
#include "upgrade/installation_event.h"

#include <string>
#include <string_view>

namespace torvane::test {

// The caller's side of one installation event; the destructor closes what a failed test left.
struct EventSlots {
  SECURITY_ATTRIBUTES* pSecurityAttributes = nullptr;
  PSID pSid = nullptr;
  PACL pAcl = nullptr;
  PSECURITY_DESCRIPTOR pSecurityDescriptor = nullptr;
  HANDLE hEvent = nullptr;

  EventSlots() = default;
  EventSlots(const EventSlots&) = delete;
  EventSlots& operator=(const EventSlots&) = delete;
  ~EventSlots();

  HANDLE Create(LPCWSTR pszName);
  bool Close();
  // How many of the four security slots hold an object.
  int FilledSecuritySlots() const;
};

// An event base name no other test or run uses: "<prefix>-<process id>-<counter>".
std::wstring UniqueBaseName(std::wstring_view prefix);

// True when an event of exactly this name can be opened.
bool EventExists(const std::wstring& name);

// The access list of a descriptor, and of a kernel object as read back from it, as SDDL text
// ("D:..."); "(unreadable)" when it cannot be read.
std::wstring DaclText(PSECURITY_DESCRIPTOR pSecurityDescriptor);
std::wstring DaclTextOf(HANDLE hObject);

// A report written by a child as UTF-16LE text, and read back.
void WriteReport(const std::wstring& path, const std::wstring& text);
std::wstring ReadReport(const std::wstring& path);

}  // namespace torvane::test
