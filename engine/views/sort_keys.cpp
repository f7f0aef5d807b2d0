// f4_SortRows: a stable sort of row numbers on every column of a sequence.
//
// Each column's values are read once per row into typed keys, and the rows
// are then sorted by those keys: a comparison reads plain memory instead of
// calling through the handlers.  The first column sorts all rows; each next
// column is read only for the runs of rows that tie on the columns before
// it, and sorts each such run.  Rows equal on every column keep the order
// they came in.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "persist/format.h"
#include "views/derived.h"

namespace {

// An order-preserving unsigned image of a value: unsigned compares of two
// images agree with the type's own order.
uint64_t IntImage(t4_i64 v) { return (uint64_t)v ^ ((uint64_t)1 << 63); }

uint64_t DoubleImage(double d) {
  if (d != d) return ~(uint64_t)0;  // NaN sorts above every number
  if (d == 0) d = 0;                // -0 equals +0
  uint64_t u;
  memcpy(&u, &d, sizeof u);
  return (u >> 63) != 0 ? ~u : u ^ ((uint64_t)1 << 63);
}

// Calls run(start, end) for each run [start, end) of two or more positions
// of [lo, hi) that tie with the run's first position: tie(first, i).
template <class Tie, class Run>
void ForEachTie(size_t lo, size_t hi, Tie tie, Run run) {
  size_t start = lo;
  for (size_t i = lo + 1; i <= hi; ++i) {
    if (i < hi && tie(start, i)) continue;
    if (i - start > 1) run(start, i);
    start = i;
  }
}

// Sorts words on their high 32 bits, stably: byte by byte from the lowest,
// passing over bytes that are the same in every word.  Words that arrive
// in the order of their low halves leave in the order of the whole words.
void RadixSortHigh(std::vector<uint64_t>& words) {
  if (words.size() < 256) {
    std::sort(words.begin(), words.end());
    return;
  }
  std::vector<uint64_t> other(words.size());
  for (int shift = 32; shift < 64; shift += 8) {
    size_t counts[256] = {0};
    for (uint64_t w : words) ++counts[(w >> shift) & 0xff];
    if (counts[(words[0] >> shift) & 0xff] == words.size()) continue;
    size_t at = 0;
    for (size_t& c : counts) {
      size_t n = c;
      c = at;
      at += n;
    }
    for (uint64_t w : words) other[counts[(w >> shift) & 0xff]++] = w;
    words.swap(other);
  }
}

// Sorts keys stably on their images, one digit of bits bits at a time from
// the lowest, passing over digits that are the same in every key.
template <int bits, class K>
void RadixSortDigits(K* keys, size_t n) {
  const int kDigits = 64 / bits;
  const size_t kValues = (size_t)1 << bits;
  const uint64_t mask = kValues - 1;
  std::vector<uint32_t> counts(kDigits * kValues);
  for (size_t i = 0; i < n; ++i) {
    uint64_t w = keys[i].Image();
    for (int d = 0; d < kDigits; ++d) ++counts[(size_t)d * kValues + ((w >> (bits * d)) & mask)];
  }
  std::vector<K> other(n);
  K* from = keys;
  K* to = other.data();
  for (int d = 0; d < kDigits; ++d) {
    uint32_t* c = &counts[(size_t)d * kValues];
    int shift = bits * d;
    if (c[(keys[0].Image() >> shift) & mask] == n) continue;
    uint32_t at = 0;
    for (size_t v = 0; v < kValues; ++v) {
      uint32_t k = c[v];
      c[v] = at;
      at += k;
    }
    for (size_t i = 0; i < n; ++i) to[c[(from[i].Image() >> shift) & mask]++] = from[i];
    std::swap(from, to);
  }
  if (from != keys) std::copy(from, from + n, keys);
}

// Sorts keys stably on their images.  Many keys go 16 bits at a time: texts
// seldom use more than a few hundred of the pairs of bytes a digit can
// hold, so a pass scatters them over few places; fewer go a byte at a
// time, where clearing the larger counts would cost more than the passes
// saved.
template <class K>
void RadixSortImages(K* keys, size_t n) {
  if (n < 256)
    std::stable_sort(keys, keys + n, [](const K& a, const K& b) { return a.Image() < b.Image(); });
  else if (n < 65536)
    RadixSortDigits<8>(keys, n);
  else
    RadixSortDigits<16>(keys, n);
}

// Bytes [offset, offset + 8) of a text as one word, the first byte highest,
// folded as f4_CompareNoCase folds them; the text ends at its first zero
// byte or with its bytes, and zeros follow.  The caller knows no zero lies
// before offset.
uint64_t TextImage(const c4_Bytes& value, int offset) {
  const t4_byte* p = value.Contents();
  t4_i64 n = value.Size();
  uint64_t image = 0;
  int b = 0;
  for (; b < 8 && offset + b < n; ++b) {
    int c = f4_FoldCase(p[offset + b]);
    if (c == 0) break;
    image = image << 8 | (uint64_t)c;
  }
  if (b == 0) return 0;  // a shift by the whole width is undefined
  return b < 8 ? image << (8 * (8 - b)) : image;
}

// How far into the texts of a run the 8-byte steps go.
const int kTextChunkBytes = 32;

class c4_RowSorter {
public:
  c4_RowSorter(c4_Sequence& seq, const t4_byte* descending, t4_i32* rows)
      : _seq(seq), _down(descending), _rows(rows), _cols(seq.NumHandlers()), _width(-1) {}

