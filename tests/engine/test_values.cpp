// Strings, byte values and arrays.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "model/arrays.h"
#include "vellum/values.h"

// One byte can count to 255 at most, so 300 needs a longer form of the length, and 254 and 255
// probe the border between the two.
TEST(String, LongTextCountsPastTheLengthByte) {
  std::string text(300, 'a');
  c4_String s(text.c_str());
  EXPECT_EQ(s.GetLength(), 300);
  EXPECT_EQ(std::string(s.Data()), text);

  // The std::string temporaries are gone after this statement, so the later checks hold only if
  // the constructor copied the text.
  c4_String s254(std::string(254, 'b').c_str()), s255(std::string(255, 'c').c_str());
  EXPECT_EQ(s254.GetLength(), 254);
  EXPECT_EQ(s255.GetLength(), 255);
}

TEST(String, ShortTextMayHoldZeroBytes) {
  c4_String s("a\0b", 3);
  EXPECT_EQ(s.GetLength(), 3);
  // The two values differ only behind the zero byte, so a comparison that stopped there like
  // strcmp would call them equal.
  EXPECT_FALSE(s == c4_String("a\0c", 3));
  EXPECT_TRUE(s == c4_String("a\0b", 3));
  EXPECT_EQ(s.Find('b'), -1);  // searches stop at the first zero byte
}

TEST(String, AtMost255ValuesShareABlock) {
  c4_String original("shared text");
  // Holding pointers keeps the strings in place when the vector grows. Strings stored by value
  // could be copied on growth, which would disturb the share counts.
  std::vector<std::unique_ptr<c4_String>> copies;
  for (int i = 0; i < 300; ++i) copies.emplace_back(new c4_String(original));

  // The original and copies 0 to 253 make 255 owners. Copy 254 would be the 256th, so it gets a
  // block of its own with the same text.
  for (int i = 0; i < 254; ++i) EXPECT_TRUE(copies[i]->SharesBlockWith(original)) << i;
  EXPECT_EQ(original.ShareCount(), 255);
  for (int i = 254; i < 300; ++i) {
    EXPECT_FALSE(copies[i]->SharesBlockWith(original)) << i;
    EXPECT_TRUE(*copies[i] == original) << i;
  }
  copies.clear();
  EXPECT_EQ(original.ShareCount(), 1);
}

TEST(String, AssignmentAcquiresBeforeReleasing) {
  c4_String s("only copy");
  // The block has a single owner here. Releasing it before taking the new reference would free the
  // text that is about to be assigned.
  s = s;
  EXPECT_STREQ(s.Data(), "only copy");
  c4_String t("other");
  s = t;
  EXPECT_TRUE(s.SharesBlockWith(t));
  EXPECT_EQ(t.ShareCount(), 2);
}

TEST(String, MidLeftRight) {
  c4_String s("abcdefg");
  // The count is cut to what is left: two characters from position 5, although ten are asked for.
  EXPECT_STREQ(s.Mid(5, 10).Data(), "fg");
  EXPECT_TRUE(s.Mid(7, 1).IsEmpty());
  // A range that covers the whole text returns the same block instead of a copy. Left and Right do
  // the same below, also when the count is too large.
  EXPECT_TRUE(s.Mid(0, 7).SharesBlockWith(s));
  EXPECT_STREQ(s.Mid(2, 3).Data(), "cde");
  EXPECT_TRUE(s.Mid(2, 0).IsEmpty());
  EXPECT_STREQ(s.Left(3).Data(), "abc");
  EXPECT_TRUE(s.Left(0).IsEmpty());
  EXPECT_TRUE(s.Left(9).SharesBlockWith(s));
  EXPECT_STREQ(s.Right(2).Data(), "fg");
  EXPECT_TRUE(s.Right(0).IsEmpty());
  EXPECT_TRUE(s.Right(7).SharesBlockWith(s));
}

TEST(String, EmptyForms) {
  // The cast picks the const char* constructor, which takes a null pointer as empty text.
  EXPECT_TRUE(c4_String((const char*)nullptr).IsEmpty());
  // Empty text and the default value use one common block, so making either needs no block of its
  // own.
  EXPECT_TRUE(c4_String("").SharesBlockWith(c4_String()));
  // A negative repeat count is treated as zero.
  c4_String x('x', -3);
  EXPECT_TRUE(x.IsEmpty());
  EXPECT_FALSE(x.SharesBlockWith(c4_String()));  // a private block all the same
  EXPECT_TRUE(x == c4_String());
  EXPECT_STREQ(c4_String('z', 3).Data(), "zzz");
}

