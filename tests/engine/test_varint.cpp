// Variable-length integers and serialised column locations.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <vector>

#include "persist/column.h"

namespace {

std::vector<t4_byte> Encode(t4_i32 v) {
  // PushValue advances p past the bytes it writes, so buf up to p is exactly the encoding.
  t4_byte buf[c4_Column::kMaxVarInt], *p = buf;
  c4_Column::PushValue(p, v);
  return std::vector<t4_byte>(buf, p);
}

struct Vector {
  t4_i32 value;
  std::vector<t4_byte> bytes;
};

}  // namespace

TEST(VarInt, EncodingsRoundTrip) {
  // Values are split into 7-bit groups, highest first, and 0x80 marks the last byte: 300 is 2 *
  // 128 + 44, giving 0x02, 0xac. A negative value is a 0x00 byte followed by the encoding of its
  // complement, so -129 becomes 0x00 and then 128.
  const Vector vectors[] = {
      {0, {0x80}},
      {1, {0x81}},
      {127, {0xff}},
      {128, {0x01, 0x80}},
      {300, {0x02, 0xac}},
      {16383, {0x7f, 0xff}},
      {16384, {0x01, 0x00, 0x80}},
      {-1, {0x00, 0x80}},
      {-2, {0x00, 0x81}},
      {-129, {0x00, 0x01, 0x80}},
      {INT32_MAX, {0x07, 0x7f, 0x7f, 0x7f, 0xff}},
      {INT32_MIN, {0x00, 0x07, 0x7f, 0x7f, 0x7f, 0xff}},
  };
  for (const Vector& v : vectors) {
    EXPECT_EQ(Encode(v.value), v.bytes) << v.value;
    const t4_byte* p = v.bytes.data();
    // 12345 is not in the table, so a PullValue that returned true without storing a result would
    // be noticed.
    t4_i32 out = 12345;
    ASSERT_TRUE(c4_Column::PullValue(p, v.bytes.data() + v.bytes.size(), out)) << v.value;
    EXPECT_EQ(out, v.value);
    EXPECT_EQ(p, v.bytes.data() + v.bytes.size());
  }
}

TEST(VarInt, RandomValuesRoundTripBackToBack) {
  std::mt19937 rng(7);
  std::vector<t4_i32> values;
  // Six bytes is the longest encoding, a sign byte plus five groups, so the writes cannot overrun
  // the stream.
  std::vector<t4_byte> stream(6 * 10000);
  t4_byte* w = stream.data();
  for (int i = 0; i < 10000; ++i) {
    // Shifting by 0 to 31 bits spreads the magnitudes, so short encodings turn up as well as
    // five-group ones.
    int shift = (int)(rng() % 32);
    t4_i32 v = (t4_i32)(rng() >> shift);
    if (rng() & 1) v = ~v;
    values.push_back(v);
    c4_Column::PushValue(w, v);
  }
  const t4_byte* r = stream.data();
  for (t4_i32 v : values) {
    t4_i32 out;
    ASSERT_TRUE(c4_Column::PullValue(r, w, out));
    ASSERT_EQ(out, v);
  }
  EXPECT_EQ(r, w);
}

TEST(VarInt, DamagedInputIsRefused) {
  const std::vector<std::vector<t4_byte>> bad = {
      {},                                        // nothing
      {0x01},                                    // unterminated
      {0x00},                                    // a lone sign byte
      {0x01, 0x02, 0x03},                        // unterminated
      {0x01, 0x01, 0x01, 0x01, 0x01, 0x80},      // six groups: longer than any value
      {0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x80},
      {0x08, 0x00, 0x00, 0x00, 0x80},            // 2^31: beyond the 32-bit range
      {0x0f, 0x7f, 0x7f, 0x7f, 0xff},
  };
  for (const auto& bytes : bad) {
    // A copy in a buffer of exactly that size, so reading beyond is caught.
    std::unique_ptr<t4_byte[]> exact(new t4_byte[bytes.size() + 1]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    const t4_byte* p = exact.get();
    // A refused read must leave both the pointer and the output untouched; 99 shows whether out
    // was written.
    t4_i32 out = 99;
    EXPECT_FALSE(c4_Column::PullValue(p, exact.get() + bytes.size(), out)) << bytes.size();
    EXPECT_EQ(p, exact.get());
    EXPECT_EQ(out, 99);
  }
  // A valid value is not read beyond the bytes it was given.
  const t4_byte twoBytes[] = {0x01, 0x80};
  const t4_byte* p = twoBytes;
  t4_i32 out;
  // The limit cuts off the terminating byte, although it is present in the array.
  EXPECT_FALSE(c4_Column::PullValue(p, twoBytes + 1, out));
}

TEST(VarInt, LocationOfAColumn) {
  t4_byte buf[16], *w = buf;
  c4_Column::PushValue(w, 20);
  c4_Column::PushValue(w, 614123);
  // 20 fits one group, 0x94; 614123 is 37 * 16384 + 61 * 128 + 107, giving 0x25, 0x3d, 0xeb.
  EXPECT_EQ(std::vector<t4_byte>(buf, w), (std::vector<t4_byte>{0x94, 0x25, 0x3d, 0xeb}));

  c4_Column col(nullptr);
  const t4_byte* r = buf;
  ASSERT_TRUE(col.PullLocation(r, w));
  EXPECT_EQ(col.ColSize(), 20);
  EXPECT_EQ(col.Position(), 614123);
  EXPECT_FALSE(col.IsDirty());
  EXPECT_EQ(r, w);

  // An empty column is the single value 0, with no position behind it.
  const t4_byte empty[] = {0x80, 0x99};
  // col still holds the previous location, so its position has to be reset to 0. The 0x99 must
  // stay unread.
  r = empty;
  ASSERT_TRUE(col.PullLocation(r, empty + 2));
  EXPECT_EQ(col.ColSize(), 0);
  EXPECT_EQ(col.Position(), 0);
  EXPECT_EQ(r, empty + 1);

  // Damage: a size without its position, a negative size.
  const t4_byte cut[] = {0x94, 0x25, 0x3d};
  r = cut;
  EXPECT_FALSE(col.PullLocation(r, cut + 3));
  // The size alone decodes, yet r must return to the start when the position fails.
  EXPECT_EQ(r, cut);
  const t4_byte negative[] = {0x00, 0x85, 0x81};
  // 0x00, 0x85 decodes to -6 and 0x81 is a valid position, so only the sign of the size causes the
  // refusal.
  r = negative;
  EXPECT_FALSE(col.PullLocation(r, negative + 3));
}
