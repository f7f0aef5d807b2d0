// vl::file: opening and closing storages under tags, commit, rollback,
// commit-aside, auto-commit, saving and loading through channels, and the
// two inspection subcommands (end of data, used regions).
#include <cstring>
#include <string>
#include <vector>

#include "tclStream.h"
#include "vlbinding.h"

namespace {

// Values are positions in openOptions, because Open switches on the index that the option lookup
// returns; both lists must keep the same order.
enum { kReadonly, kExtend, kNocommit, kShared };
const char* const openOptions[] = {"-readonly", "-extend", "-nocommit", "-shared", nullptr};

// Text in the system encoding.
std::string ToSystem(Tcl_Obj* obj) {
  Tcl_DString ds;
  Tcl_UtfToExternalDString(nullptr, Tcl_GetString(obj), -1, &ds);
  // Copied by length before the Tcl_DString is freed, since its value pointer dies with it.
  std::string s(Tcl_DStringValue(&ds), (size_t)Tcl_DStringLength(&ds));
  Tcl_DStringFree(&ds);
  return s;
}

Tcl_Obj* FromSystem(const char* text) {
  Tcl_DString ds;
  Tcl_ExternalToUtfDString(nullptr, text, -1, &ds);
  Tcl_Obj* obj = Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
  Tcl_DStringFree(&ds);
  return obj;
}

// Another item of this workspace that commits to the file name names.
VlWorkspace::Item* WriterOf(VlWorkspace& ws, const std::string& name) {
  // Slot 0 is skipped, as in OpenList, and Nth may give null for a slot.
  for (int i = 1; i < ws.NumItems(); ++i) {
    VlWorkspace::Item* item = ws.Nth(i);
    if (item != nullptr && item->_storage.Writable() && item->_storage.IsOnFile(name.c_str())) return item;
  }
  return nullptr;
}

// Builds one flat list that alternates tag and file name, so two open storages give four elements.
int OpenList(VlTcl& cmd) {
  Tcl_Obj* list = Tcl_NewObj();
  for (int i = 1; i < cmd.work.NumItems(); ++i) {
    VlWorkspace::Item* item = cmd.work.Nth(i);
    if (item == nullptr) continue;
    cmd.tcl_ListObjAppendElement(list, Tcl_NewStringObj(item->_name, -1));
    cmd.tcl_ListObjAppendElement(list, FromSystem(item->_fileName));
  }
  return cmd.tcl_SetObjResult(list);
}

// Without further words this lists what is open. Otherwise it strips the options, refuses tags and
// files already in use, and only then defines the item. Auto-commit is turned on last, once the
// load is known to have worked.
int Open(VlTcl& cmd) {
  if (cmd.objc == 2) return OpenList(cmd);
  int n = cmd.objc;
  int mode = c4_Storage::kReadWrite;
  bool commit = true, shared = false;
  // Options come last; scanned backwards, so of two modes the first wins.
  while (n > 2 && Tcl_GetString(cmd.objv[n - 1])[0] == '-') {
    // Taking a word also shrinks n, so afterwards n counts only the words before the options. With
    // "vl::file open db data -nocommit", n goes from 5 to 4 and the file is word 3. A tag that
    // starts with "-" is read as an option too.
    switch (cmd.tcl_GetIndexFromObj(cmd.objv[--n], openOptions)) {
      case kReadonly: mode = c4_Storage::kReadOnly; break;
      case kExtend: mode = c4_Storage::kExtend; break;
      case kNocommit: commit = false; break;
      case kShared: shared = true; break;
      default: return cmd.Error();
    }
  }
  if (n < 3) return cmd.Fail("wrong # args: should be \"vl::file open tag ?file? ?option ...?\"");
  const char* first = Tcl_GetString(cmd.objv[2]);
  if (cmd.work.Find(f4_GetToken(first)) != nullptr) return cmd.Fail("file already open");

  // f4_GetToken has moved first along the word, so the whole tag is fetched again.
  const char* tag = Tcl_GetString(cmd.objv[2]);
  std::string file = n > 3 ? ToSystem(cmd.objv[3]) : std::string();

  // A tag with a separator is found whole by Define: the item it names.
  if (cmd.work.Find(tag) != nullptr) return cmd.tcl_SetObjResult(cmd.objv[2]);
  // Two storages committing to one file would overwrite each other.
  if (!file.empty() && mode != c4_Storage::kReadOnly && WriterOf(cmd.work, file) != nullptr)
    return cmd.Fail("file already open");

  VlWorkspace::Item* item = cmd.work.Define(tag, file.c_str(), mode, shared);
  if (item == nullptr) {
    // Refused because another storage, perhaps in another process, writes it.
    bool writer = !file.empty() && mode != c4_Storage::kReadOnly && c4_Storage::HasWriter(file.c_str());
    return cmd.Fail(writer ? "file already open" : "file open failed");
  }
  if (item->_storage.LoadFailed()) {
    cmd.work.Close(item);  // a damaged file is not opened
    return cmd.Fail("file open failed");
  }
  // Needs a file and a writable mode; -nocommit leaves it off until the script asks for it with
  // "vl::file autocommit".
  if (!file.empty() && mode != c4_Storage::kReadOnly && commit) item->_storage.AutoCommit(true);
  return cmd.tcl_SetObjResult(cmd.objv[2]);
}

// Word 2 is a file name here, not a tag, so this is dispatched without looking up an item.
// DataEndOf returns -2 for a missing file and another negative value for one that is not a
// datafile.
int End(VlTcl& cmd) {
  std::string file = ToSystem(cmd.objv[2]);
  t4_i64 end = c4_Storage::DataEndOf(file.c_str());
  if (end == -2) return cmd.Fail("no such file");
  if (end < 0) return cmd.Fail("not a Vellum datafile");
  return cmd.tcl_SetObjResult(Tcl_NewWideIntObj(end));
}

int Close(VlTcl& cmd, VlWorkspace::Item* item) {
  if (!cmd.work.Close(item)) return cmd.Fail("no storage with this name");
  // The answer comes from the command word, because item must not be used once Close has
  // succeeded.
  return cmd.tcl_SetObjResult(cmd.objv[2]);
}

// Commit and rollback: only storages on a file.
int CommitOrRollback(VlTcl& cmd, VlWorkspace::Item* item, bool commit) {
  c4_Storage& storage = item->_storage;
  if (!storage.Strategy().IsValid())
    return cmd.Fail(commit ? "cannot commit temporary dataset" : "cannot rollback temporary dataset");
  bool full = cmd.objc > 3 && strcmp(Tcl_GetString(cmd.objv[3]), "-full") == 0;
  // Comes after the check above, so a refused temporary dataset is not refreshed, but it has
  // already happened if the commit or rollback then fails.
  item->ForceRefresh();
  if (commit ? !storage.Commit(full) : !storage.Rollback(full))
    return cmd.Fail(commit ? "I/O error during commit" : "I/O error during rollback");
  return cmd.tcl_SetObjResult(cmd.objv[2]);
}

// These two fix the commit flag, giving the two-argument signature that FileItemCmdOf takes as its
// template parameter.
int Commit(VlTcl& cmd, VlWorkspace::Item* item) { return CommitOrRollback(cmd, item, true); }
int Rollback(VlTcl& cmd, VlWorkspace::Item* item) { return CommitOrRollback(cmd, item, false); }

// The channel of word 3, opened in direction, in binary mode.
Tcl_Channel ChannelOf(VlTcl& cmd, int direction, const char* failure) {
  if (cmd.objc < 4) {
    cmd.Fail("wrong # args: should be \"vl::file load|save tag channel\"");
    return nullptr;
  }
  int mode = 0;
  Tcl_Channel chan = Tcl_GetChannel(cmd.interp, Tcl_GetString(cmd.objv[3]), &mode);
  // Tcl_GetChannel reports the directions the channel is open for in mode. A missing channel and
  // one open the wrong way both end in the caller's message, which replaces the one Tcl left.
  if (chan == nullptr || (mode & direction) == 0) {
    Tcl_ResetResult(cmd.interp);
    cmd.Fail(failure);
    return nullptr;
  }
  // Newline or encoding translation would alter the stored bytes. The setting stays on the
  // script's channel after the command.
  if (Tcl_SetChannelOption(cmd.interp, chan, "-translation", "binary") != TCL_OK) {
    cmd.Fail();
    return nullptr;
  }
  return chan;
}

// A message with the reason of a failed channel operation.
int FailWith(VlTcl& cmd, const char* what, int error) {
  // Zero means that no system error was recorded, so there is no reason to append.
  if (error == 0) return cmd.Fail(what);
  std::string msg = std::string(what) + ": " + Tcl_ErrnoMsg(error);
  // Tcl_PosixError reads errno to set the script's errorCode, and building the message may have
  // changed errno, so it is restored first. Fail then puts the full text in the result, such as
  // "save error: no space left on device".
  Tcl_SetErrno(error);
  Tcl_PosixError(cmd.interp);
  return cmd.Fail(msg.c_str());
}

int Load(VlTcl& cmd, VlWorkspace::Item* item) {
  if (item->IsUnnamed()) return cmd.Fail("no storage with this name");
  Tcl_Channel chan = ChannelOf(cmd, TCL_READABLE, "load from channel failed");
  if (chan == nullptr) return cmd.Error();
  c4_TclStream stream(chan);
  // Refreshed only once the channel is known to be usable, so a bad channel name leaves the
  // storage and its views as they were.
  item->ForceRefresh();
  if (!item->_storage.LoadFrom(stream)) return FailWith(cmd, "load error", stream.Error());
  return cmd.tcl_SetObjResult(cmd.objv[2]);
}

int Save(VlTcl& cmd, VlWorkspace::Item* item) {
  Tcl_Channel chan = ChannelOf(cmd, TCL_WRITABLE, "save to channel failed");
  if (chan == nullptr) return cmd.Error();
  c4_TclStream stream(chan);
  bool ok = item->_storage.SaveTo(stream);
  int error = stream.Error();
  // Tcl buffers output, so a write error may first show up when flushing. The flush is tried only
  // after a good save, which keeps an earlier stream error from being overwritten.
  if (ok && Tcl_Flush(chan) != TCL_OK) {
    ok = false;
    error = Tcl_GetErrno();
  }
  if (!ok) return FailWith(cmd, "save error", error);
  return cmd.tcl_SetObjResult(cmd.objv[2]);
}

int Views(VlTcl& cmd, VlWorkspace::Item* item) {
  c4_Storage& storage = item->_storage;
  Tcl_Obj* list = Tcl_NewObj();
  for (int i = 0; i < storage.NumProperties(); ++i)
    cmd.tcl_ListObjAppendElement(list, Tcl_NewStringObj(storage.NthProperty(i).Name(), -1));
  return cmd.tcl_SetObjResult(list);
}

int Aside(VlTcl& cmd, VlWorkspace::Item* item) {
  if (item->IsUnnamed()) return cmd.Fail("no storage with this name");
  if (cmd.objc != 4) return cmd.Fail("vl::file aside: needs 2 storage args");
  const char* p = Tcl_GetString(cmd.objv[3]);
  // Only the first token of the word names the other storage, the same rule FileItemCmdOf applies
  // to word 2.
  VlWorkspace::Item* other = cmd.work.Find(f4_GetToken(p));
  if (other == nullptr) return cmd.Fail("no storage with this name");
  // Differences written into a storage that leads back to this one would
  // feed on themselves.
  if (other->_storage.LeadsTo(item->_storage)) return cmd.Fail("cannot set a storage aside onto itself");
  item->ForceRefresh();  // the aside store's newest state replaces the views
  item->_storage.SetAside(other->_storage);
  return cmd.tcl_SetObjResult(cmd.objv[2]);
}

// Takes no word after the tag and can only switch auto-commit on.
int AutoCommit(VlTcl& cmd, VlWorkspace::Item* item) {
  if (cmd.objc != 3) return cmd.Fail("vl::file autocommit: too many args");
  item->_storage.AutoCommit(true);
  return cmd.tcl_SetObjResult(cmd.objv[2]);
}

int Space(VlTcl& cmd, VlWorkspace::Item* item) {
  std::vector<t4_i64> regions;
  if (!item->_storage.UsedRegions(regions)) return cmd.Fail("storage is not persistent");
  Tcl_Obj* list = Tcl_NewObj();
  // Boundaries are file positions of 64 bits, hence wide integers, listed in the order UsedRegions
  // gave them.
  for (t4_i64 boundary : regions) cmd.tcl_ListObjAppendElement(list, Tcl_NewWideIntObj(boundary));
  return cmd.tcl_SetObjResult(list);
}

}  // namespace

