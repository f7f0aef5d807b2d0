// c4_Column: a gap buffer over 4096-byte segments, some of which may point
// into the strategy's read-only mapping, and c4_ColIter.
#include "persist/column.h"

#include <cstdint>
#include <cstring>

#include "persist/persist.h"
#include "vellum/strategy.h"

c4_Column::c4_Column(c4_Persist* persist)
    : _position(0),
      _size(0),
      _baseSize(0),
      _persist(persist),
      _gap(0),
      _slack(0),
      _dirty(false),
      _winPtr(nullptr),
      _winLo(0),
      _winLen(0) {}

c4_Column::~c4_Column() { ReleaseAllSegments(); }

c4_Strategy& c4_Column::Strategy() const { return _persist->Strategy(); }

bool c4_Column::IsMapped() const {
  return _position > 1 && _persist != nullptr && Strategy().MapStart() != nullptr;
}

bool c4_Column::UsesMap(const t4_byte* ptr) const {
  if (_persist == nullptr) return false;
  const c4_Strategy& s = Strategy();
  if (s.MapStart() == nullptr || s.MapSize() <= 0) return false;
  uintptr_t p = (uintptr_t)ptr, start = (uintptr_t)s.MapStart();
  return p >= start && p - start < (uintptr_t)s.MapSize();
}

bool c4_Column::RequiresMap() const {
  if (_persist == nullptr || Strategy().MapStart() == nullptr) return false;
  for (int i = _segments.GetSize(); --i >= 0;)
    if (UsesMap(Segment(i))) return true;
  return false;
}

void c4_Column::ReleaseSegment(int index) {
  DropWindow();
  t4_byte* p = SegPtr(index);
  if (p != nullptr && !UsesMap(p)) delete[] p;
}

void c4_Column::ReleaseAllSegments() {
  DropWindow();
  for (int i = _segments.GetSize(); --i >= 0;) ReleaseSegment(i);
  _segments.SetSize(0);
  _gap = _slack = 0;
  if (_size == 0) _position = 0;
  _dirty = false;
}

void c4_Column::SetLocation(t4_i32 pos, t4_i64 size) {
  ReleaseAllSegments();
  _position = pos;
  _size = size;
  _baseSize = pos > 0 ? size : 0;
  _dirty = pos == 0;
}

bool c4_Column::PullLocation(const t4_byte*& ptr, const t4_byte* end) {
  const t4_byte* p = ptr;
  t4_i32 size = 0, pos = 0;
  if (!PullValue(p, end, size) || size < 0) return false;
  if (size > 0) {
    if (!PullValue(p, end, pos)) return false;
    if (_persist != nullptr) {
      // Bytes need a place: a file column lies within the data (inside the
      // mapping, or else within the file as it is now), and an aside column
      // names a difference that rebuilds exactly its size.  Nothing is set
      // up for an extent no one vouches for.
      c4_Strategy& s = Strategy();
      if (pos == 0) return false;
      if (pos < 0 && !_persist->CheckAside(~pos, size)) return false;
      if (pos > 0 && !_persist->DataHolds(pos, size)) return false;
      if (pos > 0 && !s.MapCovers(pos, size)) {
        t4_i64 fileSize = s.FileSize();
        if (fileSize < 0 || (t4_i64)pos + size > fileSize - s.BaseOffset()) return false;
      }
    }
  }
  Relocate(pos, size);
  ptr = p;
  return true;
}

void c4_Column::Relocate(t4_i32 pos, t4_i64 size) {
  DropWindow();
  if (pos > 0 && size > 0 && _persist != nullptr) _persist->OccupySpace(pos, size);
  _position = pos;
  _size = size;
  _baseSize = pos > 0 ? size : 0;
  _dirty = false;
}

void c4_Column::SetupSegments() {
  DropWindow();
  t4_i64 full = _size >> kSegBits;
  t4_i64 last = _size & kSegMask;
  int fill = (int)(last != 0 ? full + 1 : full);
  _segments.SetSize((int)full + 1);

  bool aside = _position < 0;
  t4_i32 id = ~_position;
  if (aside) _position = _persist != nullptr ? _persist->LookupAside(id) : 0;

  // Map only an extent that lies wholly inside the mapping; anything else is
  // read, and whatever a short read leaves stays zero.
  if (IsMapped() && Strategy().MapCovers(_position, _size)) {
    const t4_byte* map = Strategy().MapStart() + _position;
    for (int i = 0; i < fill; ++i) _segments.SetAt(i, (void*)(map + ((t4_i64)i << kSegBits)));
  } else {
    for (int i = 0; i < fill; ++i) {
      t4_i64 len = i < full ? (t4_i64)kSegMax : last;
      t4_byte* p = new t4_byte[(size_t)len]();
      _segments.SetAt(i, p);
      // A failed or short read leaves zeros: the persist must never commit
      // them as if they were the file's values.  (The base bytes of a
      // difference may end early: the difference rebuilds the rest.)
      if (_position > 0 && _persist != nullptr) {
        t4_i64 got = Strategy().DataRead(_position + ((t4_i64)i << kSegBits), p, len);
        if (got < 0 || (got < len && !aside)) _persist->ReadFailure();
      }
    }
  }

  if (aside) {
    t4_i64 kept = _persist != nullptr ? _persist->ApplyAside(id, *this) : 0;
    _baseSize = _position > 0 ? kept : 0;
  }
}

