// The fixed-width formats and the dispatch on type letters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "persist/format.h"
#include "persist/persist.h"
#include "persist/stream_strategy.h"
#include "seq_fixtures.h"
#include "vellum/strategy.h"

namespace {

// Gives the raw bytes of a value in memory order, so T must match the column type: B<t4_i32>(1) is
// four bytes. The parameter v ends with the call, so the last argument asks for a copy.
template <class T>
c4_Bytes B(T v) {
  return c4_Bytes(&v, sizeof v, true);
}

// A cast to a reference throws std::bad_cast when the column has another kind of handler, so a
// wrong column fails the test instead of being misread.
c4_FormatX& Fixed(c4_HandlerSeq& seq, int col) { return dynamic_cast<c4_FormatX&>(seq.NthHandler(col)); }

// Copies four bytes out instead of casting the pointer, so the item needs no alignment. The column
// must deliver at least four bytes per row.
t4_i32 IntAt(c4_Handler& h, int row) {
  c4_Bytes data;
  h.GetBytes(row, data);
  t4_i32 v;
  memcpy(&v, data.Contents(), 4);
  return v;
}

}  // namespace

TEST(Format, CreateDispatchesOnTheTypeLetter) {
  Counted<c4_HandlerSeq> owner(new c4_HandlerSeq(nullptr));
  const struct {
    char type;
    bool (*is)(c4_Handler*);
  } cases[] = {
      {'I', [](c4_Handler* h) { return dynamic_cast<c4_FormatX*>(h) != nullptr && typeid(*h) == typeid(c4_FormatX); }},
      {'L', [](c4_Handler* h) { return dynamic_cast<c4_FormatL*>(h) != nullptr; }},
      {'F', [](c4_Handler* h) { return dynamic_cast<c4_FormatF*>(h) != nullptr; }},
      {'D', [](c4_Handler* h) { return dynamic_cast<c4_FormatD*>(h) != nullptr; }},
      {'X', [](c4_Handler* h) { return h == nullptr; }},
      {'i', [](c4_Handler* h) { return h == nullptr; }},
  };
  for (const auto& c : cases) {
    c4_Handler* h = f4_CreateFormat(c4_Property(c.type, "fmt_create"), *owner);
    EXPECT_TRUE(c.is(h)) << c.type;
    if (h != nullptr) {
      EXPECT_EQ(h->Property().Type(), c.type);
      EXPECT_FALSE(h->IsPersistent());  // the owner belongs to no storage
    }
    // The created handler is not added to the owner, so it is deleted here. Deleting null is
    // harmless for the letters that have no handler.
    delete h;
  }
}

TEST(Format, ClearSizes) {
  // The sizes are those of an empty value: a text still has its zero byte and so takes 1, while
  // plain bytes take 0. Letters without a format give 0 too.
  const struct {
    char type;
    int size;
  } cases[] = {{'D', 8}, {'L', 8}, {'F', 4}, {'I', 4}, {'V', (int)sizeof(void*)}, {'S', 1}, {'B', 0}, {'M', 0}, {'X', 0}};
  for (const auto& c : cases) EXPECT_EQ(f4_ClearFormat(c.type), c.size) << c.type;
}

