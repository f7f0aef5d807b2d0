// c4_Storage: opening, shaping, committing and streaming whole storages.
#include "vellum/storage.h"

#include <sys/stat.h>

#include <string>

#include "persist/allocator.h"
#include "model/sequence.h"
#include "persist/differ.h"
#include "persist/field.h"
#include "persist/file_strategy.h"
#include "persist/handler.h"
#include "persist/persist.h"
#include "vellum/strategy.h"
#include "vellum/stream.h"

namespace {

c4_HandlerSeq& RootOf(const c4_View& view) { return *(c4_HandlerSeq*)view.Sequence(); }

// The name of a top-level description "name[...]", or the whole text.
std::string NameOf(const std::string& description) {
  return description.substr(0, description.find('['));
}

bool SameNoCase(const std::string& a, const std::string& b) {
  return c4_String(a.c_str()).CompareNoCase(b.c_str()) == 0;
}

}  // namespace

c4_Storage::c4_Storage() { Initialize(*new c4_Strategy, true, kReadOnly); }

c4_Storage::c4_Storage(c4_Strategy& strategy, bool owned, int mode) { Initialize(strategy, owned, mode); }

c4_Storage::c4_Storage(const char* name, int mode) {
  c4_FileStrategy* strategy = new c4_FileStrategy;
  strategy->DataOpen(name, mode);
  Initialize(*strategy, true, mode);
}

c4_Storage::c4_Storage(const c4_View& root) {
  c4_Persist* persist = root.Sequence()->Persist();
  if (persist != nullptr && persist->Root() != nullptr)
    c4_View::operator=(c4_View(persist->Root()));
  else
    Initialize(*new c4_Strategy, true, kReadOnly);
}

// The automatic commit runs while the root is still whole: when this is the
// last handle on it.
c4_Storage::~c4_Storage() {
  c4_Persist* persist = Persist();
  if (persist != nullptr && persist->Root() == _seq && _seq->NumRefs() == 1) persist->DoAutoCommit();
}

void c4_Storage::Initialize(c4_Strategy& strategy, bool owned, int mode) {
  c4_Persist* persist = new c4_Persist(strategy, owned, mode);
  c4_HandlerSeq* root = new c4_HandlerSeq(persist);
  root->DefineRoot();
  persist->SetRoot(root);
  c4_View::operator=(c4_View(root));  // from here on the root owns the persist

  if (strategy.IsValid()) persist->LoadAll();
  TakeRoot(persist);
}

void c4_Storage::TakeRoot(c4_Persist* persist) {
  if (persist == nullptr || persist->Root() == nullptr) return;

  if (persist->LoadFailed()) {
    // A damaged file: what was read of it is dropped and the storage stays
    // empty.  The persist remembers the failure and never commits over the
    // file; a rollback tries the file again.
    c4_HandlerSeq* partial = persist->Root();
    c4_HandlerSeq* fresh = new c4_HandlerSeq(persist);
    fresh->DefineRoot();
    persist->SetRoot(fresh);
    c4_View hold(partial);
    partial->DetachFromParent();  // no longer a root: it no longer owns the persist
    partial->DetachFromStorage(true);
  }

  if (persist->Root() != _seq) c4_View::operator=(c4_View(persist->Root()));
}

c4_Persist* c4_Storage::Persist() const { return _seq->Persist(); }

c4_Strategy& c4_Storage::Strategy() const { return Persist()->Strategy(); }

bool c4_View::IsStorageRoot() const {
  c4_HandlerSeq* seq = dynamic_cast<c4_HandlerSeq*>(_seq);
  return seq != nullptr && seq->IsRoot();
}

bool c4_Storage::IsOnFile(const char* name) const {
  c4_Persist* persist = Persist();
  c4_FileStrategy* fs = persist != nullptr ? dynamic_cast<c4_FileStrategy*>(&persist->Strategy()) : nullptr;
  if (fs == nullptr || !fs->IsValid() || fs->File() == nullptr) return false;
  struct stat have, want;
  return fstat(fileno(fs->File()), &have) == 0 && stat(name, &want) == 0 && have.st_dev == want.st_dev &&
         have.st_ino == want.st_ino;
}

bool c4_Storage::UsedRegions(std::vector<t4_i64>& out) const {
  c4_Persist* persist = Persist();
  c4_Allocator* space = persist != nullptr ? persist->Space() : nullptr;
  if (space == nullptr) return false;
  // The boundaries less the leading 0 and the trailing limit: the used
  // ranges between the free ones.
  out.clear();
  for (int i = 1; i < space->GetSize() - 1; ++i) out.push_back(space->GetAt(i));
  return true;
}

c4_View c4_Storage::View(const char* name) {
  c4_ViewProp prop(name);
  AddProperty(prop);
  return c4_ViewRef(GetAt(0), prop);
}

const char* c4_Storage::Description(const char* name) {
  if (name == nullptr || *name == 0) return RootOf(*this).Description();
  int col = FindPropIndexByName(name);
  if (col < 0 || NthProperty(col).Type() != 'V') return nullptr;
  c4_View sub = c4_ViewRef(GetAt(0), NthProperty(col));
  return sub.Description();
}

