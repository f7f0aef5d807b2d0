// The Tcl binding of the storage engine: the workspace of open storages,
// resolved paths, cursor and property values, and the command objects that
// every vl:: command runs through.
//
// The binding is where script input meets an engine that trusts its
// callers.  Everything a script names is checked here before it reaches the
// engine: row numbers against the row count, property letters against the
// column they name, counts and sizes against what exists.
//
// Errors: a command returns TCL_OK, or TCL_ERROR with its message in the
// interpreter's result (Tcl::Fail); a helper that checks script input
// returns false or null after leaving the message there.  Engine exceptions
// (out of memory, a full name registry) are turned into Tcl errors by the
// dispatcher, and nothing else throws.
#ifndef VL_BINDING_H
#define VL_BINDING_H

#include <tcl.h>

#include <memory>
#include <string>
#include <vector>

#include "vellum/view.h"
#include "vellum/storage.h"

class VlPath;
class VlTcl;
class VlWorkspace;

// The token at p (a run of characters with codes 48..127); p moves past it
// and past one separator character, unless the text ends there.
c4_String f4_GetToken(const char*& p);

// --- values

// The value of prop in row as a Tcl object (stored into obj when given).
// Null for a letter without conversion and for a property whose letter
// differs from the column of that name in row's view.  A given obj must
// not be shared.
Tcl_Obj* GetAsObj(const c4_RowRef& row, const c4_Property& prop, Tcl_Obj* obj = 0);
// The bytes a value of letter type is stored as: numbers inline, a text
// where obj keeps it (valid while obj keeps its string), data where obj
// keeps it or, with copyData, copied.  TCL_ERROR with Tcl's message for a
// failed conversion, "unsupported property type" for other letters.
int VlValueBytes(Tcl_Interp* interp, char type, Tcl_Obj* obj, c4_Bytes& out, bool copyData);
// GetAsObj for a property known to match its column (or to be absent).
Tcl_Obj* VlColumnValue(const c4_RowRef& row, const c4_Property& prop, Tcl_Obj* obj = 0);
// Converts obj by prop's letter and stores it in row.  TCL_ERROR with a
// message for a failed conversion, an unsupported letter, a letter that
// differs from the existing column, or a bad name for a new column.
int SetAsObj(Tcl_Interp* interp, const c4_RowRef& row, const c4_Property& prop, Tcl_Obj* obj);
// The property a script wrote ("name" or "name:T"), cached in obj (type
// "vlProperty").  Without a letter, the letter of view's column of that
// name, or S.  The letter is not checked here: GetAsObj, SetAsObj and
// VlCheckProperty check it where it is used.
c4_Property AsProperty(Tcl_Obj* obj, const c4_View& view);
// AsProperty without a copy: the property stays valid while obj keeps its
// type.  col is view's column of it when the lookup found it on the way
// (-1: none), else -2.
const c4_Property& VlPropertyAt(Tcl_Obj* obj, const c4_View& view, int& col);
// The script form of a property: "name", or "name:T" for any letter but S.
std::string VlPropertySpec(const c4_Property& prop);
// The script forms of view's properties, as a new list.
Tcl_Obj* VlPropertyList(const c4_View& view);
// Splits the text of obj into name and letter when it ends in ":T" (and
// returns true); else name is the whole text and letter is left alone.
bool VlSplitSpec(Tcl_Obj* obj, std::string& name, char& letter);
// TCL_OK when prop may be used on view: view has no column of that name, or
// one with the same letter.  Otherwise TCL_ERROR with a message in interp
// (when interp is not null).
int VlCheckProperty(Tcl_Interp* interp, const c4_View& view, const c4_Property& prop);

// --- cursors ("vlCursor" objects: a counted VlPath and a row index)

extern Tcl_ObjType vlCursorType;
extern Tcl_ObjType vlPropertyType;