// Replaces a mapped segment by a private copy of the bytes it covers.
t4_byte* c4_Column::MakePrivate(int index) {
  t4_byte* p = SegPtr(index);
  if (p != nullptr && UsesMap(p)) {
    DropWindow();
    t4_i64 len = _size + _slack - ((t4_i64)index << kSegBits);
    if (len > kSegMax) len = kSegMax;
    t4_byte* copy = new t4_byte[(size_t)len];
    memcpy(copy, p, (size_t)len);
    _segments.SetAt(index, copy);
    p = copy;
  }
  return p;
}

t4_byte* c4_Column::CopyNow(t4_i64 off) {
  _dirty = true;
  EnsureSegments();
  t4_i64 p = Physical(off);
  int index = (int)(p >> kSegBits);
  if (index < 0 || index >= _segments.GetSize()) return nullptr;
  t4_byte* seg = MakePrivate(index);
  return seg != nullptr ? seg + (p & kSegMask) : nullptr;
}

const t4_byte* c4_Column::LoadNow(t4_i64 off) {
  EnsureSegments();
  t4_i64 p = Physical(off);
  int index = (int)(p >> kSegBits);
  if (index < 0 || index >= _segments.GetSize()) return nullptr;
  const t4_byte* seg = Segment(index);
  return seg != nullptr ? seg + (p & kSegMask) : nullptr;
}

t4_i64 c4_Column::AvailAt(t4_i64 off) const {
  t4_i64 limit = _gap;
  if (off >= _gap) {
    off += _slack;
    limit = _size + _slack;
  }
  t4_i64 inSegment = kSegMax - (off & kSegMask);
  return inSegment < limit - off ? inSegment : limit - off;
}

// Copies n bytes between physical offsets with memmove semantics, in pieces
// that stay inside one segment on either side.  Destinations are made private.
void c4_Column::CopyPhysical(t4_i64 to, t4_i64 from, t4_i64 n) {
  auto piece = [this](t4_i64 dst, t4_i64 src, t4_i64 k) {
    t4_byte* d = MakePrivate((int)(dst >> kSegBits)) + (dst & kSegMask);
    const t4_byte* s = Segment((int)(src >> kSegBits)) + (src & kSegMask);
    memmove(d, s, (size_t)k);
  };
  auto minOf = [](t4_i64 a, t4_i64 b) { return a < b ? a : b; };

  if (to < from) {
    while (n > 0) {
      t4_i64 k = minOf(n, minOf(kSegMax - (from & kSegMask), kSegMax - (to & kSegMask)));
      piece(to, from, k);
      to += k;
      from += k;
      n -= k;
    }
  } else {
    while (n > 0) {
      t4_i64 k = minOf(n, minOf(((from + n - 1) & kSegMask) + 1, ((to + n - 1) & kSegMask) + 1));
      piece(to + n - k, from + n - k, k);
      n -= k;
    }
  }
}

void c4_Column::MoveGapUp(t4_i64 pos) {
  DropWindow();
  CopyPhysical(_gap, _gap + _slack, pos - _gap);
  _gap = pos;
}

void c4_Column::MoveGapDown(t4_i64 pos) {
  DropWindow();
  CopyPhysical(pos + _slack, pos, _gap - pos);
  _gap = pos;
}

void c4_Column::MoveGapTo(t4_i64 pos) {
  DropWindow();
  if (_slack == 0) {
    _gap = pos;
  } else if (_gap < pos) {
    MoveGapUp(pos);
  } else if (_gap > pos) {
    // Far down with little data behind: cheaper to close the gap altogether.
    if (_gap - pos > _size - _gap + (pos & kSegMask)) {
      RemoveGap();
      _gap = pos;
    } else {
      MoveGapDown(pos);
    }
  }
}

