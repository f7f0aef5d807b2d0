// The dispatch on type letters.
#include "persist/format.h"

#include <cstring>

#include "persist/format_bytes.h"
#include "persist/format_view.h"
#include "persist/handler.h"

// Maps a property's type letter to the class that stores its values, to the size of its zero value
// and to its comparison. The three switches are separate, so a new letter needs a case in each; a
// letter without one gives null, 0 or equal.
bool c4_FormatHandler::IsPersistent() const { return _owner.Persist() != nullptr; }

c4_Handler* f4_CreateFormat(const c4_Property& prop, c4_HandlerSeq& owner) {
  switch (prop.Type()) {
    case 'I': return new c4_FormatX(prop, owner, 4);
    case 'L': return new c4_FormatL(prop, owner);
    case 'F': return new c4_FormatF(prop, owner);
    case 'D': return new c4_FormatD(prop, owner);
    case 'B': return new c4_FormatB(prop, owner);
    case 'S': return new c4_FormatS(prop, owner);
    case 'V': return new c4_FormatV(prop, owner);
    default: return nullptr;
  }
}

int f4_ClearFormat(char type) {
  switch (type) {
    case 'D':
    case 'L': return 8;
    case 'F':
    case 'I': return 4;
    // The zero value is a null sequence pointer, so this size follows the platform.
    case 'V': return (int)sizeof(c4_Sequence*);
    case 'S': return 1;
    default: return 0;
  }
}

int f4_CompareFormat(char type, const c4_Bytes& a, const c4_Bytes& b) {
  switch (type) {
    // DoCompare is static, not virtual, so the letter itself must pick the class whose order
    // applies.
    case 'I': return c4_FormatX::DoCompare(a, b);
    case 'L': return c4_FormatL::DoCompare(a, b);
    case 'F': return c4_FormatF::DoCompare(a, b);
    case 'D': return c4_FormatD::DoCompare(a, b);
    case 'B': return c4_FormatB::DoCompare(a, b);
    case 'S': return c4_FormatS::DoCompare(a, b);
    case 'V': return c4_FormatV::DoCompare(a, b);
    default: return 0;
  }
}