// Makes obj a cursor on a fresh path; TCL_ERROR only when interp has no
// workspace.
int SetCursorFromAny(Tcl_Interp* interp, Tcl_Obj* obj);
VlPath& AsPath(Tcl_Obj* obj);
// A new cursor object on path at row index; its text is made when asked for.
Tcl_Obj* VlNewCursor(VlPath& path, long index);
// The row index word; -1 when the text names no row.  Commands treat any
// value outside the view as out of range.
long& AsIndex(Tcl_Obj* obj);

// Evaluates script with flags 0.
int Vl_EvalObj(Tcl_Interp* interp, Tcl_Obj* script);
// One pass of a vl::loop body: continue goes on, break ends the loop with
// TCL_OK, an error gains the loop's line in errorInfo; done tells the loop to
// stop.
int Vl_EvalLoopBody(Tcl_Interp* interp, Tcl_Obj* body, bool& done);

// --- the base of the command objects: the interpreter, the words of the
// call in progress and the error latch.  Once a step has failed, later steps
// of the same command do nothing and return neutral values, and the first
// message stays.

// One entry of a command or subcommand table, as in Tcl's own ensembles:
// its word, the word counts it accepts, the usage text of its "wrong # args"
// error and the function that runs it.  A table ends with a null name.
template <class Cmd>
struct VlCommandSpec {
  const char* name;
  int fewest;
  int most;  // -1: no upper bound
  const char* usage;
  int (Cmd::*proc)();

  bool Accepts(int words) const { return words >= fewest && (most < 0 || words <= most); }
};

class Tcl {
public:
  // The most rows one command may add to a view.
  enum { kMaxGrowth = 1 << 24 };

  explicit Tcl(Tcl_Interp* ip) : interp(ip), objc(0), objv(nullptr), _error(TCL_OK) {}
  virtual ~Tcl() {}

  int Fail(const char* msg = 0, int code = TCL_ERROR);
  Tcl_Obj* tcl_GetObjResult() { return Tcl_GetObjResult(interp); }
  int tcl_SetObjResult(Tcl_Obj* obj);
  int tcl_ListObjAppendElement(Tcl_Obj* list, Tcl_Obj* obj);
  // An int (values beyond int fail with Tcl's message); 0 after a failure.
  int tcl_GetIntFromObj(Tcl_Obj* obj);
  long tcl_ExprLongObj(Tcl_Obj* obj);
  int tcl_GetIndexFromObj(Tcl_Obj* obj, const char* const* table, const char* what = "option");
  Tcl_Obj* tcl_NewStringObj(const char* text, int len = -1) { return Tcl_NewStringObj(text, len); }
  // GetAsObj; a null result fails with "unsupported property type" (or
  // the letter mismatch message).
  Tcl_Obj* GetValue(const c4_RowRef& row, const c4_Property& prop, Tcl_Obj* obj = 0);
  // Appends the structure description of a layout list to out's text.
  void list2desc(Tcl_Obj* layout, Tcl_Obj* out);

  // Property and value words in pairs, each property read and checked
  // against the view against, stored into row; stops at the first failure.
  // A trailing single word is ignored.
  int SetValues(const c4_RowRef& row, const c4_View& against, int n, Tcl_Obj* const* words);
  // The pairs of words converted for one new row of view, when every
  // property names a column of view with its letter (not a subview):
  // then true, with the properties and values in Pairs*(), or with the
  // first failed conversion in the latch.  False, with nothing converted
  // and no message, when some pair needs SetValues' checks.  Nothing runs
  // a script here, so the pairs stay valid until the command inserts them.
  bool ConvertPairs(const c4_View& view, int n, Tcl_Obj* const* words);
  int NumPairs() const { return (int)_pairProps.size(); }
  const c4_Property* PairProps() const { return _pairProps.data(); }
  const c4_Bytes* PairValues() const { return _pairValues.data(); }
  // Fails ("cannot change the rows of this view") for views whose row
  // count scripts may not change; returns the latch.
  int CheckResizable(const c4_View& view);
  // Fails when a script asks to grow view by more than kMaxGrowth rows or
  // beyond what an int holds.
  int CheckGrowth(const c4_View& view, t4_i64 newSize);

