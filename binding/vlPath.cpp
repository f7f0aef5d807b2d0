// Resolving path texts (tag.view!row.subview ...) into views.
#include <climits>
#include <string>

#include "vlbinding.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal value of the leading digits of text, INT_MAX when larger.
long RowNumber(const char* text) {
  long n = 0;
  for (; IsDigit(*text); ++text) {
    n = n * 10 + (*text - '0');
    if (n > INT_MAX) return INT_MAX;
  }
  return n;
}

bool AllDigits(const c4_String& token) {
  if (token.IsEmpty()) return false;
  for (int i = 0; i < token.GetLength(); ++i)
    if (!IsDigit(token[i])) return false;
  return true;
}

}  // namespace

VlPath::VlPath(VlWorkspace& ws, const char*& text, Tcl_Interp* interp)
    : _currGen(VlWorkspace::Generation()), _refs(1), _ws(nullptr), _item(nullptr), _tempSlot(0), _standIn(false) {
  if (*text == 0) {
    int slot = 0;
    _path = ws.AllocTempRow(&slot);
    _tempSlot = slot;
    _ws = &ws;
    AttachView(interp);
  } else {
    _path = text;
    _ws = &ws;
    text += AttachView(interp);
  }
  _ws = nullptr;
}

// Resolves _path.  The text is rebuilt in canonical form (tag.view!row.sub),
// so that paths reached by different separators or row spellings compare
// equal.  Texts that designate nothing get the empty view and are never
// found in the cache.
int VlPath::AttachView(Tcl_Interp* interp) {
  std::string source(_path.Data(), (size_t)_path.GetLength());
  const char* start = source.c_str();
  const char* p = start;
  c4_String tag = f4_GetToken(p);
  std::string canon(tag.Data(), (size_t)tag.GetLength());

  VlWorkspace* ws = _ws;
  if (ws == nullptr && interp != nullptr) ws = VlWorkspace::Of(interp);
  VlWorkspace::Item* item = ws != nullptr ? ws->Find(tag) : nullptr;
  _view = c4_View();
  int consumed = (int)(p - start);

  if (item != nullptr) {
    _item = item;
    if (*p == 0) {
      _view = item->_storage;
      consumed = (int)(p - start);
    } else {
      c4_String name = f4_GetToken(p);
      consumed = (int)(p - start);
      if (name.IsEmpty()) {
        _currGen = -1;
      } else {
        _view = item->_storage.View(name);
        canon += ".";
        canon.append(name.Data(), (size_t)name.GetLength());
        bool dead = false;
        while (*p != 0) {
          if (!IsDigit(*p)) {
            _view = c4_View();
            _currGen = -1;
            break;
          }
          const char* mark = p;
          c4_String rowToken = f4_GetToken(p);
          if (*p == 0) {
            consumed = (int)(mark - start);  // the row is the caller's
            break;
          }
          c4_String propName = f4_GetToken(p);
          long row = RowNumber(rowToken);
          if (!dead) {
            int col = _view.FindPropIndexByName(propName);
            if (col < 0 || _view.NthProperty(col).Type() != 'V') {
              consumed = (int)(mark - start);
              break;
            }
            if (!AllDigits(rowToken) || row >= _view.GetSize()) {
              // Through a row that does not exist: nothing.
              dead = true;
              _view = ws->Nowhere();
              _currGen = -1;
            } else {
              _view = c4_ViewRef(_view[(int)row], _view.NthProperty(col));
            }
          }
          canon += "!" + std::to_string(row) + ".";
          canon.append(propName.Data(), (size_t)propName.GetLength());
          consumed = (int)(p - start);
        }
      }
    }
  }
  _path = c4_String(canon.data(), (int)canon.size());
  return consumed;
}

int VlPath::Refs(int delta) {
  _refs += delta;
  if (_refs <= 0 && delta < 0) {
    delete this;
    return 0;
  }
  return _refs;
}

bool VlPath::IsFresh() const {
  return _item != nullptr && ((_tempSlot > 0 && !_standIn) || _currGen == VlWorkspace::Generation());
}

VlPath::~VlPath() {
  if (_item != nullptr) _item->Owner().ForgetPath(*this);
}
