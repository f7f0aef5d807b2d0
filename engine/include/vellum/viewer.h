// Viewers: objects that compute the rows of a custom view on demand, from
// other views or from anything else (c4_View(c4_CustomViewer*)).
#ifndef VELLUM_VIEWER_H
#define VELLUM_VIEWER_H

#include "vellum/row.h"
#include "vellum/values.h"
#include "vellum/view.h"

class c4_CustomViewer {
public:
  virtual ~c4_CustomViewer();

  // An empty view whose properties, in order, are the columns shown.
  virtual c4_View GetTemplate() = 0;
  virtual int GetSize() = 0;
  // The first row that can match key, with count set to the number of
  // consecutive candidates; negative when the viewer cannot tell.
  virtual int Lookup(c4_Cursor key, int& count);
  // The value of template column col in row; false when there is none.
  virtual bool GetItem(int row, int col, c4_Bytes& out) = 0;
  // Each answers false when it does nothing, which is what the defaults do.
  virtual bool SetItem(int row, int col, const c4_Bytes& value);
  virtual bool InsertRows(int pos, c4_Cursor value, int count = 1);
  virtual bool RemoveRows(int pos, int count = 1);
};

#endif
