/*
 * Checks the platform's Automation arrays and strings and its UuidCreate by their return codes,
 * memory layout and ownership. The array cases create an array, look at its bounds, element size,
 * data or lock count, and destroy it, which works only once its locks are released. The string
 * cases read the length stored in front of the text. The identifier case checks the fixed bits and
 * that repeated calls differ.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <tuple>

#include "platform/automation.h"
#include "platform/uuid.h"

namespace {

TEST(SafeArray, ReportsBoundsAndElementTypeOfEachDimension) {
  // Each bound is an element count followed by a lower bound: 3 from 0 gives 0 to 2, and 4 from -2
  // gives -2 to 1.
  const SAFEARRAYBOUND bounds[] = {{3, 0}, {4, -2}};
  SAFEARRAY* array = SafeArrayCreate(VT_I2, 2, bounds);
  ASSERT_NE(array, nullptr);
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(array, &vt), S_OK);
  EXPECT_EQ(vt, VT_I2);
  EXPECT_EQ(array->cbElements, 2u);

  LONG lower = 99;
  LONG upper = 99;
  EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
  EXPECT_EQ(std::tie(lower, upper), std::make_tuple(0, 2));
  EXPECT_EQ(SafeArrayGetLBound(array, 2, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(array, 2, &upper), S_OK);
  EXPECT_EQ(std::tie(lower, upper), std::make_tuple(-2, 1));
  // Dimensions count from 1, so 0 is out of range, as is 3 for an array of two.
  EXPECT_EQ(SafeArrayGetLBound(array, 0, &lower), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetUBound(array, 3, &upper), DISP_E_BADINDEX);

  auto* elements = static_cast<std::int16_t*>(array->pvData);
  // 3 times 4 elements make 12.
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(elements[i], 0) << "element " << i << " is not zeroed";
  }
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArray, AnEmptyVectorHasItsUpperBoundBelowItsLowerBound) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 0);
  ASSERT_NE(array, nullptr);
  LONG upper = 0;
  EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
  // The upper bound is lower + count - 1, here 0 + 0 - 1, so a loop from lower to upper runs zero
  // times.
  EXPECT_EQ(upper, -1);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArray, ElementSizesFollowTheElementType) {
  const std::pair<VARTYPE, ULONG> cases[] = {{VT_UI1, 1}, {VT_I1, 1},  {VT_I2, 2},
                                             {VT_UI2, 2}, {VT_I4, 4},  {VT_UI4, 4},
                                             {VT_R8, 8},  {VT_UI8, 8}, {VT_BSTR, sizeof(BSTR)}};
  for (const auto& [vt, size] : cases) {
    SAFEARRAY* array = SafeArrayCreateVector(vt, 0, 5);
    ASSERT_NE(array, nullptr) << "type " << vt;
    EXPECT_EQ(array->cbElements, size) << "type " << vt;
    SafeArrayDestroy(array);
  }
}

TEST(SafeArray, RefusesWhatItCannotHold) {
  // Three such dimensions of 8-byte elements come to almost 2^99 bytes, more than a 64-bit size
  // can express, so the call must fail instead of allocating a wrapped size.
  const SAFEARRAYBOUND huge[] = {{0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_UI8, 3, huge), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_UI1, 0, huge), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 4), nullptr);
}

TEST(SafeArray, LocksNestAndALockedArrayCannotBeDestroyed) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 16);
  ASSERT_NE(array, nullptr);
  // An unlock without a lock is refused and leaves the count at zero, as the count of 2 after two
  // locks shows.
  EXPECT_EQ(SafeArrayUnlock(array), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayLock(array), S_OK);
  void* data = nullptr;
  // Access takes a lock of its own, which only the matching unaccess gives back.
  EXPECT_EQ(SafeArrayAccessData(array, &data), S_OK);
  EXPECT_EQ(data, array->pvData);
  EXPECT_EQ(array->cLocks, 2u);

  // A refused destroy must leave the array whole, since it is used again below.
  EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
  EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnlock(array), S_OK);
  EXPECT_EQ(array->cLocks, 0u);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(SafeArray, DestroyingAStringArrayFreesItsStrings) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 2);
  ASSERT_NE(array, nullptr);
  // The array takes over the strings, so the test must not free them itself.
  static_cast<BSTR*>(array->pvData)[0] = SysAllocString(u"one");
  static_cast<BSTR*>(array->pvData)[1] = SysAllocString(u"two");
  // LeakSanitizer, in the sanitizer build, reports the strings if they survive.
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(Bstr, IsLengthPrefixedAndZeroTerminated) {
  BSTR text = SysAllocString(u"Ab\u00e9");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 3u);
  std::uint32_t byteCount = 0;
  // The prefix is the four bytes before the text. It counts bytes without the terminator: 3
  // characters of 2 bytes give 6.
  std::memcpy(&byteCount, reinterpret_cast<char*>(text) - 4, 4);
  EXPECT_EQ(byteCount, 6u);
  EXPECT_EQ(text[3], 0);
  SysFreeString(text);

  // The given length counts, so the embedded zero is content and does not end the string.
  BSTR withZero = SysAllocStringLen(u"a\0b", 3);
  EXPECT_EQ(SysStringLen(withZero), 3u);
  EXPECT_EQ(withZero[2], u'b');
  SysFreeString(withZero);

  BSTR blank = SysAllocStringLen(nullptr, 4);
  EXPECT_EQ(SysStringLen(blank), 4u);
  EXPECT_EQ(blank[0], 0);
  SysFreeString(blank);

  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST(UuidCreate, MakesDistinctVersion4Identifiers) {
  std::set<std::tuple<std::uint32_t, std::uint16_t, std::uint16_t>> seen;
  for (int i = 0; i < 64; ++i) {
    UUID uuid{};
    ASSERT_EQ(UuidCreate(&uuid), RPC_S_OK);
    // The version is the top four bits of Data3; the variant is the top two bits of Data4[0],
    // binary 10.
    EXPECT_EQ(uuid.Data3 >> 12, 4);
    EXPECT_EQ(uuid.Data4[0] & 0xC0, 0x80);
    // Data4 is left out, so the identifiers must differ within their first 64 bits.
    seen.insert({uuid.Data1, uuid.Data2, uuid.Data3});
  }
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
