// The free-space check asks about the volume of the module folder: its root, as VolumeRootOf
// finds it for drive and share paths in every form.
#include "upgrade/download_internal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VolumeRootOf, DriveAndShareRoots) {
  const struct {
    const wchar_t* path;
    const wchar_t* root;  // null: no root can be told
  } cases[] = {
      {L"C:\\x\\", L"C:\\"},
      {L"C:\\", L"C:\\"},
      {L"s:\\TV000001\\D0000000\\", L"s:\\"},
      {L"\\\\server\\share\\x\\", L"\\\\server\\share\\"},
      {L"\\\\server\\share\\", L"\\\\server\\share\\"},
      {L"\\\\server\\share", L"\\\\server\\share\\"},
      {L"\\\\?\\C:\\x\\", L"\\\\?\\C:\\"},
      {L"\\\\?\\UNC\\server\\share\\x\\", L"\\\\?\\UNC\\server\\share\\"},
      {L"\\\\?\\unc\\server\\share", L"\\\\?\\unc\\server\\share\\"},
      {L"\\\\.\\C:\\x\\", L"\\\\.\\C:\\"},
      // Nothing that names a volume.
      {L"", nullptr},
      {L"C:", nullptr},
      {L"x", nullptr},
      {L"\\", nullptr},
      {L"\\\\", nullptr},
      {L"\\\\server", nullptr},
      {L"\\\\server\\", nullptr},
      {L"\\\\server\\\\x", nullptr},
      {L"\\\\?\\", nullptr},
      {L"\\\\?\\UNC\\server", nullptr},
      {L"\\\\?\\UNC\\server\\", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.path)));
    WCHAR root[64];
    std::fill(std::begin(root), std::end(root), L'#');
    const bool found = torvane::VolumeRootOf(c.path, root, 64);
    if (c.root == nullptr) {
      EXPECT_FALSE(found) << testing::PrintToString(std::wstring(root, wcsnlen(root, 64)));
    } else {
      ASSERT_TRUE(found);
      EXPECT_STREQ(root, c.root);
    }
  }
}

TEST(VolumeRootOf, RootMustFitTheBuffer) {
  // "\\server\share\" is 15 units and its terminator one more.
  const wchar_t* path = L"\\\\server\\share\\x\\";
  const struct {
    std::size_t capacity;
    bool fits;
  } cases[] = {{0, false}, {3, false}, {15, false}, {16, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    WCHAR root[32];
    std::fill(std::begin(root), std::end(root), L'#');
    EXPECT_EQ(torvane::VolumeRootOf(path, root, c.capacity), c.fits);
    EXPECT_EQ(root[c.capacity], L'#') << "written beyond the buffer";
    if (c.fits) {
      EXPECT_STREQ(root, L"\\\\server\\share\\");
    }
  }
  WCHAR root[8];
  EXPECT_FALSE(torvane::VolumeRootOf(nullptr, root, 8));
  EXPECT_FALSE(torvane::VolumeRootOf(path, nullptr, 8));
}

}  // namespace