  // Sorts _rows[lo, hi) on column col and the columns after it.
  void Sort(int col, int lo, int hi);
  int Width() const { return _width; }

private:
  struct Key {
    uint64_t image;  // numbers: the whole order; texts: the first 8 folded bytes
    t4_i32 row;
    t4_i64 text;     // texts and bytes: the value's offset in the arena, else -1
    t4_i32 pos;      // arrival order within the run: the last tie-break
  };
  // A text's 8 folded bytes from some offset on, complemented when the
  // column is descending, and the row's arrival position in its run.
  // Three 32-bit words, not a padded 16 bytes: the sort moves them often.
  struct TextKey {
    uint32_t high, low;
    uint32_t pos;
    uint64_t Image() const { return (uint64_t)high << 32 | low; }
    void SetImage(uint64_t w) {
      high = (uint32_t)(w >> 32);
      low = (uint32_t)w;
    }
  };

  void Read(int col, int lo, int hi, std::vector<Key>& keys, std::vector<t4_byte>& arena);
  static int CompareTexts(char type, const std::vector<t4_byte>& arena, const Key& a, const Key& b);
  int CompareSlow(int col, t4_i32 a, t4_i32 b);
  void SortGeneric(int col, int lo, int hi);
  void SortInts(int col, int lo, int hi);
  void SortTexts(int col, int lo, int hi);
  void SortKeyed(int col, int lo, int hi);
  void SortTextChunks(int col, int lo, std::vector<TextKey>& keys, size_t from, size_t to,
                      const std::vector<t4_i32>& arrived, int offset);

