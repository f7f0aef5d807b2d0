// SiasStrategy: the strategy interface over the bytes of one value (one
// bytes property of one row) instead of a file.  It is the device behind the
// "vl" channels that vl::channel makes.
#ifndef DE4ZUV_SIASSTRATEGY_H
#define DE4ZUV_SIASSTRATEGY_H

#include <tcl.h>

#include "vellum/storage.h"
#include "vellum/strategy.h"

class SiasStrategy : public c4_Strategy {
public:
  SiasStrategy(c4_Storage& storage, const c4_View& view, const c4_BytesProp& prop, int row);
  ~SiasStrategy() override;

  // Reads up to length bytes of the value from pos (the current position
  // when pos is -1); returns the count read, 0 at the end of the value and
  // -1 when the row no longer exists.
  t4_i64 DataRead(t4_i64 pos, void* buffer, t4_i64 length) override;
  // Writes into the value at pos (-1: the current position), growing it as
  // needed.  A row that no longer exists, or a view without the property,
  // counts as a failure (Failure()).
  void DataWrite(t4_i64 pos, const void* buffer, t4_i64 length) override;
  // Extends the value to at least limit bytes when limit is above 0.
  void DataCommit(t4_i64 limit) override;
  void ResetFileMapping() override;
  virtual void DataSeek(t4_i64 pos);

  // Whether the row is still inside its view: rows removed while the
  // channel is open can leave it pointing past the end.
  bool RowExists() const { return _row >= 0 && _row < _view.GetSize(); }
  // The value's current size in bytes (0 for a vanished row or no value).
  t4_i64 ValueSize() const;
  t4_i64 Position() const { return _position; }

  c4_Storage _storage;  // keeps the storage alive while the channel is open
  c4_View _view;
  c4_BytesProp _memo;
  int _row;
  t4_i64 _position;
  Tcl_Channel _chan;
  int _validMask;
  int _watchMask;
  Tcl_Interp* _interp;
};

#endif