  int Error() const { return _error; }
  void ClearError() { _error = TCL_OK; }

  Tcl_Interp* interp;
  int objc;              // the words of the call in progress
  Tcl_Obj* const* objv;

protected:
  // Runs one call on the words argv through Run: the latch starts clear,
  // engine exceptions (out of memory, a full name registry) become errors,
  // and the words and latch of an outer call of this same object (a loop
  // body may run it again) come back when it returns.
  int Execute(int argc, Tcl_Obj* const argv[]);
  virtual int Run() = 0;
  // The interpreter's workspace; null once it is gone.
  virtual VlWorkspace* Workspace() const = 0;

  // Looks word objv[at] up in table and runs its entry, see RunEntry.
  template <class Cmd>
  int Dispatch(const VlCommandSpec<Cmd>* table, int at, int skip, const char* prefix);
  // Runs spec when it accepts the words after the first skip, else fails
  // with "wrong # args: should be "<prefix><usage>"".
  template <class Cmd>
  int RunEntry(const VlCommandSpec<Cmd>& spec, int skip, const char* prefix);
  int WrongArgs(const char* prefix, const char* usage);

  int _error;

private:
  std::vector<c4_Property> _pairProps;  // of ConvertPairs, kept for their room
  std::vector<c4_Bytes> _pairValues;
};

template <class Cmd>
int Tcl::Dispatch(const VlCommandSpec<Cmd>* table, int at, int skip, const char* prefix) {
  if (_error != TCL_OK) return _error;
  int index = -1;
  _error = Tcl_GetIndexFromObjStruct(interp, objv[at], table, sizeof *table, "option", 0, &index);
  return _error != TCL_OK ? _error : RunEntry(table[index], skip, prefix);
}

template <class Cmd>
int Tcl::RunEntry(const VlCommandSpec<Cmd>& spec, int skip, const char* prefix) {
  if (!spec.Accepts(objc - skip)) return WrongArgs(prefix, spec.usage);
  return (static_cast<Cmd*>(this)->*spec.proc)();
}

// --- the workspace: one per interpreter.
class VlWorkspace {
public:
  // One open storage.
  class Item {
  public:
    Item(VlWorkspace& owner, const char* tag, const char* fileName, int mode, int slot, bool shared);
    // Orphans the paths, clears the slot, leaves the shared list, closes
    // the storage (committing in auto-commit mode).  Use VlWorkspace::Close.
    ~Item();

    // Gives every path the empty view and moves the generation on; returns
    // the number of paths.  Call before anything that replaces the
    // storage's sequences (commit, rollback, load, restructuring).
    int ForceRefresh();

    VlWorkspace& Owner() const { return _owner; }
    int Slot() const { return _slot; }
    bool IsShared() const { return _shared; }
    // The unnamed in-memory item of slot 0: scripts may not close, load,
    // commit or otherwise replace it.
    bool IsUnnamed() const { return _slot == 0; }

    const c4_String _name;      // tag (case-sensitive)
    const c4_String _fileName;  // system encoding; empty in memory
    c4_Storage _storage;
    std::vector<VlPath*> _paths;  // the path cache (not owned)

  private:
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    VlWorkspace& _owner;
    int _slot;
    bool _shared;
  };

  explicit VlWorkspace(Tcl_Interp* interp);
  ~VlWorkspace();

  // The workspace of interp (its associated data "de4zuv"); null before
  // the package is initialised there and once the workspace is gone.
  static VlWorkspace* Of(Tcl_Interp* interp);

  // The item of tag when there is one; else a new one (null when its file
  // cannot be opened).  mode: 0 read-only, 1 read-write, 2 extend.
  Item* Define(const char* tag, const char* fileName, int mode, bool shared);
  // Own slots first (slot 0, the unnamed item, has the empty tag), then
  // the items other workspaces opened with -shared.
  Item* Find(const char* tag) const;
  Item* Nth(int slot) const { return slot >= 0 && slot < NumItems() ? _items[(size_t)slot] : 0; }
  int NumItems() const { return (int)_items.size(); }
  // Destroys item; false (nothing done) for the unnamed item or an item of
  // another workspace.
  bool Close(Item* item);