bool c4_Storage::SetStructure(const char* description) {
  std::string text = description;  // may be our own description buffer
  c4_HandlerSeq& root = RootOf(*this);
  const char* current = root.Description();
  if (current != nullptr && text == current) return true;

  if (!c4_HandlerSeq::IsValidStructure(text.c_str())) return false;
  std::string wrapped = "[" + text + "]";
  const char* p = wrapped.c_str();
  return root.AdoptStructure(new c4_Field(p));
}

c4_View c4_Storage::GetAs(const char* description) {
  std::string desc = description;
  if (!DefineView(description) || desc.find('[') == std::string::npos) return c4_View();
  return View(NameOf(desc).c_str());
}

bool c4_Storage::DefineView(const char* description) {
  std::string desc = description;
  std::string name = NameOf(desc);
  c4_HandlerSeq& root = RootOf(*this);

  // Already of this shape: left untouched.
  size_t bracket = desc.find('[');
  if (bracket != std::string::npos) {
    const char* shape = Description(name.c_str());
    if (shape != nullptr && SameNoCase("[" + std::string(shape) + "]", desc.substr(bracket)))
      return true;
  }

  // The entry as the structure will hold it; checked first, so that a
  // malformed description (several fields, an empty name) changes nothing.
  if (!c4_HandlerSeq::IsValidStructure(desc.c_str())) return false;
  const char* p = desc.c_str();
  c4_Field parsed(p);
  if (*p != 0) return false;  // more than one field
  std::string entry = parsed.Description().Data();
  bool keep = entry.find('[') != std::string::npos;
  std::string newName = parsed.Name().Data();

  std::string text;
  bool placed = false;
  for (int i = 0; i < root.NumFields(); ++i) {
    const c4_Field& f = root.Field(i);
    std::string item;
    if (SameNoCase(f.Name().Data(), newName)) {
      if (!keep) continue;
      item = entry;
      placed = true;
    } else {
      item = f.Description().Data();
    }
    text += "," + item;
  }
  if (!placed && keep) text += "," + entry;

  return SetStructure(text.empty() ? "" : text.c_str() + 1);
}

bool c4_Storage::Commit(bool full) {
  c4_Persist* persist = Persist();
  if (persist == nullptr || !Strategy().IsValid() || !persist->Commit(full)) return false;
  // The aside store's newest walk names base extents of the state before
  // this commit, which later commits may reuse: it must not be followed any
  // more.  The committed walk takes its place.
  c4_Differ* aside = persist->GetAside();
  if (full && aside != nullptr) aside->RecordWalk(persist->WalkBytes());
  return true;
}

bool c4_Storage::Rollback(bool full) {
  c4_Persist* persist = Persist();
  if (persist == nullptr) return false;
  bool ok = Strategy().IsValid() && persist->Rollback(full);
  TakeRoot(persist);  // the old root no longer knows the persist
  return ok;
}

bool c4_Storage::AutoCommit(bool flag) {
  c4_Persist* persist = Persist();
  return persist != nullptr && persist->AutoCommit(flag);
}

bool c4_Storage::SetAside(c4_Storage& aside) {
  c4_Persist* persist = Persist();
  if (persist == nullptr || aside.Persist() == persist) return false;
  persist->SetAside(aside);
  TakeRoot(persist);
  return true;
}

c4_Differ* c4_Storage::GetAside() const {
  c4_Persist* persist = Persist();
  return persist != nullptr ? persist->GetAside() : nullptr;
}

bool c4_Storage::Writable() const {
  c4_Persist* persist = Persist();
  return persist != nullptr && persist->Mode() != kReadOnly;
}

bool c4_Storage::LoadFailed() const {
  c4_Persist* persist = Persist();
  return persist != nullptr && persist->LoadFailed();
}

bool c4_Storage::LeadsTo(const c4_Storage& other) const {
  c4_Persist* target = other.Persist();
  for (c4_Storage s = *this;;) {
    if (s.Persist() == target) return true;
    c4_Differ* d = s.GetAside();
    if (d == nullptr) return false;
    s = d->Storage();
  }
}

t4_i64 c4_Storage::DataEndOf(const char* name) {
  c4_FileStrategy strategy;
  if (!strategy.DataOpen(name, 0) || !strategy.IsValid()) return -2;
  t4_i64 end = strategy.EndOfData(-1);
  return end < 0 ? -1 : end;
}

bool c4_Storage::HasWriter(const char* name) { return c4_FileStrategy::WriterPresent(name); }

bool c4_Storage::LoadFrom(c4_Stream& stream) {
  c4_HandlerSeq* loaded = c4_Persist::Load(&stream);
  if (loaded == nullptr) return false;
  c4_View source(loaded);  // releases the loaded root and its persist

  c4_HandlerSeq& root = RootOf(*this);
  const char* text = loaded->Description();
  std::string structure = text != nullptr ? text : "";
  RemoveAt(0);
  if (!SetStructure(structure.c_str())) {
    // The loaded structure retypes a column this storage has: start afresh
    // from the loaded structure alone.
    SetStructure("");
    root.DetachFromStorage(false);
    SetStructure(structure.c_str());
  }
  InsertAt(0, source[0]);
  return true;
}

bool c4_Storage::SaveTo(c4_Stream& stream) { return c4_Persist::Save(&stream, RootOf(*this)); }
