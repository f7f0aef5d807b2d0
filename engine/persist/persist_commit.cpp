// c4_Persist, commit side: commit, rollback and saving to a stream.
#include "persist/allocator.h"
#include "persist/handler.h"
#include "persist/persist.h"
#include "persist/savecontext.h"
#include "persist/stream_strategy.h"
#include "vellum/strategy.h"
#include "vellum/stream.h"

namespace {

// Parses every subview of the tree, so that the extents of all nested
// columns are in the free-space map before a commit allocates anything.
void SetUpAllSubviews(c4_HandlerSeq& seq) {
  for (int col = 0; col < seq.NumFields(); ++col) {
    if (!seq.IsNested(col)) continue;
    c4_Handler& h = seq.NthHandler(col);
    for (int row = 0; row < seq.NumRows(); ++row)
      if (h.HasSubview(row)) SetUpAllSubviews(seq.SubEntry(col, row));
  }
}

}  // namespace

bool c4_Persist::Commit(bool full) {
  _strategy.ClearFailure();
  _lastCommitBytes = 0;
  if (!_strategy.IsValid() || _root == nullptr) return false;
  // A file that did not load, or whose values could not all be read, is
  // never written over.
  if (_loadFailed || _readFailed) return false;
  if (_mode == 0 && (_aside == nullptr || full)) return false;
  c4_Differ* differ = full ? nullptr : _aside;
  if (_cutTo >= 0 && differ == nullptr && _strategy.FileSize() - _strategy.BaseOffset() > _cutTo &&
      _strategy.DataTruncate(_cutTo))
    _cutTo = -1;

  // Properties that left the structure go in read-write mode, and also when
  // the storage is about to move whole behind foreign bytes (their columns
  // would be left behind).
  bool trailer = _dataEnd > 0 && _strategy.FileSize() - _strategy.BaseOffset() > _dataEnd;
  if (_mode == 1 || (trailer && differ == nullptr)) _root->DetachFromStorage(false);
  if (_mode == 1 && differ == nullptr) SetUpAllSubviews(*_root);

  c4_SaveContext ctx(_strategy, false, _mode, differ, _space);
  bool ok = ctx.SaveIt(*_root, _mode == 1 ? &_space : nullptr, _walkBytes);
  _lastCommitBytes = ctx.BytesWritten();
  return ok && _strategy.Failure() == 0;
}

bool c4_Persist::Rollback(bool full) {
  c4_HandlerSeq* old = _root;
  if (old != nullptr) {
    old->DetachFromParent();
    old->DetachFromStorage(true);
  }
  if (_space != nullptr) _space->Initialize(1);

  _root = new c4_HandlerSeq(this);
  _root->DefineRoot();
  if (full) DropAside();

  _strategy.ClearFailure();
  if (_strategy.IsValid()) LoadAll();
  return _strategy.Failure() == 0 && !_loadFailed && !_readFailed;
}

bool c4_Persist::Save(c4_Stream* stream, c4_HandlerSeq& root) {
  c4_StreamStrategy strategy(stream);
  if (root.Persist() != nullptr) strategy.SetBytesFlipped(root.Persist()->Strategy().BytesFlipped());

  c4_SaveContext ctx(strategy, true, 0, nullptr, nullptr);
  c4_Bytes scratch;
  return ctx.SaveIt(root, nullptr, scratch) && strategy.Failure() == 0;
}
