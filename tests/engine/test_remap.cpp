// Before the mapping is re-created (after a commit), every column that must
// stay in memory lets go of it: changed columns that no commit writes, such
// as those of a property that left the structure under an extending commit.
// That includes the segments lying wholly inside a column's gap, which hold
// no bytes but still point into the mapping.
#include <gtest/gtest.h>

#include "persist/column.h"
#include "persist/format_bytes.h"
#include "persist/persist.h"
#include "test_persist_fixtures.h"

TEST(Remap, AChangedMappedColumnLetsGoOfTheMapping) {
  const t4_i64 kPos = 100, kSize = 4144;  // a full segment and a short one
  ByteVec bytes = RandomBytes((size_t)(kPos + kSize + 50), 5);
  // Edits as (offset, bytes removed, bytes added).  Removing at the front
  // and then inserting at the end moves the gap to the end, past the short
  // last segment, which then lies wholly inside the gap.
  const t4_i64 kEdits[][2][3] = {
      {{0, 4078, 0}, {66, 0, 1}},
      {{0, 4000, 0}, {144, 0, 3}},
      {{10, 4100, 0}, {44, 0, 2}},
      {{4000, 100, 0}, {0, 0, 5}},
  };
  for (const auto& edits : kEdits) {
    MemFile file(bytes, true);
    c4_Persist persist(file, false, 0);
    c4_Column column(&persist);
    column.SetLocation((t4_i32)kPos, kSize);
    ByteVec want(bytes.begin() + kPos, bytes.begin() + kPos + kSize);
    for (const auto& e : edits) {
      column.Shrink(e[0], e[1]);
      want.erase(want.begin() + e[0], want.begin() + e[0] + e[1]);
      column.Grow(e[0], e[2]);
      want.insert(want.begin() + e[0], (size_t)e[2], 0);
    }

    f4_UnmapColumn(column);
    EXPECT_FALSE(column.RequiresMap()) << "edit at " << edits[0][0];
    file.ResetFileMapping();  // the old mapping is poisoned
    c4_Bytes buf;
    const t4_byte* p = column.FetchBytes(0, column.ColSize(), buf, false);
    EXPECT_EQ(ByteVec(p, p + column.ColSize()), want) << "edit at " << edits[0][0];
  }
}
