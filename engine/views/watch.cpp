// c4_ChangeWatch: a dependent sequence of a view that shows nothing and
// only remembers that the view announced a change.
#include "model/sequence.h"
#include "vellum/view.h"

namespace {

class c4_WatchSeq : public c4_DerivedSeq {
public:
  explicit c4_WatchSeq(c4_Sequence& base) : c4_DerivedSeq(base), _changed(false) {}

  c4_Notifier* PreChange(c4_Notifier&) override {
    _changed = true;
    return nullptr;
  }
  bool Changed() const { return _changed; }

private:
  bool _changed;
};

}  // namespace

c4_ChangeWatch::c4_ChangeWatch(const c4_View& view) : _view(view), _watcher(new c4_WatchSeq(*view.Sequence())) {}

bool c4_ChangeWatch::Changed() const { return static_cast<const c4_WatchSeq*>(_watcher.Sequence())->Changed(); }