void c4_Column::RemoveGap() {
  if (_slack <= 0) return;
  DropWindow();
  if (_gap < _size) MoveGapUp(_size);

  int i = (int)(_gap >> kSegBits);
  t4_i64 r = _gap & kSegMask;
  for (int j = _segments.GetSize(); --j > i;) ReleaseSegment(j);  // all gap

  if (r == 0) {
    ReleaseSegment(i);
    _segments.SetAt(i, nullptr);
  } else {
    t4_byte* exact = new t4_byte[(size_t)r];
    memcpy(exact, Segment(i), (size_t)r);
    ReleaseSegment(i);
    _segments.SetAt(i, exact);
  }
  _segments.SetSize(i + 1);
  _slack = 0;
}

void c4_Column::Grow(t4_i64 off, t4_i64 diff) {
  if (diff <= 0) return;
  EnsureSegments();
  DropWindow();
  _dirty = true;
  MoveGapTo(off);

  if (_slack < diff) {
    int k = (int)((diff - _slack + kSegMask) >> kSegBits);
    int i = (int)(_gap >> kSegBits);
    bool split = false;
    if (((_gap + _slack) >> kSegBits) > i)
      ++i;  // the gap runs into a later segment: extend it there
    else if ((_gap & kSegMask) != 0)
      split = true;  // new segments go in front of the one holding the gap

    _segments.InsertAt(i, nullptr, k);
    for (int j = 0; j < k; ++j) _segments.SetAt(i + j, new t4_byte[kSegMax]());
    _slack += (t4_i64)k << kSegBits;

    if (split) memcpy(SegPtr(i), Segment(i + k), (size_t)(_gap & kSegMask));
  }

  _gap += diff;
  _slack -= diff;
  _size += diff;
  FinishSlack();

  // The new bytes are always zero: stale gap bytes must never reach a file.
  for (t4_i64 o = off, e = off + diff; o < e;) {
    t4_i64 n = AvailAt(o);
    if (n > e - o) n = e - o;
    memset(CopyNow(o), 0, (size_t)n);
    o += n;
  }
}

void c4_Column::Shrink(t4_i64 off, t4_i64 diff) {
  if (diff <= 0) return;
  EnsureSegments();
  DropWindow();
  _dirty = true;

  if (_slack > 0) {
    if (_gap < off)
      MoveGapTo(off);
    else if (_gap > off + diff)
      MoveGapTo(off + diff);
  }

  // The removed bytes join the gap; nothing is copied.
  _gap = off;
  _slack += diff;
  _size -= diff;

  // Give back whole segments inside the gap.
  int i = (int)(off >> kSegBits) + ((off & kSegMask) != 0 ? 1 : 0);
  int e = (int)((off + _slack) >> kSegBits);
  if (e > i) {
    for (int j = i; j < e; ++j) ReleaseSegment(j);
    _segments.RemoveAt(i, e - i);
    _slack -= (t4_i64)(e - i) << kSegBits;
  }

  // A gap that ends the column gives back the partial segment at its end.
  if (_gap == _size) {
    int last = (int)((_size + _slack) >> kSegBits);
    if (last > (int)(_size >> kSegBits)) {
      t4_i64 r = (_size + _slack) & kSegMask;
      ReleaseSegment(last);
      _segments.SetAt(last, nullptr);
      _slack -= r;
    }
  }

  // Still a whole segment of slack: pull the data that starts inside the
  // gap's last segment down, and drop that segment.
  if (_slack >= kSegMax) {
    t4_i64 r = (_gap + _slack) & kSegMask;
    t4_i64 n = kSegMax - r;
    if (n > _size - _gap) n = _size - _gap;
    CopyPhysical(_gap, _gap + _slack, n);
    int j = (int)((_gap + kSegMask) >> kSegBits);
    ReleaseSegment(j);
    if (r + n >= kSegMax)
      _segments.RemoveAt(j);
    else
      _segments.SetAt(j, nullptr);
    _slack -= r + n;
    _gap += n;
  }

  if (_size == 0 && _slack > 0) CopyNow(0);

  FinishSlack();
}

// When the gap ends on a segment boundary and is well larger than the data
// behind it, that data moves into the gap and its segment is freed.
void c4_Column::FinishSlack() {
  DropWindow();
  t4_i64 end = _gap + _slack;
  if ((end & kSegMask) != 0 || end < _size + 500) return;
  int i = (int)(end >> kSegBits);
  if (i != _segments.GetSize() - 1) return;  // the tail must be the last segment
  t4_i64 x = _size - _gap;
  if (x > 0) CopyPhysical(end - x, end, x);
  ReleaseSegment(i);
  _segments.SetAt(i, nullptr);
  _slack -= x;
}

void c4_Column::InsertData(t4_i64 off, t4_i64 diff, bool /*clear*/) {
  if (diff > 0) Grow(off, diff);  // Grow zeroes the new bytes in any case
}

void c4_Column::RemoveData(t4_i64 off, t4_i64 diff) {
  if (diff > 0) Shrink(off, diff);
}

