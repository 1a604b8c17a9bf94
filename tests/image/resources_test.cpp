/*
 * Follows resource lookup from a type and identifier to a handle, from the handle to a size and a
 * loaded block, and from there to the bytes. The tests supply the table themselves through
 * ModuleResources. One case walks the whole chain, one varies the parts of the key, and one hands
 * later steps the null that a failed step returns.
 */
#include <gtest/gtest.h>

#include "platform/resources.h"

namespace {
const std::uint8_t kImageBytes[] = {1, 2, 3, 4, 5};
const std::uint8_t kOtherBytes[] = {9};
}  // namespace

// This executable's own table, in place of the platform library's empty one.
std::span<const ResourceBlob> ModuleResources() {
  // Static, because the returned span only refers to the array. Identifier 1001 occurs under two
  // types, so both parts of the key matter; the last entry has a size but no bytes.
  static const ResourceBlob blobs[] = {
      {"IMAGE", 1001, kImageBytes, sizeof kImageBytes},
      {"IMAGE", 1002, kOtherBytes, sizeof kOtherBytes},
      {"FONT", 1001, kOtherBytes, sizeof kOtherBytes},
      {"IMAGE", 7, nullptr, 100},
  };
  return blobs;
}

namespace {

TEST(AResourceTable, HandsOutTheBlobOfATypeAndIdentifier) {
  HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(1001), "IMAGE");
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(SizeofResource(nullptr, resource), sizeof kImageBytes);
  HGLOBAL data = LoadResource(nullptr, resource);
  ASSERT_NE(data, nullptr);
  // Compares pointers: the result is the table's own array, not a copy.
  EXPECT_EQ(LockResource(data), kImageBytes);
}

TEST(AResourceTable, FindsNothingForAnotherTypeIdentifierNameOrModule) {
  int otherModule = 0;
  EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(1003), "IMAGE"), nullptr);
  // The type must match in case and in full length.
  EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(1001), "image"), nullptr);
  EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(1001), "IMAGES"), nullptr);
  EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(1001), MAKEINTRESOURCEA(1)), nullptr);
  // The text "1001" is not the integer identifier 1001.
  EXPECT_EQ(FindResourceA(nullptr, "1001", "IMAGE"), nullptr);
  EXPECT_EQ(FindResourceA(reinterpret_cast<HMODULE>(&otherModule), MAKEINTRESOURCEA(1001), "IMAGE"),
            nullptr);
}

TEST(AResourceTable, ReportsEachFailureToTheNextStep) {
  EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
  EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
  EXPECT_EQ(LockResource(nullptr), nullptr);
  HRSRC unloadable = FindResourceA(nullptr, MAKEINTRESOURCEA(7), "IMAGE");
  ASSERT_NE(unloadable, nullptr);
  EXPECT_EQ(LoadResource(nullptr, unloadable), nullptr);
}

}  // namespace