// Turns a free function into a member of VlTcl, so that the table in FileCmd can hold it as a
// member pointer.
template <int (*Fn)(VlTcl&)>
int VlTcl::FileCmdOf() {
  return Fn(*this);
}

// Does the same for subcommands on an open storage. It resolves the tag first, so Fn always gets
// an existing item and the error for an unknown tag is raised in one place.
template <int (*Fn)(VlTcl&, VlWorkspace::Item*)>
int VlTcl::FileItemCmdOf() {
  const char* p = Tcl_GetString(objv[2]);
  VlWorkspace::Item* item = work.Find(f4_GetToken(p));
  if (item == nullptr) return Fail("no storage with this name");
  return Fn(*this, item);
}

int VlTcl::FileCmd() {
  static const char kUsage[] = "option tag ?...?";
  // The minimum word counts protect the handlers: 3 guarantees the objv[2] they read, while open
  // accepts 2 for its listing form. The maximum of -1 sets no limit, so Aside and AutoCommit check
  // their own counts.
  static const VlCommandSpec<VlTcl> subs[] = {
      {"open", 2, -1, kUsage, &VlTcl::FileCmdOf<Open>},
      {"end", 3, -1, kUsage, &VlTcl::FileCmdOf<End>},
      {"close", 3, -1, kUsage, &VlTcl::FileItemCmdOf<Close>},
      {"commit", 3, -1, kUsage, &VlTcl::FileItemCmdOf<Commit>},
      {"rollback", 3, -1, kUsage, &VlTcl::FileItemCmdOf<Rollback>},
      {"load", 3, -1, kUsage, &VlTcl::FileItemCmdOf<Load>},
      {"save", 3, -1, kUsage, &VlTcl::FileItemCmdOf<Save>},
      {"views", 3, -1, kUsage, &VlTcl::FileItemCmdOf<Views>},
      {"aside", 3, -1, kUsage, &VlTcl::FileItemCmdOf<Aside>},
      {"autocommit", 3, -1, kUsage, &VlTcl::FileItemCmdOf<AutoCommit>},
      {"space", 3, -1, kUsage, &VlTcl::FileItemCmdOf<Space>},
      {nullptr, 0, 0, nullptr, nullptr},
  };
  return Dispatch(subs, 1, 0, "vl::file ");
}