  VlPath* AddPath(const char*& text, Tcl_Interp* interp);
  void ForgetPath(const VlPath& path);
  // Marks stale the cached paths that reach through rows of path's view.
  void Invalidate(const VlPath& path);
  c4_String AllocTempRow(int* slot);

  void DefCmd(VlTcl* cmd) { _commands.push_back(cmd); }
  void CleanupCommands();

  Tcl_Interp* Interp() const { return _interp; }

  // The process-wide generation counter: paths stamped with another value
  // are stale.
  static int Generation();
  static void NextGeneration();
  // Moves on whenever a workspace of the process is destroyed: a pointer to
  // a workspace taken at one value is still good while the value stays.
  static unsigned Epoch();

  // Views whose row count scripts may not change: the root of any storage
  // (it has one row) and the view of temporary rows.
  bool IsFixedView(const c4_View& view) const;
  // The view of every path that leads through a row that does not exist:
  // it takes no rows, so that a write through such a path fails.
  const c4_View& Nowhere() const { return _nowhere; }
  bool IsNowhere(const c4_View& view) const { return view.Sequence() == _nowhere.Sequence(); }

  // The hash view of the last vl::view restrict on view with map and
  // numKeys, as long as neither view has changed and no storage was opened,
  // closed or refreshed since; else a new one, kept for the next call.
  // made tells which it was (a new one has written its map).
  c4_View RestrictHash(const c4_View& view, const c4_View& map, int numKeys, bool& made);
  void ForgetRestrictHash();

private:
  struct RestrictCache;
  friend class Item;
  friend class VlPath;
  VlWorkspace(const VlWorkspace&) = delete;
  VlWorkspace& operator=(const VlWorkspace&) = delete;

  void ReleaseTempRow(int slot);

  std::vector<Item*> _items;
  std::vector<char> _usedRows;
  mutable c4_View _temp;  // the view of temporary rows as of generation _tempGen
  mutable int _tempGen;
  mutable c4_View _lastFree;  // the last view IsFixedView found resizable
  c4_View _nowhere;
  Tcl_Interp* _interp;
  std::vector<VlTcl*> _commands;
  std::unique_ptr<RestrictCache> _restrict;
};

// The resolved view part of a path text; counted and shared.
class VlPath {
public:
  VlPath(VlWorkspace& ws, const char*& text, Tcl_Interp* interp);

  int AttachView(Tcl_Interp* interp);
  int Refs(int delta);
  // Not stale: stamped with the current generation (temporary rows that
  // were asked for never go stale while their workspace lives).
  bool IsFresh() const;
  VlWorkspace::Item* GetItem() const { return _item; }  // null once orphaned
  bool IsTempRow() const { return _tempSlot > 0; }

  c4_View _view;
  c4_String _path;  // canonical text: tag.view!row.subview ...
  int _currGen;

private:
  friend class VlWorkspace;
  ~VlPath();
  VlPath(const VlPath&) = delete;
  VlPath& operator=(const VlPath&) = delete;

  int _refs;
  VlWorkspace* _ws;  // the resolving workspace, while the path is made
  VlWorkspace::Item* _item;
  int _tempSlot;  // > 0: this path owns that temporary row
  bool _standIn;  // a temporary row for a tag that named no storage
};

// A counted hold on the path of a cursor object, so that the path survives
// a later conversion of the same object to another type.
class VlPathRef {
public:
  explicit VlPathRef(Tcl_Obj* obj) : _path(obj->typePtr == &vlCursorType ? &AsPath(obj) : 0) {
    if (_path != 0) _path->Refs(+1);
  }
  ~VlPathRef() {
    if (_path != 0) _path->Refs(-1);
  }
  VlPath* get() const { return _path; }

private:
  VlPathRef(const VlPathRef&) = delete;
  VlPathRef& operator=(const VlPathRef&) = delete;
  VlPath* _path;
};