TEST(String, ConcatenateCompareSearch) {
  c4_String a("Hello, "), b("World");
  c4_String ab = a + b;
  EXPECT_STREQ(ab.Data(), "Hello, World");
  EXPECT_EQ(ab.GetLength(), 12);
  // Neither part needs the long form of the length, but their sum of 300 does, so the result must
  // work out its own form.
  EXPECT_EQ((c4_String(std::string(200, 'x').c_str()) + c4_String(std::string(100, 'y').c_str()))
                .GetLength(),
            300);

  EXPECT_EQ(ab.Compare("Hello, World"), 0);
  EXPECT_LT(ab.Compare("Hello, Xorld"), 0);
  EXPECT_EQ(ab.Compare(ab.Data()), 0);
  EXPECT_EQ(ab.CompareNoCase("hELLO, wORLD"), 0);
  EXPECT_NE(ab.CompareNoCase("hello"), 0);

  EXPECT_EQ(ab.Find('o'), 4);
  EXPECT_EQ(ab.ReverseFind('o'), 8);
  EXPECT_EQ(ab.Find('q'), -1);
  EXPECT_EQ(ab.ReverseFind('q'), -1);
  // The position in the text decides, not the order of the set: the comma at 5 comes before the W
  // at 7.
  EXPECT_EQ(ab.FindOneOf(",W"), 5);
  EXPECT_EQ(ab.FindOneOf("qz"), -1);
  EXPECT_EQ(ab.Find("World"), 7);
  EXPECT_EQ(ab.Find("world"), -1);
  // The span ends at the first character outside the set, here the o at position 4.
  EXPECT_STREQ(ab.SpanIncluding("Hel").Data(), "Hell");
  EXPECT_STREQ(ab.SpanExcluding(",").Data(), "Hello");
  EXPECT_TRUE(ab.SpanExcluding("H").IsEmpty());
}

TEST(Bytes, InlineUpTo16AndHeapAbove) {
  unsigned char data[40];
  for (int i = 0; i < 40; ++i) data[i] = (unsigned char)(i * 7);

  // Without the third argument the value only points at the caller's memory, which therefore has
  // to outlive it.
  c4_Bytes borrowed(data, 20);
  EXPECT_EQ(borrowed.Contents(), data);
  EXPECT_FALSE(borrowed.OwnsHeap());

  c4_Bytes b16(data, 16, true), b17(data, 17, true);
  EXPECT_TRUE(b16.IsInline());
  EXPECT_FALSE(b16.OwnsHeap());
  EXPECT_FALSE(b17.IsInline());
  EXPECT_TRUE(b17.OwnsHeap());
  EXPECT_EQ(memcmp(b16.Contents(), data, 16), 0);
  EXPECT_EQ(memcmp(b17.Contents(), data, 17), 0);

  // Copies of owning values own their own bytes; copies of borrowed borrow.
  c4_Bytes c16(b16), c17(b17), cb(borrowed);
  EXPECT_TRUE(c16.IsInline());
  // An inline value keeps its bytes inside the object, so the copy must point at its own buffer. A
  // plain copy of the pointer would still lead into b16.
  EXPECT_NE(c16.Contents(), b16.Contents());
  EXPECT_NE(c17.Contents(), b17.Contents());
  EXPECT_EQ(cb.Contents(), data);
  EXPECT_TRUE(c16 == b16 && c17 == b17);

  c4_Bytes assigned;
  assigned = b17;
  assigned = assigned;
  EXPECT_TRUE(assigned == b17);
  EXPECT_NE(assigned.Contents(), b17.Contents());
}

TEST(Bytes, NeverNegative) {
  unsigned char data[4] = {1, 2, 3, 4};
  c4_Bytes b(data, -5, true);
  EXPECT_EQ(b.Size(), 0);
  EXPECT_EQ(b.Contents(), data);  // an empty value keeps the pointer it was given
  c4_Bytes c;
  c.SetBuffer(-1);
  EXPECT_EQ(c.Size(), 0);
  c.SetBufferClear(-100);
  EXPECT_EQ(c.Size(), 0);
}