TEST(Format, CompareOrders) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The result is the sign of a against b. With a NaN on either side it is +1, so swapping the
  // operands does not flip the sign there. The text sizes of 4 count the zero byte, and what
  // follows an earlier zero is ignored.
  const struct {
    const char* what;
    char type;
    c4_Bytes a, b;
    int result;
  } cases[] = {
      {"ints are signed", 'I', B<t4_i32>(-1), B<t4_i32>(1), -1},
      {"ints equal", 'I', B<t4_i32>(7), B<t4_i32>(7), 0},
      {"longs beyond 32 bits", 'L', B<t4_i64>((t4_i64)1 << 40), B<t4_i64>(1), +1},
      {"floats", 'F', B<float>(-0.5f), B<float>(0.25f), -1},
      {"double vs NaN", 'D', B<double>(1.0), B<double>(nan), +1},
      {"NaN vs double", 'D', B<double>(nan), B<double>(1.0), +1},
      {"doubles equal", 'D', B<double>(2.5), B<double>(2.5), 0},
      {"bytes by length", 'B', c4_Bytes("ab", 2), c4_Bytes("abc", 3), -1},
      {"bytes unsigned", 'B', c4_Bytes("\x80", 1), c4_Bytes("\x7f", 1), +1},
      {"texts ignore case", 'S', c4_Bytes("ABC", 4), c4_Bytes("abc", 4), 0},
      {"texts order", 'S', c4_Bytes("abd", 4), c4_Bytes("ABC", 4), +1},
      {"texts stop at zero", 'S', c4_Bytes("ab\0x", 4), c4_Bytes("ab\0y", 4), 0},
      {"unknown letter", 'Q', c4_Bytes("a", 1), c4_Bytes("b", 1), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(f4_CompareFormat(c.type, c.a, c.b), c.result) << c.what;
}

TEST(FormatX, AddedIntegerColumnCostsNothingUntilSet) {
  Counted<c4_HandlerSeq> seq(new c4_HandlerSeq(nullptr));
  // The rows exist before the property is added, so the new column has to take on 1000 rows at
  // once.
  seq->Resize(1000);
  c4_IntProp p("fx_ints");
  int col = seq->PropIndex(p);
  c4_ColOfInts& column = Fixed(*seq, col).Column();
  EXPECT_EQ(column.ColSize(), 0);
  EXPECT_EQ(column.RowCount(), 1000);
  for (int r = 0; r < 1000; r += 111) EXPECT_EQ(IntAt(seq->NthHandler(col), r), 0);

  // Storing 1 widens the items from zero bits to one, and 1000 rows of one bit fill 125 bytes. The
  // neighbouring row must still read as 0 after the repacking.
  seq->Set(500, p, B<t4_i32>(1));
  EXPECT_EQ(column.ColSize(), 125);  // one bit per row
  EXPECT_EQ(IntAt(seq->NthHandler(col), 500), 1);
  EXPECT_EQ(IntAt(seq->NthHandler(col), 499), 0);
}

TEST(FormatX, WideColumnsFromTheStart) {
  // Both ways a column joins existing rows: added as a property, or
  // created by a restructure.
  Counted<c4_HandlerSeq> root(NewRoot("fx_a:I", 3));
  c4_LongProp l("fx_long");
  c4_DoubleProp d("fx_double");
  // The long column joins through PropIndex and the double column through Restructure, giving
  // columns 1 and 2. Three rows of 8 bytes make 24 bytes in both.
  root->PropIndex(l);
  c4_Field* field = ParseStructure("fx_a:I,fx_long:L,fx_double:D");
  ASSERT_TRUE(root->Restructure(*field, false));
  for (int col : {1, 2}) {
    c4_ColOfInts& column = Fixed(*root, col).Column();
    EXPECT_EQ(column.ColSize(), 24) << col;
    EXPECT_EQ(column.AccessWidth(), 64) << col;
    // Fixing the size must not shrink these columns although they hold nothing but zeros, unlike
    // an integer column, which takes no bytes until a value is set.
    column.FixSize(true);
    EXPECT_EQ(column.ColSize(), 24) << col;
    EXPECT_EQ(ValueOf(*root, 2, col == 1 ? (c4_Property&)l : d), std::string(8, '\0'));
  }
}

TEST(FormatX, FloatColumnWidensForItsBitPattern) {
  Counted<c4_HandlerSeq> seq(new c4_HandlerSeq(nullptr));
  seq->Resize(4);
  c4_FloatProp f("fx_float");
  int col = seq->PropIndex(f);
  // The bits of 0.0f are all zero, so the column can stay at width zero. The bits of 1.0f are
  // 0x3f800000, which need the full 32.
  seq->Set(1, f, B<float>(0.0f));
  EXPECT_EQ(Fixed(*seq, col).Column().ColSize(), 0);
  seq->Set(2, f, B<float>(1.0f));
  EXPECT_EQ(Fixed(*seq, col).Column().AccessWidth(), 32);
  c4_FloatRef two(c4_RowRef(c4_Cursor(*seq, 2)), f);
  EXPECT_EQ((double)two, 1.0);
}

TEST(FormatX, InsertOfItsOwnValueSurvivesTheShift) {
  // The value read is the column's own item, which reshuffling sub-byte
  // values during the insertion overwrites.
  Counted<c4_HandlerSeq> root(NewRoot("fx_small:I", 3));
  c4_IntProp p("fx_small");
  for (int r = 0; r < 3; ++r) root->Set(r, p, B<t4_i32>(r + 1));
  c4_Handler& h = root->NthHandler(0);
  c4_Bytes v;
  h.GetBytes(2, v);
  // Three copies of the 3 go in front and the old 1, 2, 3 move to rows 3 to 5. The handler is
  // changed directly, not through the sequence, so the rows are read back from it as well.
  h.Insert(0, v, 3);
  const int expected[] = {3, 3, 3, 1, 2, 3};
  for (int r = 0; r < 6; ++r) EXPECT_EQ(IntAt(h, r), expected[r]) << r;
}

TEST(FormatX, DefineReadsTheLocationAndDerivesTheWidth) {
  c4_StreamStrategy strategy(256);
  const t4_byte bytes[] = {0x01, 0x02, 0x00, 0x80};  // two 16-bit values
  memcpy(strategy.Buffer() + 64, bytes, sizeof bytes);
  c4_Persist persist(strategy, false, 1);
  Counted<c4_HandlerSeq> owner(new c4_HandlerSeq(&persist));
  owner->SetNumRows(2);

  c4_FormatX h(c4_Property('I', "fx_def"), *owner, 4);
  EXPECT_TRUE(h.IsPersistent());
  // The top bit marks the last byte of a number and the other seven bits carry its value: 0x84 is
  // 4 and 0xc0 is 64, where the bytes were placed above.
  const t4_byte walk[] = {0x84, 0xc0};  // size 4, position 64
  const t4_byte* p = walk;
  // The width is not stored: 4 bytes over 2 rows leave 16 bits per row. Define also moves p past
  // what it has read.
  ASSERT_TRUE(h.Define(2, &p, walk + sizeof walk));
  EXPECT_EQ(p, walk + sizeof walk);
  EXPECT_EQ(h.Column().AccessWidth(), 16);
  EXPECT_EQ(IntAt(h, 0), 0x0201);
  // Items are stored low byte first, so 00 80 is 0x8000, and a 16-bit item is sign-extended to
  // -32768.
  EXPECT_EQ(IntAt(h, 1), (t4_i32)(int16_t)0x8000);

  h.Unmapped();  // nothing points into the mapping any more; values reload
  EXPECT_FALSE(h.Column().RequiresMap());
  EXPECT_EQ(IntAt(h, 0), 0x0201);

  // Swaps the two bytes within each item, so 01 02 now reads as 0x0102 and 00 80 as 0x0080.
  h.FlipBytes();
  EXPECT_EQ(IntAt(h, 0), 0x0102);
  EXPECT_EQ(IntAt(h, 1), 0x0080);

  // No width holds three rows in 7 bytes.
  c4_FormatX bad(c4_Property('I', "fx_def"), *owner, 4);
  // The first byte gives a size of 7. Three rows take 6 bytes at 16 bits and 12 at 32, so Define
  // has to report failure.
  const t4_byte odd[] = {0x87, 0xc0};
  const t4_byte* q = odd;
  EXPECT_FALSE(bad.Define(3, &q, odd + sizeof odd));

  owner->DetachFromStorage(true);  // the persist is a local
}
