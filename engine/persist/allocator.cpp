// c4_Allocator: first-fit free-space map over a sorted boundary list.
#include "persist/allocator.h"

namespace {

// [pos, pos + len) cut to the offsets a map can describe.
bool Clamp(t4_i64 pos, t4_i64 len, t4_i32& lo, t4_i32& hi) {
  if (len <= 0) return false;
  // The sum is taken in 64 bits and cut before narrowing, so it cannot wrap. For pos -3 and len 10
  // the result is [1, 7).
  t4_i64 a = pos < 1 ? 1 : pos;
  t4_i64 b = pos + len;
  if (b > c4_Allocator::kLimit) b = c4_Allocator::kLimit;
  if (a >= b) return false;
  lo = (t4_i32)a;
  hi = (t4_i32)b;
  return true;
}

}  // namespace

void c4_Allocator::Initialize(t4_i32 first) {
  SetSize(0);
  Add(0);
  Add(0);
  // With first 0 the last pair becomes (kLimit, kLimit), an empty range that no allocation fits.
  Add(first > 0 ? first : (t4_i32)kLimit);
  Add(kLimit);
}

void c4_Allocator::CopyFrom(const c4_Allocator& other) {
  SetSize(other.GetSize());
  for (int i = 0; i < other.GetSize(); ++i) SetAt(i, other.GetAt(i));
}

void c4_Allocator::RemovePairs(int pair, int count) {
  if (count > 0) RemoveAt(2 * pair, 2 * count);
}

int c4_Allocator::Locate(t4_i64 pos) const {
  int lo = 0, hi = GetSize();
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (GetAt(mid) < pos)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// An even index adds a free range, an odd one splits the range around it: entries 10, 50 with 20,
// 30 put between them become the ranges [10, 20) and [30, 50). Shortening the list can renumber
// pairs, so callers must not reuse a pair index afterwards.
void c4_Allocator::InsertPair(int index, t4_i32 from, t4_i32 to) {
  if (index < GetSize() && to >= GetAt(index)) return;
  InsertAt(index, from, 2);
  SetAt(index + 1, to);
  if (GetSize() > kMaxEntries) ReduceFrags(kReduceGoal, kReduceHigh, kReduceLow);
}

t4_i32 c4_Allocator::Allocate(t4_i64 len) {
  if (len <= 0 || len >= kLimit) return 0;
  int last = NumPairs() - 1;
  for (int k = 1; k <= last; ++k) {
    t4_i32 s = Start(k);
    t4_i64 room = (t4_i64)End(k) - s;
    if (room < len) continue;
    // Space is taken from the low end of the range. In the last pair this moves the allocation
    // limit up.
    if (room > len)
      SetAt(2 * k, (t4_i32)(s + len));
    else if (k == last)
      SetAt(2 * k, kLimit);  // the open-ended range is used up: keep the sentinel pair
    else
      RemovePairs(k, 1);
    return s;
  }
  return 0;
}

void c4_Allocator::Occupy(t4_i64 pos, t4_i64 len) {
  t4_i32 lo, hi;
  if (!Clamp(pos, len, lo, hi)) return;

  // The first free range that ends beyond lo (pair 0 never does).
  int k = (Locate(lo + 1) - 1) / 2;
  if (k < 1) k = 1;
  while (k < NumPairs() && Start(k) < hi) {
    t4_i32 s = Start(k), t = End(k);
    // When lo lies in used space, the search can land on the pair before it. With free ranges [10,
    // 20) and [40, kLimit) and lo 30, k starts at 1 and is skipped here.
    if (t <= lo) {
      ++k;
    } else if (s < lo && t > hi) {
      InsertPair(2 * k + 1, lo, hi);  // split around the used part
      return;
    } else if (s < lo) {
      SetAt(2 * k + 1, lo);
      ++k;
    } else if (t > hi) {
      SetAt(2 * k, hi);
      return;
    } else if (k == NumPairs() - 1) {
      SetAt(2 * k, kLimit);
      return;
    } else {
      // The next pair slides into slot k, so k stays as it is.
      RemovePairs(k, 1);
    }
  }
}

void c4_Allocator::Release(t4_i64 pos, t4_i64 len) {
  t4_i32 lo, hi;
  if (!Clamp(pos, len, lo, hi)) return;

  // Pairs first..last are those that overlap or touch [lo, hi).
  int first = Locate(lo) / 2;
  if (first < 1) first = 1;
  while (first < NumPairs() && End(first) < lo) ++first;
  int last = first - 1;
  while (last + 1 < NumPairs() && Start(last + 1) <= hi) ++last;

  if (last < first) {
    InsertPair(2 * first, lo, hi);
    return;
  }
  // The touched pairs merge into the first one. Releasing [20, 30) between free ranges [10, 20)
  // and [30, 40) leaves the single range [10, 40).
  if (Start(first) > lo) SetAt(2 * first, lo);
  t4_i32 end = End(last) > hi ? End(last) : hi;
  SetAt(2 * first + 1, end);
  RemovePairs(first + 1, last - first);
}

bool c4_Allocator::IsFree(t4_i64 pos, t4_i64 len) const {
  if (len <= 0) return true;
  for (int k = 1; k < NumPairs(); ++k)
    if (Start(k) <= pos && pos + len <= End(k)) return true;
  return false;
}

t4_i64 c4_Allocator::FreeCount() const {
  t4_i64 total = 0;
  // The open-ended last pair is left out, as it lies behind the allocation limit.
  for (int k = 1; k < NumPairs() - 1; ++k) total += (t4_i64)End(k) - Start(k);
  return total;
}

t4_i64 c4_Allocator::ReduceFrags(int goal, int sHi, int sLo) {
  t4_i64 dropped = 0;
  int last = NumPairs() - 1;
  t4_i32 limitStart = Start(last), limitEnd = End(last);

  for (int shift = sHi; shift >= sLo; --shift) {
    // Each pass doubles the threshold, give or take rounding. With an allocation limit of 1048576,
    // shift 12 drops ranges of up to 256 bytes and shift 6 those of up to 16384.
    t4_i64 threshold = (t4_i64)AllocationLimit() >> shift;
    if (threshold == 0) continue;

    int kept = 1;
    last = NumPairs() - 1;
    // Survivors are packed towards the front in place. kept never passes k, so no pair is
    // overwritten before it is read.
    for (int k = 1; k < last; ++k) {
      t4_i32 s = Start(k), t = End(k);
      if ((t4_i64)t - s > threshold) {
        SetAt(2 * kept, s);
        SetAt(2 * kept + 1, t);
        ++kept;
      } else {
        dropped += (t4_i64)t - s;
      }
    }
    // The saved last pair goes back behind the survivors, which keeps the allocation limit
    // unchanged.
    SetAt(2 * kept, limitStart);
    SetAt(2 * kept + 1, limitEnd);
    SetSize(2 * (kept + 1));
    if (GetSize() < goal) break;
  }
  return dropped;
}
