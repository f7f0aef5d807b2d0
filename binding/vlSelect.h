// TclSelector: the selection engine behind vl::select and the view objects'
// select: conditions on the rows of one view, an optional sort, a window of
// rows to scan.
#ifndef DE4ZUV_VLSELECT_H
#define DE4ZUV_VLSELECT_H

#include <tcl.h>

#include <vector>

#include "vellum/view.h"

class Tcl;

class TclSelector {
public:
  // Condition kinds: the indexes of the option table; -1 is a plain
  // condition (prop value).
  enum {
    kPlain = -1, kMin, kMax, kExact, kGlob, kRegexp, kKeyword,
    kFirst, kCount, kSort, kRsort, kGlobNoCase
  };
  static const char* const kOptions[];

  TclSelector(Tcl_Interp* interp, const c4_View& view);
  ~TclSelector();

  // A free-standing view with one column per property named in list, each
  // read against the searched view; reading stops at the first element that
  // cannot be taken from the list.
  c4_View GetAsProps(Tcl_Obj* list);
  // Reads the criteria words of cmd from word from on: conditions, the
  // window (-first, -count) and the sort (-sort, -rsort).  Failures go
  // through cmd's latch, which is returned.
  int AddCriteria(Tcl& cmd, int from);
  // Appends a condition unless props names no property; always TCL_OK.
  int AddCondition(int kind, Tcl_Obj* props, Tcl_Obj* value);
  // Whether row satisfies every condition.
  bool Match(const c4_RowRef& row);
  // The string tests; false for the comparing kinds.
  bool MatchOneString(int kind, const char* text, const c4_String& value);
  static bool MatchOneKeyword(const char* text, const c4_String& value);
  // Fills the free-standing row key with the values of the plain and
  // "-exact" conditions; values that do not convert are left out.
  void ExactKeyProps(const c4_RowRef& key);
  // Runs the selection.  The row numbers are appended to list (when given)
  // and the selected rows stored in result (when given).  TCL_ERROR only
  // when appending to list fails.
  int DoSelect(Tcl_Obj* list, c4_View* result = nullptr);

  c4_View _sortProps;
  c4_View _sortDown;
  int _first;
  int _count;

  struct Condition;

private:

  // Prepares every condition once: comparison values converted for their
  // properties, regular expressions compiled.  Conversion messages are not
  // kept: they never reach the interpreter result.
  void Prepare();
  bool MatchString(Condition& cond, const c4_RowRef& row);
  bool MatchCompare(Condition& cond, const c4_RowRef& row);
  // When every condition compares one int column with a number (plain,
  // -min, -max, -exact): appends the matching rows of [first, end), at
  // most count, reading the columns in blocks; else false, nothing done.
  bool SelectInts(int first, int end, int count, std::vector<t4_i32>& rows);
  // The same for conditions that each match one stored text column
  // (-exact, -glob, -globnc, -keyword, -regexp), read in blocks.
  bool SelectTexts(int first, int end, int count, std::vector<t4_i32>& rows);
  // Whether text, a value of one of cond's properties, satisfies it.
  bool MatchText(Condition& cond, const char* text);
  static bool VisitText(void* context, int row, const char* text);

  TclSelector(const TclSelector&) = delete;
  TclSelector& operator=(const TclSelector&) = delete;

  Tcl_Interp* _interp;
  c4_View _view;
  Tcl_Obj* _temp;  // scratch object holding value texts while matching
  std::vector<Condition*> _conditions;
};

#endif
