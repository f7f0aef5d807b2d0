// The workspace of an interpreter: its open storages by slot, the shared
// storages of the process, temporary rows, and the generation counter that
// makes resolved paths stale.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "vellum/strategy.h"
#include "vlbinding.h"

namespace {

int generation = 0;
// Destroyed workspaces so far, in any thread.
std::atomic<unsigned> epoch{0};
// Items opened with -shared by any workspace of the process; null when none.
std::vector<VlWorkspace::Item*>* shared = nullptr;

const int kInitialTempRows = 8;

c4_ViewProp& TempProp() {
  static c4_ViewProp prop("_");
  return prop;
}

// The view "_" of the unnamed storage: one row per temporary-row slot, each
// with a subview "_" whose row 0 is the temporary row.
c4_View TempView(VlWorkspace::Item& unnamed) {
  c4_View v = unnamed._storage.View("_");
  v.AddProperty(TempProp());
  return v;
}

}  // namespace

struct VlWorkspace::RestrictCache {
  RestrictCache(const c4_View& v, const c4_View& m, int n, const c4_View& h)
      : view(v), map(m), numKeys(n), generation(VlWorkspace::Generation()), hash(h), viewWatch(v), mapWatch(m) {}

  c4_View view, map;
  int numKeys;
  int generation;
  c4_View hash;
  c4_ChangeWatch viewWatch, mapWatch;
};

c4_View VlWorkspace::RestrictHash(const c4_View& view, const c4_View& map, int numKeys, bool& made) {
  RestrictCache* c = _restrict.get();
  made = c == nullptr || c->view.Sequence() != view.Sequence() || c->map.Sequence() != map.Sequence() ||
         c->numKeys != numKeys || c->generation != generation || c->viewWatch.Changed() || c->mapWatch.Changed();
  if (!made) return c->hash;
  _restrict.reset();  // the old watches leave their views first
  c4_View hash = view.Hash(map, numKeys);
  _restrict.reset(new RestrictCache(view, map, numKeys, hash));
  return hash;
}

void VlWorkspace::ForgetRestrictHash() { _restrict.reset(); }

unsigned VlWorkspace::Epoch() { return epoch.load(std::memory_order_acquire); }

int VlWorkspace::Generation() { return generation; }
void VlWorkspace::NextGeneration() { ++generation; }

// --- items

VlWorkspace::Item::Item(VlWorkspace& owner, const char* tag, const char* fileName, int mode, int slot,
                        bool isShared)
    : _name(tag),
      _fileName(fileName),
      _storage(*fileName != 0 ? c4_Storage(fileName, mode) : c4_Storage()),
      _owner(owner),
      _slot(slot),
      _shared(isShared) {
  if ((size_t)slot >= owner._items.size()) owner._items.resize((size_t)slot + 1, nullptr);
  owner._items[(size_t)slot] = this;
  if (isShared) {
    if (shared == nullptr) shared = new std::vector<Item*>;
    shared->push_back(this);
  }
  NextGeneration();
}

VlWorkspace::Item::~Item() {
  // Orphaned paths keep their text: a cursor rebuilt from it finds a
  // storage opened later under the same tag.
  for (VlPath* path : _paths) {
    path->_view = c4_View();
    path->_currGen = -1;
    path->_item = nullptr;
  }
  _paths.clear();
  _owner._items[(size_t)_slot] = nullptr;
  _owner.ForgetRestrictHash();
  _owner._lastFree = c4_View();  // no view of this storage outlives it here
  NextGeneration();

  if (_shared && shared != nullptr) {
    for (size_t i = 0; i < shared->size(); ++i)
      if ((*shared)[i] == this) {
        shared->erase(shared->begin() + (long)i);
        break;
      }
    if (shared->empty()) {
      delete shared;
      shared = nullptr;
    }
  }
  // _storage goes last: an auto-commit storage commits as it closes.
}

int VlWorkspace::Item::ForceRefresh() {
  // Temporary rows keep their views: nothing a script may do replaces them.
  for (VlPath* path : _paths)
    if (!path->IsTempRow()) path->_view = c4_View();
  _owner.ForgetRestrictHash();
  NextGeneration();
  return (int)_paths.size();
}

// --- the workspace

VlWorkspace::VlWorkspace(Tcl_Interp* interp) : _usedRows(kInitialTempRows, 0), _tempGen(-1), _interp(interp) {
  Item* unnamed = new Item(*this, "", "", c4_Storage::kReadWrite, 0, false);
  TempView(*unnamed).SetSize(kInitialTempRows);
}

VlWorkspace::~VlWorkspace() {
  epoch.fetch_add(1, std::memory_order_release);
  CleanupCommands();
  ForgetRestrictHash();
  _temp = _lastFree = c4_View();  // lets go of the storages before they close
  for (int i = NumItems(); --i >= 0;) delete _items[(size_t)i];
}

VlWorkspace::Item* VlWorkspace::Define(const char* tag, const char* fileName, int mode, bool isShared) {
  if (Item* found = Find(tag)) return found;
  size_t slot = 1;
  while (slot < _items.size() && _items[slot] != nullptr) ++slot;
  Item* item = new Item(*this, tag, fileName, mode, (int)slot, isShared);
  if (*fileName != 0 && !item->_storage.Strategy().IsValid()) {
    delete item;
    return nullptr;
  }
  return item;
}

VlWorkspace::Item* VlWorkspace::Find(const char* tag) const {
  for (Item* item : _items)
    if (item != nullptr && strcmp(item->_name, tag) == 0) return item;
  if (shared != nullptr)
    for (Item* item : *shared)
      if (strcmp(item->_name, tag) == 0) return item;
  return nullptr;
}