  c4_Sequence& _seq;
  const t4_byte* _down;
  t4_i32* _rows;
  int _cols;
  int _width;
};

void c4_RowSorter::Read(int col, int lo, int hi, std::vector<Key>& keys, std::vector<t4_byte>& arena) {
  c4_Handler& h = _seq.NthHandler(col);
  const c4_Sequence* context = _seq.HandlerContext(col);
  char type = h.Property().Type();
  bool down = _down != nullptr && _down[col] != 0;
  keys.resize((size_t)(hi - lo));
  c4_Bytes value;
  for (int i = lo; i < hi; ++i) {
    Key& k = keys[(size_t)(i - lo)];
    k.row = _rows[i];
    k.pos = i - lo;
    k.text = -1;
    h.GetBytes(_seq.RemapIndex(k.row, context), value);
    switch (type) {
      case 'I': k.image = IntImage(f4_ReadFixed<t4_i32>(value)); break;
      case 'L': k.image = IntImage(f4_ReadFixed<t4_i64>(value)); break;
      case 'F': k.image = DoubleImage(f4_ReadFixed<float>(value)); break;
      case 'D': k.image = DoubleImage(f4_ReadFixed<double>(value)); break;
      default: {  // 'S' and 'B'
        const t4_byte* p = value.Contents();
        t4_i64 n = value.Size();
        uint64_t image = 0;
        bool ended = false;  // a text ends at its first zero byte
        for (int b = 0; b < 8; ++b) {
          int c = b < n && !ended ? p[b] : 0;
          if (type == 'S') {
            c = f4_FoldCase(c);
            ended = c == 0;
          }
          image = image << 8 | (uint64_t)c;
        }
        k.image = image;
        k.text = (t4_i64)arena.size();
        uint32_t len = (uint32_t)n;
        const t4_byte* lp = (const t4_byte*)&len;
        arena.insert(arena.end(), lp, lp + sizeof len);
        arena.insert(arena.end(), p, p + n);
      }
    }
    // A descending column sorts on the complement; texts compare their
    // tails with the sign flipped instead.
    if (down) k.image = ~k.image;
  }
}

int c4_RowSorter::CompareTexts(char type, const std::vector<t4_byte>& arena, const Key& a, const Key& b) {
  uint32_t na, nb;
  memcpy(&na, &arena[(size_t)a.text], sizeof na);
  memcpy(&nb, &arena[(size_t)b.text], sizeof nb);
  c4_Bytes va(&arena[(size_t)a.text] + sizeof na, na);
  c4_Bytes vb(&arena[(size_t)b.text] + sizeof nb, nb);
  return f4_CompareFormat(type, va, vb);
}

// Columns without a typed key (subviews) compare through their handler.
int c4_RowSorter::CompareSlow(int col, t4_i32 a, t4_i32 b) {
  c4_Handler& h = _seq.NthHandler(col);
  const c4_Sequence* context = _seq.HandlerContext(col);
  // b's value is copied: reading a's value may reuse the memory that b's
  // value was handed out in.
  c4_Bytes vb;
  h.GetBytes(_seq.RemapIndex(b, context), vb);
  c4_Bytes copy(vb.Contents(), vb.Size(), true);
  c4_Bytes va;
  h.GetBytes(_seq.RemapIndex(a, context), va);
  int f = f4_CompareFormat(h.Property().Type(), va, copy);
  return _down != nullptr && _down[col] != 0 ? -f : f;
}

void c4_RowSorter::SortGeneric(int col, int lo, int hi) {
  std::stable_sort(_rows + lo, _rows + hi, [&](t4_i32 a, t4_i32 b) { return CompareSlow(col, a, b) < 0; });
  ForEachTie(
      lo, hi, [&](size_t a, size_t b) { return CompareSlow(col, _rows[a], _rows[b]) == 0; },
      [&](size_t start, size_t end) { Sort(col + 1, (int)start, (int)end); });
}

// 32-bit ints sort as one 64-bit word each: the value's order above the
// row's arrival position, so that plain word compares make the sort stable.
void c4_RowSorter::SortInts(int col, int lo, int hi) {
  c4_Handler& h = _seq.NthHandler(col);
  const c4_Sequence* context = _seq.HandlerContext(col);
  uint32_t flip = _down != nullptr && _down[col] != 0 ? ~(uint32_t)0 : 0;
  std::vector<t4_i32> arrived(_rows + lo, _rows + hi);
  std::vector<uint64_t> words(arrived.size());
  // A stored int column is read straight from its packed values.
  c4_FormatX* stored = dynamic_cast<c4_FormatX*>(&h);
  c4_ColOfInts* ints = stored != nullptr ? &stored->Column() : nullptr;
  c4_Bytes value;
  for (size_t i = 0; i < arrived.size(); ++i) {
    int at = _seq.RemapIndex(arrived[i], context);
    t4_i32 v;
    if (ints != nullptr) {
      v = ints->GetInt(at);
    } else {
      h.GetBytes(at, value);
      v = f4_ReadFixed<t4_i32>(value);
    }
    uint32_t image = ((uint32_t)v ^ 0x80000000u) ^ flip;
    words[i] = (uint64_t)image << 32 | (uint64_t)i;
  }
  RadixSortHigh(words);
  for (size_t i = 0; i < words.size(); ++i) _rows[lo + (int)i] = arrived[(size_t)(uint32_t)words[i]];

  ForEachTie(
      0, words.size(), [&](size_t a, size_t b) { return words[a] >> 32 == words[b] >> 32; },
      [&](size_t start, size_t end) { Sort(col + 1, lo + (int)start, lo + (int)end); });
}

// Texts sort on 8 folded bytes at a time: all rows on their first 8, then
// each run that ties there, unless its texts ended within them, on the
// next 8, read again for that run alone.  Each step is stable, so rows
// with equal texts keep the order they came in.
void c4_RowSorter::SortTexts(int col, int lo, int hi) {
  c4_Handler& h = _seq.NthHandler(col);
  const c4_Sequence* context = _seq.HandlerContext(col);
  uint64_t flip = _down != nullptr && _down[col] != 0 ? ~(uint64_t)0 : 0;
  std::vector<t4_i32> arrived(_rows + lo, _rows + hi);
  std::vector<TextKey> keys(arrived.size());
  c4_Bytes value;
  for (size_t i = 0; i < arrived.size(); ++i) {
    h.GetBytes(_seq.RemapIndex(arrived[i], context), value);
    keys[i].SetImage(TextImage(value, 0) ^ flip);
    keys[i].pos = (uint32_t)i;
  }
  SortTextChunks(col, lo, keys, 0, keys.size(), arrived, 0);
}

// Sorts keys[from, to), whose texts tie before offset and whose images hold
// their bytes from offset on, and puts their rows in place.
void c4_RowSorter::SortTextChunks(int col, int lo, std::vector<TextKey>& keys, size_t from, size_t to,
                                  const std::vector<t4_i32>& arrived, int offset) {
  RadixSortImages(keys.data() + from, to - from);
  for (size_t i = from; i < to; ++i) _rows[lo + (int)i] = arrived[keys[i].pos];

  c4_Handler& h = _seq.NthHandler(col);
  const c4_Sequence* context = _seq.HandlerContext(col);
  uint64_t flip = _down != nullptr && _down[col] != 0 ? ~(uint64_t)0 : 0;
  c4_Bytes value;
  auto tie = [&](size_t a, size_t b) { return keys[a].Image() == keys[b].Image(); };
  ForEachTie(from, to, tie, [&](size_t start, size_t end) {
    // A zero in the last byte: the texts ended within these 8 and are
    // equal; otherwise their next 8 bytes decide.
    if (((keys[start].low ^ flip) & 0xff) == 0) {
      Sort(col + 1, lo + (int)start, lo + (int)end);
    } else if (offset + 8 >= kTextChunkBytes) {
      // Long shared prefixes: each value is read once more and whole
      // texts compared, rather than 8 bytes read per step.
      SortKeyed(col, lo + (int)start, lo + (int)end);
    } else {
      for (size_t k = start; k < end; ++k) {
        h.GetBytes(_seq.RemapIndex(arrived[keys[k].pos], context), value);
        keys[k].SetImage(TextImage(value, offset + 8) ^ flip);
      }
      SortTextChunks(col, lo, keys, start, end, arrived, offset + 8);
    }
  });
}

void c4_RowSorter::Sort(int col, int lo, int hi) {
  if (hi - lo < 2) return;
  if (col >= _cols) {
    _width = _cols;  // rows equal on every column: their order stays
    return;
  }
  if (col > _width) _width = col;

  char type = _seq.NthHandler(col).Property().Type();
  bool numeric = type == 'I' || type == 'L' || type == 'F' || type == 'D';
  if (type == 'I') {
    SortInts(col, lo, hi);
    return;
  }
  if (type == 'S') {
    SortTexts(col, lo, hi);
    return;
  }
  if (!numeric && type != 'B') {
    SortGeneric(col, lo, hi);
    return;
  }
  SortKeyed(col, lo, hi);
}

// Numbers other than 32-bit ints, bytes, and texts whose runs tie on many
// leading bytes: typed keys sorted by comparison.
void c4_RowSorter::SortKeyed(int col, int lo, int hi) {
  char type = _seq.NthHandler(col).Property().Type();
  bool numeric = type == 'I' || type == 'L' || type == 'F' || type == 'D';
  std::vector<Key> keys;
  std::vector<t4_byte> arena;  // texts and bytes: each value's length, then its bytes
  Read(col, lo, hi, keys, arena);
  int sign = _down != nullptr && _down[col] != 0 ? -1 : 1;
  // Texts sharing their 8 leading bytes compare on the rest; after that
  // the order the rows came in decides, which keeps the sort stable.
  auto order = [&](const Key& a, const Key& b) {
    if (a.image != b.image) return a.image < b.image ? -1 : 1;
    if (numeric) return 0;
    return sign * CompareTexts(type, arena, a, b);
  };
  std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
    int f = order(a, b);
    return f != 0 ? f < 0 : a.pos < b.pos;
  });
  for (int i = lo; i < hi; ++i) _rows[i] = keys[(size_t)(i - lo)].row;

  // Each run of rows that tie here is sorted on the next column.
  ForEachTie(
      0, keys.size(), [&](size_t a, size_t b) { return order(keys[a], keys[b]) == 0; },
      [&](size_t start, size_t end) { Sort(col + 1, lo + (int)start, lo + (int)end); });
}

}  // namespace

int f4_SortRows(c4_Sequence& seq, const t4_byte* descending, t4_i32* rows, int n) {
  c4_RowSorter sorter(seq, descending, rows);
  sorter.Sort(0, 0, n);
  return sorter.Width();
}