const t4_byte* c4_Column::FetchBytes(t4_i64 pos, t4_i64 len, c4_Bytes& buffer,
                                     bool forceCopy) {
  if (len <= 0) {
    buffer.SetBuffer(0);
    return buffer.Contents();
  }
  c4_ColIter iter(*this, pos, pos + len);
  iter.Next();
  if (!forceCopy && iter.BufLen() == len && iter.BufLoad() != nullptr) return iter.BufLoad();

  t4_byte* out = buffer.SetBuffer(len);
  t4_i64 left = len;
  while (left > 0 && iter.BufLen() > 0) {
    t4_i64 n = iter.BufLen() < left ? iter.BufLen() : left;
    memcpy(out, iter.BufLoad(), (size_t)n);
    out += n;
    left -= n;
    if (!iter.Next()) break;
  }
  if (left > 0) memset(out, 0, (size_t)left);
  return buffer.Contents();
}

void c4_Column::StoreBytes(t4_i64 pos, const c4_Bytes& data) {
  t4_i64 n = data.Size();
  if (n <= 0) return;
  const t4_byte* src = data.Contents();
  c4_ColIter iter(*this, pos, pos + n);
  while (iter.Next(n)) {
    t4_byte* dst = CopyNow(iter.Offset());
    if (dst == nullptr) break;
    memmove(dst, src, (size_t)iter.BufLen());
    src += iter.BufLen();
  }
}

void c4_Column::SaveNow(c4_Strategy& strategy, t4_i64 pos) {
  EnsureSegments();
  c4_ColIter iter(*this, 0, _size);
  while (iter.Next(kSegMax)) {
    strategy.DataWrite(pos, iter.BufLoad(), iter.BufLen());
    if (strategy.Failure() != 0) break;
    pos += iter.BufLen();
  }
}

const t4_byte* c4_Column::PieceAt(t4_i64 off, t4_i64& lo, t4_i64& hi) {
  // Mapped segments of one extent lie back to back; a few of them are
  // taken, so that reopening a piece after a change stays cheap.
  const int kReach = 16;
  if (off < 0 || off >= _size) return nullptr;
  EnsureSegments();
  bool below = off < _gap;
  t4_i64 shift = below ? 0 : _slack;  // logical to physical
  t4_i64 dataLo = below ? 0 : _gap + _slack, dataHi = below ? _gap : _size + _slack;
  t4_i64 p = off + shift;
  int index = (int)(p >> kSegBits);
  if (index >= _segments.GetSize() || Segment(index) == nullptr) return nullptr;

  // Addresses as integers: a neighbour is compared before it is known to
  // belong to the same block of memory.
  uintptr_t base = (uintptr_t)Segment(index);  // physical (index << kSegBits)
  t4_i64 first = (t4_i64)index << kSegBits, plo = first, phi = first + kSegMax;
  for (int k = 1; k <= kReach && plo > dataLo && index - k >= 0; ++k) {
    if ((uintptr_t)Segment(index - k) + (uintptr_t)(first - plo) + kSegMax != base) break;
    plo -= kSegMax;
  }
  int n = _segments.GetSize();
  for (int k = 1; k <= kReach && phi < dataHi && index + k < n; ++k) {
    if ((uintptr_t)Segment(index + k) != base + (uintptr_t)(phi - first)) break;
    phi += kSegMax;
  }
  if (plo < dataLo) plo = dataLo;
  if (phi > dataHi) phi = dataHi;
  lo = plo - shift;
  hi = phi - shift;
  return (const t4_byte*)(base - (uintptr_t)(first - plo));
}

bool c4_ColIter::Next() {
  _pos += _len;
  _len = _column.AvailAt(_pos);
  _ptr = _column.LoadNow(_pos);
  if (_ptr == nullptr || _len <= 0) {
    _len = 0;
    return false;
  }
  while (_pos + _len < _limit) {
    const t4_byte* next = _column.LoadNow(_pos + _len);
    if (next != _ptr + _len) break;  // not contiguous in memory
    t4_i64 more = _column.AvailAt(_pos + _len);
    if (more <= 0) break;
    _len += more;
  }
  if (_pos + _len >= _limit) _len = _limit - _pos;
  if (_len < 0) _len = 0;
  return _len > 0;
}

bool c4_ColIter::Next(t4_i64 max) {
  _pos += _len;
  _len = _column.AvailAt(_pos);
  _ptr = _column.LoadNow(_pos);
  if (_ptr == nullptr) _len = 0;
  if (_pos + _len > _limit) _len = _limit - _pos;
  if (_len <= 0) {
    _len = 0;
    return false;
  }
  if (_len > max) _len = max;
  return true;
}
