// Helpers of the load and commit tests: a simulated file that records what
// reached it and what was only written, that can stop writing or fail at a
// chosen write, and that can expose its contents as a mapping; plus storage
// roots opened on strategies and a few ways to fill and compare trees.
#ifndef VELLUM_TESTS_PERSIST_FIXTURES_H
#define VELLUM_TESTS_PERSIST_FIXTURES_H

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "vellum/view.h"
#include "persist/column.h"
#include "persist/field.h"
#include "persist/handler.h"
#include "persist/persist.h"
#include "vellum/strategy.h"

// A file in memory.  Writes land in the visible contents at once (what the
// process sees, and what survives when the process stops) and reach the
// durable contents only at Sync (what survives when the machine stops), as
// a file's reach the disk only at fdatasync.  Reads see the visible
// contents.
class MemFile : public c4_Strategy {
public:
  explicit MemFile(const ByteVec& contents = ByteVec(), bool mapped = false)
      : _visible(contents), _durable(contents), _mapped(mapped) {
    ResetFileMapping();
  }
  ~MemFile() override {
    for (t4_byte* b : _oldMaps) delete[] b;
    delete[] _map;
  }

  // --- faults
  // Writes after the n-th one are ignored, as if the process had stopped.
  void StopAfter(long n) { _stopAfter = n; }
  // The n-th write and all later ones fail.
  void FailFrom(long n) { _failFrom = n; }
  // The contents a machine stop at this instant leaves: the durable bytes
  // plus, in order, a random selection of the writes not yet flushed.
  ByteVec CrashImage(std::mt19937& rng) const {
    ByteVec image = _durable;
    for (const Pending& w : _pending)
      if (rng() & 1) Apply(image, w.pos, w.bytes.data(), (t4_i64)w.bytes.size());
    return image;
  }

  const ByteVec& Visible() const { return _visible; }
  const ByteVec& Durable() const { return _durable; }
  long Writes() const { return _writes; }
  long Flushes() const { return _flushes; }
  t4_i64 BytesWritten() const { return _bytesWritten; }
  // The lowest absolute offset written to since the last ClearStats.
  t4_i64 LowestWrite() const { return _lowest; }
  long Reads() const { return _reads; }
  t4_i64 BytesRead() const { return _bytesRead; }
  void ClearStats() {
    _reads = 0;
    _bytesRead = 0;
    _writes = _flushes = _syncs = 0;
    _events.clear();
    _bytesWritten = 0;
    _lowest = -1;
    _log.clear();
  }
  // (absolute offset, length) of every write since the last ClearStats.
  const std::vector<std::pair<t4_i64, t4_i64>>& Log() const { return _log; }

  // --- the strategy
  bool IsValid() const override { return true; }

  t4_i64 DataRead(t4_i64 pos, void* buffer, t4_i64 length) override {
    ++_reads;
    t4_i64 at = BaseOffset() + pos;
    if (at < 0) {
      CountFailure();
      return -1;
    }
    t4_i64 n = (t4_i64)_visible.size() - at;
    if (n > length) n = length;
    if (n <= 0) return 0;
    memcpy(buffer, _visible.data() + at, (size_t)n);
    _bytesRead += n;
    return n;
  }

  void DataWrite(t4_i64 pos, const void* buffer, t4_i64 length) override {
    ++_writes;
    if (_failFrom > 0 && _writes >= _failFrom) {
      RecordFailure(EIO);
      return;
    }
    if (_stopAfter >= 0 && _writes > _stopAfter) return;
    t4_i64 at = BaseOffset() + pos;
    if (at < 0 || length < 0) {
      RecordFailure(EINVAL);
      return;
    }
    _log.emplace_back(at, length);
    _events.push_back(length);
    if (_lowest < 0 || at < _lowest) _lowest = at;
    _bytesWritten += length;
    Apply(_visible, at, (const t4_byte*)buffer, length);
    _pending.push_back(Pending{at, ByteVec((const t4_byte*)buffer, (const t4_byte*)buffer + length)});
  }

