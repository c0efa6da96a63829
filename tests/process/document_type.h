// The document type ".tvdoc", registered under HKEY_CLASSES_ROOT of the prefix while the object
// lives: its verbs "open" and "tvcheck" start this test program's "doc" role with the verb, the
// document and the parameters (process_roles.h).
#pragma once

#include "base/win.h"

namespace torvane::test {

inline constexpr const wchar_t* kDocumentExtension = L".tvdoc";

class DocumentType {
 public:
  DocumentType();
  DocumentType(const DocumentType&) = delete;
  DocumentType& operator=(const DocumentType&) = delete;
  // Removes every key it made, also after a failed test.
  ~DocumentType();

  bool registered() const { return registered_; }

 private:
  bool registered_ = false;
};

}  // namespace torvane::test
