// View objects: one Tcl command per engine view ("view0", "view1", ... or
// a name the script chose), addressing rows by plain row numbers, so that
// they also work on derived views no path can name.
#ifndef DE4ZUV_VLVIEWOBJ_H
#define DE4ZUV_VLVIEWOBJ_H

#include "vlbinding.h"

class VlView : public Tcl {
public:
  // Registers the command; name null gives a generated name.  An existing
  // command of that name is replaced.
  VlView(Tcl_Interp* interp, const c4_View& view, const char* name = nullptr);

  static int Dispatcher(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
  static void DeleteProc(ClientData cd);
  // The view of the view object command that obj names; an empty view when
  // it names none.
  static c4_View View(Tcl_Interp* interp, Tcl_Obj* obj);

  Tcl_Command cmdToken;  // null once the command is gone
  VlWorkspace* work;     // null once it is gone
  unsigned workEpoch;    // VlWorkspace::Epoch() when work was looked up
  c4_View view;
  c4_String name;

private:
  // Only DeleteProc destroys, and never while a call of this object runs.
  ~VlView() override;
  VlView(const VlView&) = delete;
  VlView& operator=(const VlView&) = delete;

  int Run() override;
  VlWorkspace* Workspace() const override { return work; }

  // A row number: an integer, or "end" (the row count with mayEnd, else
  // the last row).  Out of range fails through the latch.
  int asIndex(Tcl_Obj* obj, bool mayEnd);
  // SetValues against this view, for words that must come in pairs.
  int SetPairs(const c4_RowRef& row, int n, Tcl_Obj* const* words);
  // A property word read against this view, checked against its column.
  c4_Property Prop(Tcl_Obj* obj);
  bool KeptByKey();
  // After rows moved in a view with subviews, cursors that reach through
  // its rows resolve again.
  void RowsMoved();
  // A new view object on v with a generated name, as the result.
  int NewView(const c4_View& v);

  int CloseCmd();
  int DeleteCmd();
  int ExistsCmd();
  int FindCmd();
  int GetCmd();
  int PropertiesCmd();
  int InsertCmd();
  int OpenCmd();
  int SearchCmd();
  int SelectCmd();
  int SetCmd();
  int SizeCmd();
  int LoopCmd();
  int ViewCmd();

  // Options of the view subcommand: words shifted by one; each makes a new
  // view object on an engine operation's result.
  template <c4_View (c4_View::*Op)() const>
  int DeriveCmd();
  template <c4_View (c4_View::*Op)(const c4_View&) const>
  int CombineCmd();
  int BlockedCmd();
  int DupCmd();
  int FlattenCmd();
  int GroupByCmd();
  int HashCmd();
  int IndexedCmd();
  int JoinCmd();
  int OrderedCmd();
  int ProjectCmd();
  int RangeCmd();
  int RenameCmd();
  int RestrictCmd();
  int KeyedMap(Tcl_Obj* obj, c4_View& map);
  int PropList(int from, c4_View& props);

  int _busy;      // calls of this object in progress
  bool _deleted;  // the command is gone: destroy when the last call ends
};

#endif
