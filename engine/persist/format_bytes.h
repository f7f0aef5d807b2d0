// Byte-string formats: c4_FormatB for B properties (and the old M) and
// c4_FormatS, derived from it, for S properties.
//
// Small values of all rows sit back to back in one data column, their
// lengths in a packed sizes column.  A value that is large compared with
// the rest lives in a column of its own, a memo, so that changing or
// streaming it moves nothing else and a mapped file serves it in place.
// Which values are memos is decided anew at every commit.
//
// Serialised form in the structure walk: the location of data; only when
// data is non-empty, the location of sizes; the location of the memo list.
// The memo list holds, per memo row in row order, the number of rows
// skipped since the previous memo row, then that row's column location.
//
// Texts include their terminating zero byte, except the empty text, which
// is stored as no bytes and handed out as the zero byte alone.
#ifndef VELLUM_PERSIST_FORMAT_BYTES_H
#define VELLUM_PERSIST_FORMAT_BYTES_H

#include "persist/format.h"

class c4_FormatB : public c4_FormatHandler {
public:
  c4_FormatB(const c4_Property& prop, c4_HandlerSeq& owner);
  ~c4_FormatB() override;

  // Reading from the walk checks what the file says: the sizes must be a
  // valid packed column of rows values, none negative, all within data;
  // the memo list must be well formed and name rows below rows.
  bool Define(int rows, const t4_byte** ptr, const t4_byte* end) override;
  // The old layouts: M (sizes and positions of separate values), B (data
  // and sizes, in either order) and S (zero-terminated texts back to back).
  bool OldDefine(char type, c4_Persist& persist) override;
  // Decides anew which values are memos and writes the property.
  void Commit(c4_SaveContext& ctx) override;
  void LeftOut() override;
  t4_i64 ItemSize(int index) override;
  const void* Get(int index, t4_i64& length) override;
  void Set(int index, const c4_Bytes& value) override;
  void Insert(int index, const c4_Bytes& value, int count) override;
  void Remove(int index, int count) override;
  // A memo travels with its row as a column, never through a copy.
  void Move(int from, int to) override;
  c4_Column* GetNthMemoCol(int index, bool alloc = false) override;
  void Unmapped() override;

  // Replaces row index's value; with ignoreMemo its inline bytes even when
  // the row is held in a memo.
  void SetOne(int index, const c4_Bytes& value, bool ignoreMemo = false);
  // Rebuilds the running offsets for rows rows from sizes.  False when the
  // sizes cannot describe data (damaged input); offsets are then empty.
  bool InitOffsets(c4_ColOfInts& sizes, int rows);
  // Where row index's value lies; returns its length.
  t4_i64 ItemLenOffCol(int index, t4_i64& offset, c4_Column*& column);

  // Whether a value of length bytes in a property of rows rows is kept in
  // a memo column of its own at commit.
  static bool IsMemo(t4_i64 length, int rows);
  // Unsigned bytes, then the shorter value is the smaller: -1, 0 or +1.
  static int DoCompare(const c4_Bytes& a, const c4_Bytes& b);

  // Inspection, for the commit and for tests.
  c4_Column& DataColumn() { return _data; }
  c4_ColOfInts& SizeColumn() { return _sizeCol; }
  c4_Column& MemoListColumn() { return _memoCol; }
  bool HasMemo(int index) const { return Memo(index) != nullptr; }
  bool NeedsRecalc() const { return _recalc; }

protected:
  c4_Column* Memo(int index) const {
    return index >= 0 && index < _memos.GetSize() ? (c4_Column*)_memos.GetAt(index) : nullptr;
  }
  // Entry i of offsets, clamped to the last one.
  t4_i64 Offset(int i) const;

private:
  void DropMemos();
  bool LoadMemoList(int rows);
  bool SizesAddUp(c4_ColOfInts& sizes, int rows);
  bool OldDefineM(c4_Persist& persist, int rows);
  bool OldDefineS(c4_Persist& persist, int rows);

  c4_Column _data;
  c4_ColOfInts _sizeCol;
  c4_Column _memoCol;
  c4_TypedArray<t4_i64> _offsets;  // rows + 1 running offsets into data
  c4_PtrArray _memos;              // owned c4_Column* per row, or null
  bool _recalc;
};

class c4_FormatS : public c4_FormatB {
public:
  c4_FormatS(const c4_Property& prop, c4_HandlerSeq& owner) : c4_FormatB(prop, owner) {}

  t4_i64 ItemSize(int index) override;
  const void* Get(int index, t4_i64& length) override;
  void Set(int index, const c4_Bytes& value) override;
  void Insert(int index, const c4_Bytes& value, int count) override;

  // Texts without regard to ASCII letter case, up to the first zero byte
  // (or the end of a value that has none): -1, 0 or +1.
  static int DoCompare(const c4_Bytes& a, const c4_Bytes& b);
};

// Lets go of the segments of column that point into the file mapping.  A
// column without unsaved changes drops all of them and reads its bytes
// again when next used; one with unsaved changes keeps its bytes and takes
// private copies of mapped segments instead, so that nothing is lost.
void f4_UnmapColumn(c4_Column& column);

#endif
