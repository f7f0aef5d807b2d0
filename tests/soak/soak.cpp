// Differential soak run of the storage engine.  Random sequences of engine
// operations (values of every type, rows, subviews, restructures, derived
// views, commits, rollbacks, commits aside, reopening, streams) run on a data
// file, and after every step the storage is compared with a plain model of
// what it must hold.  Commits on a simulated file are also stopped at random
// writes (process and machine stops) and hit by injected I/O faults; the file
// must then open as a committed state and nothing committed may be lost.
//
//   vellum_soak [--seconds N] [--ops N] [--seed S] [--dir D] [--trace]
//
// Prints "operations N, mismatches M, commits C, reopens R, seed S" and a
// line with the crash points, faults and checks; exits 1 on any mismatch.
// A run is reproduced by its seed and operation count, never by its time.
// With --dir the run's directory (made inside D) is kept, with the data file
// and the aside store as the last operation left them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "derived.h"
#include "model.h"
#include "persist/persist.h"
#include "test_fault_fixtures.h"
#include "vellum/storage.h"
#include "vellum/strategy.h"
#include "vellum/stream.h"

namespace {

struct Options {
  double seconds = -1;
  long ops = -1;
  unsigned seed = 1;
  std::string dir;
  bool trace = false;  // every operation on standard error
};

class VecStream : public c4_Stream {
public:
  explicit VecStream(const ByteVec& bytes = ByteVec()) : data(bytes) {}
  t4_i64 Read(void* buffer, t4_i64 length) override {
    t4_i64 n = std::min<t4_i64>(length, (t4_i64)(data.size() - pos));
    if (n <= 0) return 0;
    memcpy(buffer, data.data() + pos, (size_t)n);
    pos += (size_t)n;
    return n;
  }
  bool Write(const void* buffer, t4_i64 length) override {
    data.insert(data.end(), (const t4_byte*)buffer, (const t4_byte*)buffer + length);
    return true;
  }
  ByteVec data;
  size_t pos = 0;
};

ByteVec ReadAll(const std::string& path) { return ReadFile(path); }

bool WriteAll(const std::string& path, const ByteVec& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

const Cell& CellOf(const Row& row, const std::string& name) {
  static const Cell cleared;
  auto it = row.cells.find(name);
  return it != row.cells.end() ? it->second : cleared;
}

// A table reached from the root: the engine's view, and the model's rows
// and fields behind it.
struct Target {
  c4_View view;
  std::vector<Row>* rows;
  std::vector<ColDef>* defs;
  std::string path;  // field path, "" for the root, "/t0/v1" below
  int depth;         // 0 root, 1 top-level view, 2 and 3 subviews
};

class Soak {
public:
  explicit Soak(const Options& options);
  ~Soak();
  int Run();

private:
  enum Kind { kFile, kMem, kAside, kReadOnly };

  // --- sessions
  void Open(Kind kind);
  void OpenRandom();
  void Close();
  bool Loaded();

  // --- checks
  void Mismatch(const std::string& why);
  bool Compare(c4_View& root, const Model& model, std::string& why);
  void CheckAll();
  bool ImageHolds(const ByteVec& image, const Model& model);
  bool ReadFaultStruck();
  void HandleReadFault();

  // --- operations
  void Step();
  Target PickTable();
  std::vector<ColDef*> Scalars(std::vector<ColDef>& defs);
  void SetValue(Target& t);
  void InsertRows(Target& t);
  void RemoveRows(Target& t);
  void Resize(Target& t);
  void CopyRow(Target& t);
  void InsertSelf(Target& t);
  void Restructure();
  void AddDerived();
  void Commit();
  void Rollback();
  void SaveLoad();
  void CrashCommit();
  void FaultCommit();
  void ArmReadFault();
  void CommittedToFile();

  Options _opt;
  std::mt19937 _rng;
  std::string _dir, _path, _asidePath;

  Model _file;   // what the data file holds
  Model _aside;  // what the file with the aside store holds
  bool _asideValid = false;
  Model _cur;    // what the open storage must show

  Kind _kind = kFile;
  int _mode = 1;
  bool _autoCommit = false;
  bool _detached = false;  // an aside session whose store was let go
  bool _readFault = false;
  std::unique_ptr<FaultFile> _mem;
  std::unique_ptr<c4_Storage> _asideStorage, _st;
  std::set<std::string> _ghosts;  // fields dropped whose columns may linger
  std::vector<Derived> _derived;

  bool _stop = false;
  std::string _op;
  long _ops = 0, _mismatches = 0, _commits = 0, _reopens = 0, _crashes = 0, _faults = 0, _asideCommits = 0,
       _derivedChecks = 0, _streams = 0, _restructures = 0;
};

Soak::Soak(const Options& options) : _opt(options), _rng(options.seed) {
  std::string base = options.dir;
  if (base.empty()) {
    const char* tmp = getenv("TMPDIR");
    base = tmp != nullptr && *tmp != 0 ? tmp : "/tmp";
  }
  std::string pattern = base + "/vellum-soak-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  if (mkdtemp(buf.data()) == nullptr) {
    fprintf(stderr, "soak: cannot make a directory in %s\n", base.c_str());
    exit(2);
  }
  _dir = buf.data();
  _path = _dir + "/data.db";
  _asidePath = _dir + "/aside.db";
}

Soak::~Soak() {
  _derived.clear();
  _st.reset();
  _asideStorage.reset();
  _mem.reset();
  if (!_opt.dir.empty()) return;  // kept for a look at the files
  std::error_code ignored;
  std::filesystem::remove_all(_dir, ignored);
}

// --- sessions

void Soak::Open(Kind kind) {
  _kind = kind;
  _detached = _readFault = _autoCommit = false;
  _ghosts.clear();
  _derived.clear();
  switch (kind) {
    case kFile:
      _mode = 1 + (int)(_rng() % 2);
      _st.reset(new c4_Storage(_path.c_str(), _mode));
      _autoCommit = _rng() % 4 == 0;
      _st->AutoCommit(_autoCommit);
      _cur = _file;
      break;
    case kMem:
      _mode = 1 + (int)(_rng() % 2);
      _mem.reset(new FaultFile(ReadAll(_path), _rng() % 2 == 0));
      _st.reset(new c4_Storage(*_mem, false, _mode));
      _cur = _file;
      break;
    case kAside:
      _mode = 0;
      if (!_asideValid) {
        std::remove(_asidePath.c_str());
        if (_opt.trace) fprintf(stderr, "  new aside store\n");
        _aside = _file;
        _asideValid = true;
      }
      _asideStorage.reset(new c4_Storage(_asidePath.c_str(), c4_Storage::kReadWrite));
      _st.reset(new c4_Storage(_path.c_str(), c4_Storage::kReadOnly));
      _st->SetAside(*_asideStorage);
      _cur = _aside;
      break;
    case kReadOnly:
      _mode = 0;
      _st.reset(new c4_Storage(_path.c_str(), c4_Storage::kReadOnly));
      _cur = _file;
      break;
  }
  if (!Loaded()) Mismatch("the data file does not load");
}

void Soak::OpenRandom() {
  ++_reopens;
  unsigned pick = _rng() % 20;
  bool hasData = !ReadAll(_path).empty();
  Kind kind = pick < 7 ? kFile : pick < 15 ? kMem : pick < 18 ? kAside : kReadOnly;
  if (!hasData && (kind == kAside || kind == kReadOnly)) kind = kFile;
  Open(kind);
}

void Soak::Close() {
  _derived.clear();
  if (_st != nullptr && _autoCommit && _kind == kFile && _st->Persist() != nullptr && !_st->Persist()->LoadFailed()) {
    // The last handle commits on its way out.
    _st.reset();
    CommittedToFile();
  }
  _st.reset();
  _asideStorage.reset();
  if (_mem != nullptr) {
    if (!WriteAll(_path, _mem->Visible())) Mismatch("cannot write the data file back");
    _mem.reset();
  }
}

bool Soak::Loaded() { return _st->Persist() != nullptr && !_st->Persist()->LoadFailed(); }

// The open storage's state has just reached the data file.
void Soak::CommittedToFile() {
  if (!SameModel(_file, _cur)) _asideValid = false;  // its differences no longer fit the file
  if (_opt.trace) fprintf(stderr, "  committed to the file, aside store %s\n", _asideValid ? "kept" : "dropped");
  _file = _cur;
}

// --- checks

void Soak::Mismatch(const std::string& why) {
  if (_stop) return;
  ++_mismatches;
  _stop = true;
  fprintf(stderr, "soak: mismatch at operation %ld (%s), seed %u: %s\n", _ops, _op.c_str(), _opt.seed, why.c_str());
}

bool Soak::Compare(c4_View& root, const Model& model, std::string& why) {
  const char* text = root.Description();
  std::string got = text != nullptr ? text : "";
  if (got != Describe(model.defs)) return why = "structure '" + got + "' for '" + Describe(model.defs) + "'", false;
  return SameView(root, model.defs, model.rows, "", why);
}

bool Soak::ImageHolds(const ByteVec& image, const Model& model) {
  MemFile file(image);
  c4_Storage st(file, false, c4_Storage::kReadOnly);
  std::string why;
  bool same = !st.Persist()->LoadFailed() && Compare(st, model, why);
  if (!same && _opt.trace) fprintf(stderr, "  image: %s\n", st.Persist()->LoadFailed() ? "does not load" : why.c_str());
  return same;
}

bool Soak::ReadFaultStruck() {
  return _readFault && _mem != nullptr && _mem->Hit() &&
         (_st->Persist()->ReadFailed() || _st->Persist()->LoadFailed());
}

// A read failed: the storage must refuse to commit what it read, leave the
// file alone, and show the file again after a rollback.
void Soak::HandleReadFault() {
  ++_faults;
  ByteVec before = _mem->Visible();
  _mem->Heal();
  _mem->ClearHits();
  _readFault = false;
  _derived.clear();
  if (_st->Commit()) return Mismatch("a commit after a failed read went out");
  if (_mem->Visible() != before) return Mismatch("a commit after a failed read wrote to the file");
  if (!_st->Rollback()) return Mismatch("rollback after a failed read failed");
  _cur = _file;
  _ghosts.clear();
}

void Soak::CheckAll() {
  if (_stop) return;
  if (ReadFaultStruck()) HandleReadFault();
  if (_readFault && _mem->Hit()) {
    // Struck where nothing is kept (the failure was not in column bytes):
    // the values must still be right.
    _mem->Heal();
    _mem->ClearHits();
    _readFault = false;
  }
  std::string why;
  if (!Compare(*_st, _cur, why)) {
    if (!ReadFaultStruck()) return Mismatch(why);
    HandleReadFault();
    if (!Compare(*_st, _cur, why)) return Mismatch("after a failed read and rollback: " + why);
  }
  for (const Derived& d : _derived) {
    const ColDef* top = nullptr;
    for (const ColDef& c : _cur.defs)
      if (c.name == d.top) top = &c;
    if (top == nullptr) return Mismatch("derived view over a view that is gone");
    c4_View base = c4_ViewRef((*_st)[0], *top->prop);
    ++_derivedChecks;
    if (!CheckDerived(d, base, top->sub, CellOf(_cur.rows[0], d.top).sub, why)) {
      if (!ReadFaultStruck()) return Mismatch(why);
      HandleReadFault();
      return;
    }
  }
  // A read that failed during the checks can leave zeros that are the
  // file's own bytes (an empty subview, a column of zero values): the
  // values compared equal, yet the storage cannot know that and refuses to
  // commit until a rollback.  That refusal belongs to this read, not to
  // whatever operation comes next.
  if (ReadFaultStruck()) {
    HandleReadFault();
    if (!Compare(*_st, _cur, why)) return Mismatch("after a failed read and rollback: " + why);
  }
}

// --- operations

std::vector<ColDef*> Soak::Scalars(std::vector<ColDef>& defs) {
  std::vector<ColDef*> out;
  for (ColDef& d : defs)
    if (d.type != 'V') out.push_back(&d);
  return out;
}

Target Soak::PickTable() {
  Target t{*_st, &_cur.rows, &_cur.defs, "", 0};
  std::vector<ColDef*> tops;
  for (ColDef& d : _cur.defs)
    if (d.type == 'V') tops.push_back(&d);
  if (tops.empty() || _rng() % 10 == 0) return t;
  ColDef* top = tops[_rng() % tops.size()];
  t = Target{c4_ViewRef((*_st)[0], *top->prop), &_cur.rows[0].cells[top->name].sub, &top->sub, "/" + top->name, 1};
  while (t.depth < 3 && _rng() % 3 == 0 && !t.rows->empty()) {
    std::vector<ColDef*> subs;
    for (ColDef& d : *t.defs)
      if (d.type == 'V') subs.push_back(&d);
    if (subs.empty()) break;
    ColDef* v = subs[_rng() % subs.size()];
    int r = (int)(_rng() % t.rows->size());
    t = Target{c4_ViewRef(t.view[r], *v->prop), &(*t.rows)[(size_t)r].cells[v->name].sub, &v->sub,
               t.path + "/" + v->name, t.depth + 1};
  }
  return t;
}

void Soak::SetValue(Target& t) {
  _op = "set value";
  std::vector<ColDef*> scalars = Scalars(*t.defs);
  if (scalars.empty() || t.rows->empty()) return;
  ColDef* def = scalars[_rng() % scalars.size()];
  int r = (int)(_rng() % t.rows->size());
  Cell cell = RandomCell(def->type, _rng);
  SetCell(t.view[r], *def, cell);
  (*t.rows)[(size_t)r].cells[def->name] = cell;
}

void Soak::InsertRows(Target& t) {
  _op = "insert rows";
  size_t limit = t.depth == 1 ? 40 : 6;
  if (t.rows->size() >= limit) return RemoveRows(t);
  int pos = (int)(_rng() % (t.rows->size() + 1));
  int count = 1 + (int)(_rng() % 3);
  c4_Row row;
  Row model;
  for (const ColDef& d : *t.defs) {
    if (_rng() % 3 == 0) continue;
    if (d.type != 'V') {
      Cell cell = RandomCell(d.type, _rng);
      SetCell(row, d, cell);
      model.cells[d.name] = cell;
    } else if (_rng() % 3 == 0) {
      // A subview value: a free-standing view of some of its fields.
      c4_View sub;
      std::vector<Row> subRows((size_t)(1 + _rng() % 2));
      for (const ColDef& s : d.sub)
        if (s.type != 'V') sub.AddProperty(*s.prop);
      sub.SetSize((int)subRows.size());
      for (size_t k = 0; k < subRows.size(); ++k)
        for (const ColDef& s : d.sub)
          if (s.type != 'V') {
            Cell cell = RandomCell(s.type, _rng);
            SetCell(sub[(int)k], s, cell);
            subRows[k].cells[s.name] = cell;
          }
      c4_ViewRef(row, *d.prop) = sub;
      model.cells[d.name].sub = subRows;
    }
  }
  t.view.InsertAt(pos, row, count);
  t.rows->insert(t.rows->begin() + pos, (size_t)count, model);
}

void Soak::RemoveRows(Target& t) {
  _op = "remove rows";
  if (t.rows->empty()) return;
  int pos = (int)(_rng() % t.rows->size());
  int count = 1 + (int)(_rng() % std::min<size_t>(3, t.rows->size() - (size_t)pos));
  t.view.RemoveAt(pos, count);
  t.rows->erase(t.rows->begin() + pos, t.rows->begin() + pos + count);
}

void Soak::Resize(Target& t) {
  _op = "set size";
  size_t limit = t.depth == 1 ? 40 : 6;
  size_t n = _rng() % (t.rows->size() + 3);
  if (n > limit) n = limit;
  t.view.SetSize((int)n);
  t.rows->resize(n);
}

void Soak::CopyRow(Target& t) {
  _op = "copy row";
  if (t.rows->empty()) return;
  size_t from = _rng() % t.rows->size(), to = _rng() % t.rows->size();
  t.view[(int)to] = t.view[(int)from];
  Row copy = (*t.rows)[from];
  (*t.rows)[to] = copy;
}

void Soak::InsertSelf(Target& t) {
  _op = "insert view into itself";
  if (t.rows->empty() || t.rows->size() > 5) return;
  int pos = (int)(_rng() % (t.rows->size() + 1));
  t.view.InsertAt(pos, t.view);
  std::vector<Row> copy = *t.rows;
  t.rows->insert(t.rows->begin() + pos, copy.begin(), copy.end());
}

// Adds or drops one field somewhere in the structure, through the whole
// structure text or through the top-level view's own description.
void Soak::Restructure() {
  _op = "restructure";
  _derived.clear();
  std::vector<ColDef>* defs = &_cur.defs;
  std::string path;
  std::vector<std::string> names;  // the fields walked through
  int depth = 0;
  while (depth < 2 && _rng() % 2 == 0) {
    std::vector<ColDef*> subs;
    for (ColDef& d : *defs)
      if (d.type == 'V') subs.push_back(&d);
    if (subs.empty()) break;
    ColDef* v = subs[_rng() % subs.size()];
    names.push_back(v->name);
    path += "/" + v->name;
    defs = &v->sub;
    ++depth;
  }

  bool viaGetAs = _rng() % 2 == 0;
  bool add = defs->size() < 2 || (defs->size() < 7 && _rng() % 3 != 0);
  if (depth == 0 && !add) {
    int tops = 0;
    for (const ColDef& d : *defs) tops += d.type == 'V';
    if (tops < 2 && _rng() % 4 != 0) add = true;
  }
  std::string changed;
  char changedType = 0;
  if (add) {
    char type = depth == 0 && _rng() % 3 != 0 ? 'V' : "ILFDSBV"[_rng() % (depth < 2 ? 7 : 6)];
    char lead = type == 'V' ? (depth == 0 ? 't' : 'v') : (char)(type | 0x20);
    std::vector<std::string> free;
    for (int k = 0; k < 6; ++k) {
      std::string name = std::string(1, lead) + std::to_string(k);
      bool used = _ghosts.count(path + "/" + name) > 0;
      for (const ColDef& d : *defs) used = used || d.name == name;
      if (!used) free.push_back(name);
    }
    if (free.empty()) return;
    ColDef def = MakeDef(free[_rng() % free.size()], type);
    if (type == 'V') {
      int n = 1 + (int)(_rng() % 3);
      for (int k = 0; k < n; ++k) {
        char st = "ILFDSB"[_rng() % 6];
        std::string name = std::string(1, (char)(st | 0x20)) + std::to_string(k);
        def.sub.push_back(MakeDef(name, st));
      }
    }
    changed = def.name;
    changedType = type;
    // GetAs puts a new top-level view last.
    size_t at = viaGetAs && depth == 0 ? defs->size() : _rng() % (defs->size() + 1);
    defs->insert(defs->begin() + (long)at, def);
  } else {
    if (defs->empty()) return;
    size_t i = _rng() % defs->size();
    changed = (*defs)[i].name;
    changedType = (*defs)[i].type;
    _ghosts.insert(path + "/" + changed);
    defs->erase(defs->begin() + (long)i);
    // The model forgets the values at once; the engine's are never seen
    // again, since a dropped name is not added back while they may linger.
    std::vector<std::vector<Row>*> level{&_cur.rows};
    for (const std::string& name : names) {
      std::vector<std::vector<Row>*> next;
      for (std::vector<Row>* rows : level)
        for (Row& row : *rows) next.push_back(&row.cells[name].sub);
      level.swap(next);
    }
    for (std::vector<Row>* rows : level)
      for (Row& row : *rows) row.cells.erase(changed);
  }
  ++_restructures;

  // Through GetAs when one top-level view changes or comes or goes, else
  // through the whole structure.
  bool ok = true;
  if (viaGetAs && (depth > 0 || changedType == 'V')) {
    std::string top = depth > 0 ? names[0] : changed;
    const ColDef* def = nullptr;
    for (const ColDef& d : _cur.defs)
      if (d.name == top) def = &d;
    _st->GetAs(def != nullptr ? (top + "[" + Describe(def->sub) + "]").c_str() : top.c_str());
  } else {
    ok = _st->SetStructure(Describe(_cur.defs).c_str());
  }
  if (!ok) Mismatch("structure '" + Describe(_cur.defs) + "' refused");
}

void Soak::AddDerived() {
  _op = "derived view";
  if (_derived.size() >= 4) {
    _derived.erase(_derived.begin() + (long)(_rng() % _derived.size()));
    return;
  }
  std::vector<ColDef*> tops;
  for (ColDef& d : _cur.defs)
    if (d.type == 'V') tops.push_back(&d);
  if (tops.empty()) return;
  ColDef* top = tops[_rng() % tops.size()];
  c4_View base = c4_ViewRef((*_st)[0], *top->prop);
  Derived d;
  if (MakeDerived(base, top->name, top->sub, CellOf(_cur.rows[0], top->name).sub, _rng, d))
    _derived.push_back(d);
}

void Soak::Commit() {
  _op = "commit";
  bool canCommit = _kind == kFile || _kind == kMem || (_kind == kAside && !_detached);
  bool ok = _st->Commit();
  if (!canCommit) {
    if (ok) Mismatch("a read-only storage committed");
    return;
  }
  if (!ok) {
    if (ReadFaultStruck()) return HandleReadFault();
    c4_Persist* persist = _st->Persist();
    return Mismatch("commit failed (I/O failure " + std::to_string(_st->Strategy().Failure()) +
                    (persist->LoadFailed() ? ", load failed" : "") + (persist->ReadFailed() ? ", read failed" : "") +
                    ")");
  }
  if (_mode == 1) _ghosts.clear();
  ++_commits;
  if (_kind == kAside) {
    if (!_asideStorage->Commit()) return Mismatch("commit of the aside store failed");
    ++_asideCommits;
    _aside = _cur;
  } else {
    CommittedToFile();
  }
}

void Soak::Rollback() {
  _op = "rollback";
  bool full = _kind == kAside && !_detached && _rng() % 3 == 0;
  _derived.clear();
  _ghosts.clear();
  bool ok = _st->Rollback(full);
  if (!ok && !ReadFaultStruck()) return Mismatch("rollback failed");
  if (full) _detached = true;
  _cur = _kind == kAside && !_detached ? _aside : _file;
  if (!ok) {
    // The file was read again while a read fault was armed.
    _mem->Heal();
    _mem->ClearHits();
    _readFault = false;
    ++_faults;
    if (!_st->Rollback()) Mismatch("rollback after a failed read failed");
  }
}

void Soak::SaveLoad() {
  _op = "save and load";
  VecStream out;
  if (!_st->SaveTo(out)) return Mismatch("saving to a stream failed");
  if (ReadFaultStruck()) return HandleReadFault();
  VecStream in(out.data);
  c4_Storage copy;
  if (!copy.LoadFrom(in)) return Mismatch("loading from a stream failed");
  std::string why;
  if (!Compare(copy, _cur, why)) Mismatch("stream copy: " + why);
  ++_streams;
}

// A commit stopped at a random write, as by a process or machine stop; the
// file must open as the state before or the state after it.
void Soak::CrashCommit() {
  _op = "commit stopped at a write";
  _derived.clear();
  _mem->Heal();
  _mem->ClearStats();
  _mem->StopAfter((long)(_rng() % 40));
  _st->Commit();
  bool machine = _rng() % 2 == 0;
  ByteVec image = machine ? _mem->CrashImage(_rng) : _mem->Visible();
  _st.reset();
  _mem.reset();
  ++_crashes;
  if (!WriteAll(_path, image)) return Mismatch("cannot write the data file back");
  if (ImageHolds(image, _file)) {
    // The state before: also when the stop came after the last write
    // and only the machine lost it.
  } else if (ImageHolds(image, _cur)) {
    CommittedToFile();
  } else {
    return Mismatch(std::string("after a ") + (machine ? "machine" : "process") +
                    " stop the file opens as neither state");
  }
  OpenRandom();
}

// A commit hit by a failed write, a full disk or a failed flush: reported,
// the file at a committed state, and a retry without the fault goes out.
void Soak::FaultCommit() {
  _op = "commit with an I/O fault";
  int fault = (int)(_rng() % 3);
  _mem->Heal();
  _mem->ClearStats();
  _mem->ClearHits();
  if (fault == 0) _mem->FailFrom(1 + (long)(_rng() % 30));
  if (fault == 1) _mem->DiskSize((t4_i64)_mem->Visible().size() + (t4_i64)(_rng() % 30000));
  if (fault == 2) _mem->FailFlush(1 + (long)(_rng() % 4));
  if (_opt.trace) fprintf(stderr, "  fault %d, file of %zu bytes, %s\n", fault, _mem->Visible().size(),
                          _mem->MapStart() != nullptr ? "mapped" : "read");
  bool ok = _st->Commit();
  bool hit = _mem->Hit();
  if (_opt.trace) fprintf(stderr, "  commit %s after %ld writes, %ld flushes tried\n", ok ? "went out" : "failed",
                          _mem->Writes(), _mem->FlushesTried());
  _mem->Heal();
  if (_mode == 1) _ghosts.clear();
  if (ok) {
    if (hit) return Mismatch("a commit hit by a fault reported success");
    ++_commits;
    CommittedToFile();
    return;
  }
  if (!hit) return Mismatch("commit failed without a fault");
  ++_faults;
  bool old = ImageHolds(_mem->Visible(), _file);
  if (!old && !(fault == 2 && ImageHolds(_mem->Visible(), _cur)))
    return Mismatch("after a failed commit the file opens as no committed state");
  std::string why;
  if (!Compare(*_st, _cur, why)) return Mismatch("a failed commit changed the storage: " + why);
  if (!_st->Commit()) return Mismatch("retry of a failed commit failed");
  ++_commits;
  CommittedToFile();
  if (!ImageHolds(_mem->Visible(), _cur))
    Mismatch("the retried commit does not open as its state (fault " + std::to_string(fault) + ")");
}

void Soak::ArmReadFault() {
  _op = "arm a read fault";
  if (_readFault) return;
  _mem->ClearHits();
  _mem->FailRead(1 + (long)(_rng() % 20), _rng() % 4 == 0);
  _readFault = true;
}

void Soak::Step() {
  bool hasTop = false;
  for (const ColDef& d : _cur.defs) hasTop = hasTop || d.type == 'V';
  unsigned pick = hasTop ? _rng() % 100 : 60;  // without a view: make one
  // Stops and faults need the simulated file.
  if (pick >= 86 && pick < 91 && _kind != kMem) pick = 0;
  if (pick < 30) {
    Target t = PickTable();
    SetValue(t);
  } else if (pick < 42) {
    Target t = PickTable();
    if (t.depth == 0) SetValue(t); else InsertRows(t);
  } else if (pick < 50) {
    Target t = PickTable();
    if (t.depth == 0) SetValue(t); else RemoveRows(t);
  } else if (pick < 53) {
    Target t = PickTable();
    if (t.depth == 0) SetValue(t); else Resize(t);
  } else if (pick < 57) {
    Target t = PickTable();
    if (t.depth == 0) SetValue(t); else CopyRow(t);
  } else if (pick < 58) {
    Target t = PickTable();
    if (t.depth == 0) SetValue(t); else InsertSelf(t);
  } else if (pick < 62) {
    Restructure();
  } else if (pick < 66) {
    AddDerived();
  } else if (pick < 76) {
    Commit();
  } else if (pick < 79) {
    Rollback();
  } else if (pick < 82) {
    _op = "reopen";
    Close();
    OpenRandom();
  } else if (pick < 84) {
    SaveLoad();
  } else if (pick < 86) {
    Target t = PickTable();
    SetValue(t);
  } else if (pick < 88) {
    CrashCommit();
  } else if (pick < 90) {
    FaultCommit();
  } else if (pick < 91) {
    ArmReadFault();
  } else {
    Target t = PickTable();
    SetValue(t);
  }
  if (_opt.trace) {
    static const char* kKinds[] = {"file", "simulated file", "aside", "read-only"};
    fprintf(stderr, "%ld %s (%s, mode %d) %s\n", _ops, _op.c_str(), kKinds[_kind], _mode,
            _op == "restructure" ? Describe(_cur.defs).c_str() : "");
  }
  if (!_stop) CheckAll();
}

int Soak::Run() {
  auto start = std::chrono::steady_clock::now();
  auto last = start;
  Open(kFile);
  while (!_stop) {
    if (_opt.ops >= 0 && _ops >= _opt.ops) break;
    if (_opt.seconds >= 0 && (_ops & 63) == 0) {
      auto now = std::chrono::steady_clock::now();
      if (std::chrono::duration<double>(now - start).count() >= _opt.seconds) break;
      if (std::chrono::duration<double>(now - last).count() >= 60) {
        last = now;
        fprintf(stderr, "soak: %ld operations, %ld commits, %ld reopens so far\n", _ops, _commits, _reopens);
      }
    }
    ++_ops;
    Step();
  }

  // Nothing committed is lost: the file holds exactly the last committed
  // state.
  _op = "final check";
  if (!_stop) {
    Close();
    Open(kReadOnly);
    CheckAll();
    Close();
  }

  printf("operations %ld, mismatches %ld, commits %ld, reopens %ld, seed %u\n", _ops, _mismatches, _commits, _reopens,
         _opt.seed);
  printf("crash points %ld, I/O faults %ld, commits aside %ld, restructures %ld, derived view checks %ld, "
         "stream copies %ld\n",
         _crashes, _faults, _asideCommits, _restructures, _derivedChecks, _streams);
  return _mismatches == 0 ? 0 : 1;
}

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--trace") {
      o.trace = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const char* v = argv[++i];
    char* end = nullptr;
    if (a == "--seconds") {
      o.seconds = strtod(v, &end);
    } else if (a == "--ops") {
      o.ops = strtol(v, &end, 10);
    } else if (a == "--seed") {
      o.seed = (unsigned)strtoul(v, &end, 10);
    } else if (a == "--dir") {
      o.dir = v;
      continue;
    } else {
      return false;
    }
    if (end == v || *end != 0) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseArgs(argc, argv, options)) {
    fprintf(stderr, "usage: %s [--seconds N] [--ops N] [--seed S] [--dir D] [--trace]\n", argv[0]);
    return 2;
  }
  if (options.seconds < 0 && options.ops < 0) options.ops = 10000;
  return Soak(options).Run();
}