  void DataCommit(t4_i64 limit) override {
    if (_stopAfter >= 0 && _writes > _stopAfter) return;  // the process is gone
    ++_flushes;
    if (limit > 0) ResetFileMapping();
  }

  void Sync() override {
    c4_Strategy::Sync();
    if (Failure() != 0 || (_stopAfter >= 0 && _writes > _stopAfter)) return;
    ++_syncs;
    _events.push_back(-1);
    for (const Pending& w : _pending) Apply(_durable, w.pos, w.bytes.data(), (t4_i64)w.bytes.size());
    _pending.clear();
  }
  long Syncs() const { return _syncs; }
  // The length of every write since the last ClearStats, and -1 for every
  // sync that made the writes before it durable.
  const std::vector<t4_i64>& Events() const { return _events; }

  // A mapping is a snapshot of the visible bytes.  An old snapshot is
  // poisoned rather than freed, so that a column still pointing into it
  // reads garbage instead of the right bytes by luck.
  void ResetFileMapping() override {
    if (_map != nullptr) {
      memset(_map, 0xdd, _mapLen);
      _oldMaps.push_back(_map);
    }
    _map = nullptr;
    _mapLen = 0;
    SetMapping(nullptr, 0);
    if (!_mapped || _visible.empty()) return;
    _mapLen = _visible.size();
    _map = new t4_byte[_mapLen];
    memcpy(_map, _visible.data(), _mapLen);
    SetMapping(_map + BaseOffset(), (t4_i64)_mapLen - BaseOffset());
  }

  t4_i64 FileSize() override { return (t4_i64)_visible.size(); }

  // Durable at once, as a truncation followed by a sync: writes not yet
  // flushed keep only their part below the cut.
  bool DataTruncate(t4_i64 pos) override {
    t4_i64 at = BaseOffset() + pos;
    if (at < 0 || at > (t4_i64)_visible.size()) return false;
    ++_truncations;
    _visible.resize((size_t)at);
    if ((t4_i64)_durable.size() > at) _durable.resize((size_t)at);
    std::vector<Pending> kept;
    for (Pending& w : _pending) {
      if (w.pos >= at) continue;
      if (w.pos + (t4_i64)w.bytes.size() > at) w.bytes.resize((size_t)(at - w.pos));
      kept.push_back(w);
    }
    _pending.swap(kept);
    return true;
  }
  long Truncations() const { return _truncations; }

private:
  struct Pending {
    t4_i64 pos;
    ByteVec bytes;
  };

  static void Apply(ByteVec& image, t4_i64 at, const t4_byte* bytes, t4_i64 length) {
    if ((t4_i64)image.size() < at + length) image.resize((size_t)(at + length), 0);
    if (length > 0) memcpy(image.data() + at, bytes, (size_t)length);
  }

  ByteVec _visible, _durable;
  std::vector<Pending> _pending;
  bool _mapped;
  t4_byte* _map = nullptr;
  size_t _mapLen = 0;
  std::vector<t4_byte*> _oldMaps;
  long _stopAfter = -1, _failFrom = -1;
  long _writes = 0, _flushes = 0, _syncs = 0, _reads = 0, _truncations = 0;
  std::vector<t4_i64> _events;
  t4_i64 _bytesRead = 0;
  t4_i64 _bytesWritten = 0, _lowest = -1;
  std::vector<std::pair<t4_i64, t4_i64>> _log;
};