// --- the command objects of the vl:: commands
class VlTcl : public Tcl {
public:
  // Row kinds of asRowRef.
  enum { kExisting = 1, kLimit = 2, kExtend = 3 };

  // Makes the command name for entry index of Commands().
  VlTcl(VlWorkspace& ws, Tcl_Interp* interp, int index, const char* name);
  ~VlTcl() override;

  // The vl:: commands; one command object per entry, by index.
  static const VlCommandSpec<VlTcl>* Commands();

  // Converts obj to a cursor; a copy of its path's view.
  c4_View asView(Tcl_Obj* obj);
  // Converts obj, drops its text, and returns its row index for writing.
  long& changeIndex(Tcl_Obj* obj);
  // Checks obj's row by kind (failing through the latch) and returns the
  // row; the view is held by this command until the call ends.
  c4_RowRef asRowRef(Tcl_Obj* obj, int kind = kExisting);
  // Keeps view alive until the current command returns.
  c4_View Hold(const c4_View& view);
  // After the rows of path's view changed: cached paths through them
  // resolve again.
  void RowsChanged(const VlPathRef& path);

  VlWorkspace& work;
  const int id;       // the entry of Commands()
  Tcl_Command token;  // null once Tcl deleted the command

private:
  friend int VlDispatcher(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
  int Run() override;
  VlWorkspace* Workspace() const override { return &work; }

  int GetCmd();
  int SetCmd();
  int CursorCmd();
  int CursorCreate();
  int CursorPosition();
  int CursorIncr();
  int PlaceCursor(Tcl_Obj* value, Tcl_Obj* number, long n, bool add);
  int LoopCmd();
  // vl::file, vl::select and vl::channel, each in its own source file.  In
  // a safe interpreter (Tcl_IsSafe) the dispatcher refuses vl::file open
  // with a file name and vl::file end before the body runs; a body must not
  // reach native files by any other way there.
  int FileCmd();
  // Entries of vl::file's table for functions of its own source file: on
  // the words, or on the storage that word 2 tags.
  template <int (*Fn)(VlTcl&)>
  int FileCmdOf();
  template <int (*Fn)(VlTcl&, VlWorkspace::Item*)>
  int FileItemCmdOf();
  int SelectCmd();
  int ChannelCmd();

  int RowCmd();
  int RowCreate();
  int RowAppend();
  int RowDelete();
  int RowInsert();
  int RowReplace();

  int ViewCmd();
  int ViewLayout();
  int ViewDelete();
  int Restructure(bool remove);
  int ViewSize();
  int ViewProperties();
  int ViewLocate();
  int ViewRestrict();
  int ViewOpen();
  int ViewNew();
  int OpenViewObject(const c4_View& view, Tcl_Obj* name);

  std::vector<c4_View> _held;
};

int VlDispatcher(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);

// vl::get cursor prop on an existing row of a resolved path, the read of
// every loop body, taken without copying or holding the view: the path
// (held by the cursor word) keeps it.  Null when the words need the
// general path: a stale or temporary path, a row out of range, an option,
// a property the view does not hold with its letter, the same object as
// cursor and property.  The value goes into into when given (unshared),
// which is left alone when the result is null.
Tcl_Obj* VlOneValue(Tcl_Obj* cursor, Tcl_Obj* propWord, Tcl_Obj* into = 0);

// View object commands: a new command on view (named by name, or a
// generated name when name is null); returns the name, or null with an
// error in interp.  Used by vl::view open and new.
Tcl_Obj* VlNewViewCommand(Tcl_Interp* interp, const c4_View& view, Tcl_Obj* name);

// The answer of the restricting searches: the list {found pos count}.
Tcl_Obj* VlSearchReply(int found, int pos, int count);

extern "C" {
DLLEXPORT int De4zuv_Init(Tcl_Interp* interp);
DLLEXPORT int De4zuv_SafeInit(Tcl_Interp* interp);
DLLEXPORT int Vl_Init(Tcl_Interp* interp);
DLLEXPORT int Vl_SafeInit(Tcl_Interp* interp);
}

#endif