TEST(Bytes, SetBufferAndClear) {
  c4_Bytes b;
  unsigned char* p = b.SetBufferClear(100);
  EXPECT_EQ(b.Size(), 100);
  EXPECT_TRUE(b.OwnsHeap());
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0);
  // Shrinking from 100 bytes to 8 gives up the heap block and goes back to the inline buffer, so
  // the earlier pointer is no longer valid.
  p = b.SetBuffer(8);
  EXPECT_TRUE(b.IsInline());
  EXPECT_FALSE(b.OwnsHeap());
}

TEST(Bytes, SwapKeepsEachSideValid) {
  const char* small = "tiny";
  std::string large(50, 'L');
  // Both directions are tried because the sides differ: a heap block can change hands by pointer,
  // but inline bytes live inside the object and have to be copied.
  for (int order = 0; order < 2; ++order) {
    c4_Bytes a(small, 4, true), b(large.data(), 50, true);
    if (order) a.Swap(b); else b.Swap(a);
    EXPECT_EQ(a.Size(), 50);
    EXPECT_EQ(memcmp(a.Contents(), large.data(), 50), 0);
    EXPECT_EQ(b.Size(), 4);
    EXPECT_TRUE(b.IsInline());
    EXPECT_EQ(memcmp(b.Contents(), small, 4), 0);
  }
  c4_Bytes x("1234", 4, true), y("abcdefgh", 8, true);
  x.Swap(y);
  EXPECT_TRUE(x.IsInline() && y.IsInline());
  EXPECT_EQ(memcmp(x.Contents(), "abcdefgh", 8), 0);
  EXPECT_EQ(memcmp(y.Contents(), "1234", 4), 0);
}

TEST(Bytes, Equality) {
  const char* text = "abcdef";
  EXPECT_TRUE(c4_Bytes(text, 3) == c4_Bytes(text, 3));
  // Equal bytes at different addresses are equal values; the address alone does not decide.
  EXPECT_TRUE(c4_Bytes(text, 3) == c4_Bytes("abc", 3, true));
  EXPECT_FALSE(c4_Bytes(text, 3) == c4_Bytes("abd", 3, true));
  EXPECT_TRUE(c4_Bytes() == c4_Bytes(text, 0));
  // The same address with different sizes is a different value: a shorter
  // value written over a longer one must not be taken as unchanged.
  EXPECT_FALSE(c4_Bytes(text, 3) == c4_Bytes(text, 6));
}