// Serialised values, as the walk and V columns hold them.
class Walk {
public:
  Walk& V(t4_i32 v) {
    t4_byte buf[8];
    t4_byte* p = buf;
    c4_Column::PushValue(p, v);
    _bytes.insert(_bytes.end(), buf, p);
    return *this;
  }
  // A column location: size, then the position when the size is positive.
  Walk& Loc(t4_i32 size, t4_i32 pos) {
    V(size);
    return size > 0 ? V(pos) : *this;
  }
  Walk& Text(const std::string& text) {
    V((t4_i32)text.size());
    _bytes.insert(_bytes.end(), text.begin(), text.end());
    return *this;
  }
  Walk& Raw(const ByteVec& bytes) {
    _bytes.insert(_bytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  const ByteVec& Bytes() const { return _bytes; }

private:
  ByteVec _bytes;
};

// A data file laid out by hand: header, columns from offset 8 in the order
// added, the walk, then the tail marks.
class FileBuilder {
public:
  explicit FileBuilder(bool flipped = false) : _flipped(flipped), _file(8, 0) {}
  // Places bytes as the next column; returns its position.
  t4_i32 Column(const ByteVec& bytes) {
    t4_i32 pos = (t4_i32)_file.size();
    Append(_file, bytes);
    return pos;
  }
  ByteVec Finish(const Walk& walk) {
    t4_i32 pos = Column(walk.Bytes());
    size_t tail = _file.size();
    Put(_file, tail, c4_FileMark((t4_i64)tail, 0));
    Put(_file, tail + 8, c4_FileMark(pos, (t4_i64)walk.Bytes().size()));
    Put(_file, 0, c4_FileMark((t4_i64)_file.size(), _flipped, false));
    return _file;
  }

private:
  bool _flipped;
  ByteVec _file;
};

// A storage root opened on a strategy, held as a view (one reference).
class Root {
public:
  Root(c4_Strategy& strategy, int mode, bool owned = false) {
    _seq = c4_Persist::OpenRoot(strategy, owned, mode);
    if (_seq != nullptr) {
      _persist = _seq->Persist();
      _view = c4_View(_seq);
    }
  }
  bool Loaded() const { return _seq != nullptr; }
  c4_HandlerSeq& Seq() const { return *_seq; }
  c4_Persist& Persist() const { return *_persist; }
  c4_View& View() { return _view; }
  c4_RowRef Row() const { return _view[0]; }

  bool SetStructure(const std::string& description) {
    std::string wrapped = "[" + description + "]";
    const char* p = wrapped.c_str();
    c4_Field* field = new c4_Field(p);
    if (_seq->Restructure(*field, false)) return true;
    delete field;
    return false;
  }
  bool Commit() { return Persist().Commit(false); }
  bool Rollback() {
    bool ok = Persist().Rollback(false);
    _seq = Persist().Root();
    _view = c4_View(_seq);
    return ok;
  }
  std::string Description() const {
    const char* d = _seq->Description();
    return d != nullptr ? d : "";
  }

private:
  c4_HandlerSeq* _seq = nullptr;
  c4_Persist* _persist = nullptr;
  c4_View _view;
};

// A tree of every type with two levels of subviews, filled and changed at
// random.  Values of "b" are sometimes large enough to be memos.
const char kTree[] = "t[i:I,l:L,f:F,d:D,s:S,b:B,sub[x:I,deep[y:I,z:S]]],name:S";

struct TreeProps {
  c4_ViewProp t{"t"}, sub{"sub"}, deep{"deep"};
  c4_IntProp i{"i"}, x{"x"}, y{"y"};
  c4_LongProp l{"l"};
  c4_FloatProp f{"f"};
  c4_DoubleProp d{"d"};
  c4_StringProp s{"s"}, z{"z"}, name{"name"};
  c4_BytesProp b{"b"};
};

inline std::string RandomText(std::mt19937& rng, int maxLen) {
  std::string text((size_t)(rng() % (unsigned)(maxLen + 1)), 'a');
  for (char& c : text) c = (char)('a' + rng() % 26);
  return text;
}

inline void SetRandomRow(const c4_RowRef& row, std::mt19937& rng, bool bigValues) {
  static TreeProps p;
  p.i(row) = (t4_i32)(rng() % 3 == 0 ? rng() : rng() % 100);
  p.l(row) = (t4_i64)rng() << 20;
  p.f(row) = (float)(rng() % 1000) / 8;
  p.d(row) = (double)rng() / 3;
  p.s(row) = RandomText(rng, 12).c_str();
  size_t n = bigValues && rng() % 4 == 0 ? 12000 + rng() % 3000 : rng() % 40;
  ByteVec bytes = RandomBytes(n, (unsigned)rng());
  p.b(row) = c4_Bytes(bytes.data(), (t4_i64)bytes.size(), true);
  c4_View sub = p.sub(row);
  sub.SetSize((int)(rng() % 4));
  for (int k = 0; k < sub.GetSize(); ++k) {
    p.x(sub[k]) = (t4_i32)(rng() % 50000);
    c4_View deep = p.deep(sub[k]);
    deep.SetSize((int)(rng() % 3));
    for (int m = 0; m < deep.GetSize(); ++m) {
      p.y(deep[m]) = (t4_i32)rng();
      p.z(deep[m]) = RandomText(rng, 6).c_str();
    }
  }
}

inline void FillTree(const c4_RowRef& root, std::mt19937& rng, int rows, bool bigValues = true) {
  TreeProps p;
  p.name(root) = RandomText(rng, 20).c_str();
  c4_View t = p.t(root);
  t.SetSize(rows);
  for (int r = 0; r < rows; ++r) SetRandomRow(t[r], rng, bigValues);
}

// A few random changes: values, rows added and removed, subviews reshaped.
inline void ChangeTree(const c4_RowRef& root, std::mt19937& rng, bool bigValues = true) {
  TreeProps p;
  c4_View t = p.t(root);
  int edits = 1 + (int)(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    int n = t.GetSize();
    switch (rng() % 6) {
      case 0:
        if (n > 0) p.i(t[(int)(rng() % n)]) = (t4_i32)rng();
        break;
      case 1:
        if (n > 0) p.s(t[(int)(rng() % n)]) = RandomText(rng, 30).c_str();
        break;
      case 2:
        if (n > 0) SetRandomRow(t[(int)(rng() % n)], rng, bigValues);
        break;
      case 3: {
        t.SetSize(n + 1);
        SetRandomRow(t[n], rng, bigValues);
        break;
      }
      case 4:
        if (n > 0) t.RemoveAt((int)(rng() % n));
        break;
      default:
        if (n > 0) {
          c4_View sub = p.sub(t[(int)(rng() % n)]);
          sub.SetSize(sub.GetSize() + 1);
          p.x(sub[sub.GetSize() - 1]) = 7;
          c4_View deep = p.deep(sub[sub.GetSize() - 1]);
          deep.SetSize(1);
          p.z(deep[0]) = "deep";
        }
        p.name(root) = RandomText(rng, 20).c_str();
    }
  }
}

// Every row and value of a view and its subviews, as text.
inline std::string Dump(const c4_View& view) {
  std::string out = "[" + std::to_string(view.GetSize()) + ":";
  for (int row = 0; row < view.GetSize(); ++row) {
    out += row > 0 ? ";" : "";
    for (int col = 0; col < view.NumProperties(); ++col) {
      const c4_Property& prop = view.NthProperty(col);
      out += col > 0 ? "," : "";
      c4_Bytes value;
      view.GetItem(row, col, value);
      const t4_byte* p = value.Contents();
      t4_i64 n = value.Size();
      switch (prop.Type()) {
        case 'I': {
          t4_i32 v = 0;
          if (n >= 4) memcpy(&v, p, 4);
          out += std::to_string(v);
          break;
        }
        case 'L': {
          t4_i64 v = 0;
          if (n >= 8) memcpy(&v, p, 8);
          out += std::to_string(v) + "L";
          break;
        }
        case 'F': {
          float v = 0;
          if (n >= 4) memcpy(&v, p, 4);
          out += std::to_string(v) + "f";
          break;
        }
        case 'D': {
          double v = 0;
          if (n >= 8) memcpy(&v, p, 8);
          out += std::to_string(v) + "d";
          break;
        }
        case 'V': {
          c4_Sequence* seq = nullptr;
          if (n == (t4_i64)sizeof seq) memcpy(&seq, p, sizeof seq);
          out += seq != nullptr ? Dump(c4_View(seq)) : "[0:]";
          break;
        }
        default: {
          // Bytes and texts: length and a checksum keep large values short.
          unsigned long sum = 0;
          for (t4_i64 i = 0; i < n; ++i) sum = sum * 31 + p[i];
          out += "'" + std::to_string(n) + "#" + std::to_string(sum);
        }
      }
    }
  }
  return out + "]";
}

#endif
