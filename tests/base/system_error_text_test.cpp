#include "base/system_error_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SystemErrorText, GivesTheSystemsMessageOrNothing) {
  std::wstring text(SystemErrorTextCapacity, L'#');
  GetSystemErrorText(ERROR_FILE_NOT_FOUND, text.data());
  WCHAR expected[512] = {};
  ASSERT_GT(::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_FILE_NOT_FOUND,
                             LANG_USER_DEFAULT, expected, 512, nullptr),
            0u);
  EXPECT_STREQ(text.c_str(), expected) << "the text as the system gives it, line break included";

  // A code the system has no message for leaves an empty text, not the previous contents.
  GetSystemErrorText(0x2FFFFFFF, text.data());
  EXPECT_STREQ(text.c_str(), L"");

  GetSystemErrorText(ERROR_FILE_NOT_FOUND, nullptr);  // refused without a crash
}

}  // namespace
