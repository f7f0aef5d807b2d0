// Structure descriptions: the text form of a view's structure, such as
// "dirs[name:S,parent:I,files[name:S,size:I,date:I,contents:B]]", and
// c4_Field, its parsed form.
#ifndef VELLUM_PERSIST_FIELD_H
#define VELLUM_PERSIST_FIELD_H

#include "model/arrays.h"
#include "vellum/values.h"

class c4_Field {
public:
  // Subviews nested deeper than this are refused by f4_CheckDescription; the
  // parser itself keeps such a field but does not descend into it.
  enum { kMaxDepth = 100 };

  // Parses one field at text and advances text past it.  Never reads past the
  // end of text; malformed text yields some tree, so check untrusted text with
  // f4_CheckDescription first.
  c4_Field(const char*& text, c4_Field* parent = nullptr);
  ~c4_Field();

  const c4_String& Name() const { return _name; }
  char Type() const { return _type; }  // upper case; 'M' is kept as read
  bool IsRepeating() const { return _type == 'V'; }
  bool IsRecursive() const { return _indirect != this; }

  // Sub-fields are always those of the indirect field (a recursive subview
  // written [^] shares the fields of its parent).
  int NumSubFields() const { return _indirect->_subFields.GetSize(); }
  c4_Field& SubField(int index) const { return *(c4_Field*)_indirect->_subFields.GetAt(index); }

  // Printed, normalised form; anonymous prints every name as "?".
  c4_String Description(bool anonymous = false) const;
  c4_String DescribeSubFields(bool anonymous = false) const;

private:
  c4_Field(const char*& text, c4_Field* parent, int depth);
  void Parse(const char*& text, c4_Field* parent, int depth);
  c4_Field(const c4_Field&) = delete;
  c4_Field& operator=(const c4_Field&) = delete;

  c4_PtrArray _subFields;  // owned c4_Field*
  c4_String _name;
  char _type;
  c4_Field* _indirect;
};

// The names a column may take are those of f4_IsColumnName (vellum/property.h).

// True when description (a storage's text: fields separated by ",", without
// surrounding brackets) is well formed: non-empty names without "^" or control
// characters, type letters among I L F D S B V M (either case), balanced
// brackets, "^" only as a whole subview "[^]", and at most kMaxDepth levels.
bool f4_CheckDescription(const char* description);

#endif
