// Change notification: c4_Dependencies, c4_Notifier and the derived
// sequences that follow their base through it.
#include "model/sequence.h"

// Carries a change on one sequence to those that depend on it, in two passes. A Start call records
// the change and Notify hands it to PreChange of the dependents, which may answer with a notifier
// for their own dependents; these form a chain that the parent owns. Destroying the notifier calls
// PostChange on the dependents and deletes the chained children, so the change itself belongs
// between the two. A derived sequence stays attached to its base for its whole life and forwards
// rows and columns to it. Removing a dependent moves the last entry into the gap, so list order is
// not kept.
bool c4_Dependencies::Remove(c4_Sequence* seq) {
  int n = _refs.GetSize();
  for (int i = 0; i < n; ++i) {
    if (_refs.GetAt(i) == seq) {
      _refs.SetAt(i, _refs.GetAt(n - 1));
      _refs.SetSize(n - 1);
      // False tells the caller that the list is now empty.
      return n - 1 > 0;
    }
  }
  return true;
}

// --- c4_Notifier

c4_Notifier::c4_Notifier(c4_Sequence* origin)
    : _origin(origin),
      _chain(nullptr),
      _next(nullptr),
      _type(kNone),
      _index(0),
      _propId(0),
      _count(0),
      _cursor(nullptr),
      _bytes(nullptr) {}

c4_Notifier::~c4_Notifier() {
  if (_type != kNone) {
    // The list may change while dependents bring themselves up to date, so
    // it is looked up again at every step.
    for (int i = 0;; ++i) {
      c4_Dependencies* deps = _origin->GetDependencies();
      if (deps == nullptr || i >= deps->Count()) break;
      c4_Sequence* seq = deps->At(i);
      seq->PostChange(*this);
      // Notify chained the children in list order, so only the head is compared; a dependent that
      // gave no child leaves the head for a later one.
      if (_chain != nullptr && _chain->_origin == seq) {
        c4_Notifier* next = _chain->_next;
        _chain->_next = nullptr;
        delete _chain;  // tells seq's own dependents
        _chain = next;
      }
    }
  }
  // Children whose origin left the list still finish their own half.
  while (_chain != nullptr) {
    c4_Notifier* next = _chain->_next;
    _chain->_next = nullptr;
    delete _chain;
    _chain = next;
  }
}

void c4_Notifier::StartSetAt(int index, c4_Cursor& row) {
  _type = kSetAt;
  _index = index;
  _cursor = &row;
  Notify();
}

void c4_Notifier::StartInsertAt(int index, c4_Cursor& row, int count) {
  _type = kInsertAt;
  _index = index;
  _cursor = &row;
  _count = count;
  Notify();
}

void c4_Notifier::StartRemoveAt(int index, int count) {
  _type = kRemoveAt;
  _index = index;
  _count = count;
  Notify();
}

void c4_Notifier::StartMove(int from, int to) {
  _type = kMove;
  _index = from;
  // For a move, _count carries the destination row.
  _count = to;
  Notify();
}

void c4_Notifier::StartSet(int index, int propId, const c4_Bytes& value) {
  _type = kSet;
  _index = index;
  _propId = propId;
  // Only the address is kept, so value must outlive this notifier, whose destructor still hands it
  // to PostChange.
  _bytes = &value;
  Notify();
}

void c4_Notifier::Notify() {
  c4_Dependencies* deps = _origin->GetDependencies();
  if (deps == nullptr) return;
  int n = deps->Count();
  c4_Notifier** tail = &_chain;
  for (int i = 0; i < n; ++i) {
    // PreChange reads the type and its fields, so the Start calls fill them in before coming here.
    c4_Notifier* child = deps->At(i)->PreChange(*this);
    if (child != nullptr) {
      *tail = child;
      tail = &child->_next;
    }
  }
}

// --- c4_DerivedSeq

c4_DerivedSeq::c4_DerivedSeq(c4_Sequence& base) : _seq(base) { _seq.Attach(this); }

c4_DerivedSeq::~c4_DerivedSeq() { _seq.Detach(this); }

int c4_DerivedSeq::RemapIndex(int index, const c4_Sequence* seq) const {
  return seq == this ? index : _seq.RemapIndex(index, seq);
}

int c4_DerivedSeq::NumRows() const { return _seq.NumRows(); }

int c4_DerivedSeq::NumHandlers() const { return _seq.NumHandlers(); }

c4_Handler& c4_DerivedSeq::NthHandler(int n) const { return _seq.NthHandler(n); }

const c4_Sequence* c4_DerivedSeq::HandlerContext(int n) const { return _seq.HandlerContext(n); }

int c4_DerivedSeq::AddHandler(c4_Handler* handler) { return _seq.AddHandler(handler); }

c4_Handler* c4_DerivedSeq::CreateHandler(const c4_Property& prop) { return _seq.CreateHandler(prop); }

void c4_DerivedSeq::SetNumRows(int n) { _seq.SetNumRows(n); }

// Row numbers pass unchanged: right for views whose rows are the base's.
c4_Notifier* c4_DerivedSeq::PreChange(c4_Notifier& nf) {
  // Without dependents there is nobody to pass the change to, and null keeps this sequence out of
  // the parent's chain.
  if (GetDependencies() == nullptr) return nullptr;

  c4_Notifier* chg = new c4_Notifier(this);
  switch (nf._type) {
    case c4_Notifier::kSetAt: chg->StartSetAt(nf._index, *nf._cursor); break;
    case c4_Notifier::kInsertAt: chg->StartInsertAt(nf._index, *nf._cursor, nf._count); break;
    case c4_Notifier::kRemoveAt: chg->StartRemoveAt(nf._index, nf._count); break;
    case c4_Notifier::kMove: chg->StartMove(nf._index, nf._count); break;
    case c4_Notifier::kSet: chg->StartSet(nf._index, nf._propId, *nf._bytes); break;
  }
  return chg;
}