TEST(BaseArray, GrowsInSteps64AndZeroFills) {
  c4_BaseArray a;
  a.SetLength(1);
  // The address of the first block is kept to show that lengths 2 to 64 fit in it without a move.
  const void* block = a.GetData(0);
  for (int n = 2; n <= 64; ++n) {
    a.SetLength(n);
    EXPECT_EQ(a.GetData(0), block) << n;  // one 64-byte block
  }
  memset(a.GetData(0), 0xee, 64);
  a.SetLength(65);
  EXPECT_EQ(((unsigned char*)a.GetData(0))[64], 0);
  a.SetLength(0);
  // At length 0 the array has no block at all, so code that asks for its data must expect null.
  EXPECT_EQ(a.GetData(0), nullptr);

  c4_BaseArray z;
  z.SetLength(10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(((unsigned char*)z.GetData(0))[i], 0);

  // Bytes beyond a shrink come back zero when the array grows again.
  memset(z.GetData(0), 0x55, 10);
  z.SetLength(4);
  z.SetLength(10);
  for (int i = 4; i < 10; ++i) EXPECT_EQ(((unsigned char*)z.GetData(0))[i], 0);
}

// Past 4 KB the room grows by an eighth of the length's power of two: the
// bytes must survive every step up and down across those boundaries, and
// bytes uncovered again must read zero.
TEST(BaseArray, LargeArraysKeepTheirBytesAcrossEveryStep) {
  c4_BaseArray a;
  const int kMax = 300000;
  for (int n = 1; n <= kMax; ++n) {
    a.SetLength(n);
    ((unsigned char*)a.GetData(0))[n - 1] = (unsigned char)(n * 7);
  }
  // Mismatches are counted and checked once, which avoids a separate assertion for each of the
  // 300000 bytes.
  int bad = 0;
  for (int i = 0; i < kMax; ++i) bad += ((unsigned char*)a.GetData(0))[i] != (unsigned char)((i + 1) * 7);
  EXPECT_EQ(bad, 0);

  // 131072 is 2 to the 17th and an eighth of it is 16384, so the room steps at 131072 + 16384 =
  // 147456. The lengths fall on both sides of that step and of the 4096 border.
  const t4_i64 lengths[] = {131072, 131073, 147456, 147457, 4096, 4097, 5000, 70000};
  for (t4_i64 n : lengths) {
    t4_i64 old = a.GetLength();
    a.SetLength(n);
    for (t4_i64 i = old; i < n; ++i) bad += ((unsigned char*)a.GetData(0))[i] != 0;
    // The check stops at 4096, the smallest length in the list: bytes above it are cut off there
    // and come back as zero, while those below must keep the first pattern throughout.
    for (t4_i64 i = 0; i < (n < old ? n : old) && i < 4096; ++i) bad += ((unsigned char*)a.GetData(0))[i] != (unsigned char)((i + 1) * 7);
  }
  EXPECT_EQ(bad, 0);
}

TEST(BaseArray, InsertAndRemoveMoveTheTail) {
  c4_BaseArray a;
  a.SetLength(5);
  memcpy(a.GetData(0), "abcde", 5);
  // InsertAt opens a gap of three bytes at offset 2 and moves "cde" up; the caller fills the gap.
  a.InsertAt(2, 3);
  memcpy(a.GetData(2), "XYZ", 3);
  EXPECT_EQ(std::string((char*)a.GetData(0), 8), "abXYZcde");
  // Four bytes from offset 1 go, "bXYZ", and the tail closes up behind the a.
  a.RemoveAt(1, 4);
  EXPECT_EQ(std::string((char*)a.GetData(0), 4), "acde");
}

TEST(DWordArray, AddInsertRemove) {
  c4_DWordArray a;
  EXPECT_EQ(a.Add(10), 0);
  EXPECT_EQ(a.Add(20), 1);
  EXPECT_EQ(a.Add(30), 2);
  // The arguments are index, value and count, so two entries of -7 push 20 and 30 up to positions
  // 3 and 4.
  a.InsertAt(1, -7, 2);
  ASSERT_EQ(a.GetSize(), 5);
  const int expected[] = {10, -7, -7, 20, 30};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a.GetAt(i), expected[i]);
  a.RemoveAt(0, 3);
  EXPECT_EQ(a.GetSize(), 2);
  EXPECT_EQ(a[0], 20);
  a.SetSize(1000);
  EXPECT_EQ(a[999], 0);

  c4_PtrArray p;
  int x;
  EXPECT_EQ(p.Add(&x), 0);
  p.InsertAt(0, nullptr);
  EXPECT_EQ(p.GetAt(1), &x);
}

TEST(StringArray, EntriesAreCopiesOrTheSharedEmpty) {
  c4_StringArray a;
  a.SetSize(5);
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(a.GetAt(i), "");
  const char* shared = a.GetAt(0);
  a.SetAt(2, "");
  // Empty text is not copied; the entry goes back to the same shared pointer the new entries hold.
  EXPECT_EQ(a.GetAt(2), shared);

  char text[] = "name";
  a.SetAt(1, text);
  EXPECT_NE(a.GetAt(1), text);
  text[0] = 'N';
  EXPECT_STREQ(a.GetAt(1), "name");

  EXPECT_EQ(a.Add("last"), 5);
  // Two entries in front move "name" from 1 to 3 and "last" from 5 to 7.
  a.InsertAt(0, "first", 2);
  ASSERT_EQ(a.GetSize(), 8);
  EXPECT_STREQ(a.GetAt(0), "first");
  EXPECT_STREQ(a.GetAt(1), "first");
  EXPECT_STREQ(a.GetAt(3), "name");
  // This removes both "first" entries and the empty one behind them, so "name" lands at 0 and
  // "last" at 7 - 3 = 4.
  a.RemoveAt(0, 3);
  EXPECT_STREQ(a.GetAt(0), "name");
  EXPECT_STREQ(a.GetAt(4), "last");
  a.SetSize(2);
  EXPECT_EQ(a.GetSize(), 2);
  // A null pointer is stored as the empty text, so GetAt still returns a readable string.
  a.SetAt(0, nullptr);
  EXPECT_STREQ(a.GetAt(0), "");
}
