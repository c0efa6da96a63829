/*
 * Registers the test document type under HKEY_CLASSES_ROOT on construction and deletes it on
 * destruction: the extension's default value names the prog id, and each verb's command runs this
 * test program in its "doc" role. registered() tells whether every write succeeded.
 */
#include "tests/process/document_type.h"

#include "tests/support/child_process.h"

#include <string>

namespace torvane::test {
namespace {

constexpr const wchar_t* kProgId = L"TorvaneTest.tvdoc";
constexpr const wchar_t* kVerbs[] = {L"open", L"tvcheck"};

bool SetDefaultValue(const std::wstring& subKey, const std::wstring& value) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  // The size is in bytes and includes the terminator: ".tvdoc" gives (6 + 1) * 2 = 14.
  const LSTATUS set = ::RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                       static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
  ::RegCloseKey(key);
  return set == ERROR_SUCCESS;
}

std::wstring VerbKey(const wchar_t* verb) { return std::wstring(kProgId) + L"\\shell\\" + verb; }

}  // namespace

DocumentType::DocumentType() {
  registered_ = SetDefaultValue(kDocumentExtension, kProgId);
  for (const wchar_t* verb : kVerbs) {
    // The && short-circuits, so after one failed write no later verb is written; the shell fills
    // %1 with the document and %* with the remaining parameters.
    registered_ = registered_ && SetDefaultValue(VerbKey(verb) + L"\\command", Quote(SelfPath()) + L" --child doc " +
                                                                                 verb + L" \"%1\" %*");
  }
}

DocumentType::~DocumentType() {
  // Leaves first: RegDeleteKeyW removes only keys without subkeys.
  for (const wchar_t* verb : kVerbs) {
    ::RegDeleteKeyW(HKEY_CLASSES_ROOT, (VerbKey(verb) + L"\\command").c_str());
    ::RegDeleteKeyW(HKEY_CLASSES_ROOT, VerbKey(verb).c_str());
  }
  ::RegDeleteKeyW(HKEY_CLASSES_ROOT, (std::wstring(kProgId) + L"\\shell").c_str());
  ::RegDeleteKeyW(HKEY_CLASSES_ROOT, kProgId);
  ::RegDeleteKeyW(HKEY_CLASSES_ROOT, kDocumentExtension);
}

}  // namespace torvane::test