bool VlWorkspace::Close(Item* item) {
  if (item == nullptr || item->IsUnnamed() || &item->Owner() != this) return false;
  delete item;
  return true;
}

void VlWorkspace::CleanupCommands() {
  std::vector<VlTcl*> commands;
  commands.swap(_commands);
  for (VlTcl* cmd : commands) {
    // The command's delete callback clears the token, so a command that Tcl
    // already deleted is not deleted twice.
    if (cmd->token != nullptr) Tcl_DeleteCommandFromToken(_interp, cmd->token);
    delete cmd;
  }
}

bool VlWorkspace::IsFixedView(const c4_View& view) const {
  // The answer for a sequence never changes while it lives: the last view
  // found free is held and not asked about again.  That view and the view
  // of temporary rows are let go after anything that may have replaced
  // sequences or closed a storage (which moves the generation).
  if (_tempGen != generation) {
    _lastFree = c4_View();
    _temp = c4_View();
    Item* unnamed = _items.empty() ? nullptr : _items[0];
    int col = unnamed != nullptr ? unnamed->_storage.FindPropIndexByName("_") : -1;
    if (col >= 0) _temp = c4_ViewRef(unnamed->_storage[0], unnamed->_storage.NthProperty(col));
    _tempGen = generation;
  }
  if (view.Sequence() == _lastFree.Sequence()) return false;
  if (view.IsStorageRoot()) return true;
  if (_temp.GetSize() > 0 && _temp.Sequence() == view.Sequence()) return true;
  _lastFree = view;
  return false;
}

// --- temporary rows

c4_String VlWorkspace::AllocTempRow(int* slotOut) {
  size_t s = 1;
  while (s < _usedRows.size() && _usedRows[s] != 0) ++s;
  if (s + 1 >= _usedRows.size()) _usedRows.resize(_usedRows.size() * 2, 0);

  c4_View temp = TempView(*_items[0]);
  if (temp.GetSize() < (int)_usedRows.size()) temp.SetSize((int)_usedRows.size());
  // A slot may have been used before: a fresh row in its place, so that no
  // column of an earlier temporary row shows.  The other slots keep their
  // subviews through the move.
  temp.RemoveAt((int)s);
  temp.InsertAt((int)s, c4_Row());

  _usedRows[s] = 1;
  *slotOut = (int)s;
  char text[40];
  snprintf(text, sizeof text, "._!%d._", (int)s);
  return text;
}

void VlWorkspace::ReleaseTempRow(int slot) {
  if (slot > 0 && (size_t)slot < _usedRows.size()) _usedRows[(size_t)slot] = 0;
}

// --- paths

namespace {

bool SameNoCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
    if (x >= 'A' && x <= 'Z') x = (unsigned char)(x + 32);
    if (y >= 'A' && y <= 'Z') y = (unsigned char)(y + 32);
    if (x != y) return false;
    if (x == 0) return true;
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

VlPath* VlWorkspace::AddPath(const char*& text, Tcl_Interp* interp) {
  const char* p = text;
  c4_String tag = f4_GetToken(p);
  Item* item = *text != 0 ? Find(tag) : nullptr;

  if (item == nullptr) {
    // No storage of that tag: a temporary row, which goes stale like any
    // path, so that the text finds a storage opened later under its tag.
    bool standIn = *text != 0;
    text = "";
    VlPath* path = new VlPath(*this, text, interp);
    path->_standIn = standIn;
    if (path->_item != nullptr) path->_item->_paths.push_back(path);
    return path;
  } else {
    // The cache: a path of the whole text, or of the text less a trailing
    // row number.  Texts compare without regard to ASCII case.
    size_t n = strlen(text);
    size_t cut = n;
    while (cut > 0 && IsDigit(text[cut - 1])) --cut;
    bool hasRow = cut < n && cut > 1 && !((unsigned char)text[cut - 1] >= 48 && (unsigned char)text[cut - 1] <= 127);
    for (VlPath* path : item->_paths) {
      if (!path->IsFresh() || path->IsTempRow()) continue;
      // The path of a storage root is its bare tag: "db!5" names a view.
      bool root = path->_path.GetLength() == tag.GetLength();
      size_t len = (size_t)path->_path.GetLength();
      if (len == n && SameNoCase(path->_path, text, n)) {
        path->Refs(+1);
        return path;
      }
      if (hasRow && !root && len == cut - 1 && SameNoCase(path->_path, text, len)) {
        path->Refs(+1);
        text += cut;
        return path;
      }
    }
  }

  VlPath* path = new VlPath(*this, text, interp);
  if (path->_item != nullptr) path->_item->_paths.push_back(path);
  return path;
}

void VlWorkspace::ForgetPath(const VlPath& path) {
  Item* item = path._item;
  if (item == nullptr) return;
  std::vector<VlPath*>& list = item->_paths;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == &path) {
      list.erase(list.begin() + (long)i);
      break;
    }
  if (path._tempSlot > 0) item->Owner().ReleaseTempRow(path._tempSlot);
}

void VlWorkspace::Invalidate(const VlPath& path) {
  Item* item = path._item;
  if (item == nullptr) return;
  std::string prefix = std::string(path._path.Data(), (size_t)path._path.GetLength()) + "!";
  for (VlPath* other : item->_paths) {
    if (other->IsTempRow()) continue;
    if ((size_t)other->_path.GetLength() >= prefix.size() &&
        SameNoCase(other->_path, prefix.c_str(), prefix.size()))
      other->_currGen = -1;
  }
}
