// Helpers shared by the sequence, handler and format tests: counted sequence
// handles, structure parsing, and an in-memory sequence whose handlers hand
// out borrowed bytes the way stored columns do.
#ifndef VELLUM_TESTS_SEQ_FIXTURES_H
#define VELLUM_TESTS_SEQ_FIXTURES_H

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "persist/field.h"
#include "persist/handler.h"

// Holds one count on a sequence for the life of the object.
template <class T>
class Counted {
public:
  explicit Counted(T* seq) : _seq(seq) { _seq->IncRef(); }
  ~Counted() { _seq->DecRef(); }
  T* operator->() const { return _seq; }
  T& operator*() const { return *_seq; }
  T* get() const { return _seq; }

private:
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  T* _seq;
};

// A storage-style structure: description wrapped in brackets.  Owned by the
// caller until a root takes it.
inline c4_Field* ParseStructure(const std::string& description) {
  std::string wrapped = "[" + description + "]";
  const char* p = wrapped.c_str();
  return new c4_Field(p);
}

// A free-standing root with the given structure and row count.
inline c4_HandlerSeq* NewRoot(const std::string& description, int rows, c4_Persist* persist = nullptr) {
  c4_HandlerSeq* seq = new c4_HandlerSeq(persist);
  seq->DefineRoot();
  c4_Field* field = ParseStructure(description);
  EXPECT_TRUE(seq->Restructure(*field, false)) << description;
  seq->Resize(rows);
  return seq;
}

// One handler of a MemSeq: values in a vector.  Like a stored column it
// takes no private copy of what it is given and hands out borrowed bytes:
// either straight from its own storage, or (viaBuffer) through the
// sequence's single scratch buffer, as variable-length formats do.
class MemHandler : public c4_Handler {
public:
  MemHandler(const c4_Property& prop, c4_Sequence& owner, bool viaBuffer)
      : c4_Handler(prop), _owner(owner), _viaBuffer(viaBuffer) {}

  t4_i64 ItemSize(int index) override { return (t4_i64)_values[(size_t)index].size(); }
  const void* Get(int index, t4_i64& length) override {
    const std::string& v = _values[(size_t)index];
    length = (t4_i64)v.size();
    if (!_viaBuffer) return v.data();
    t4_byte* p = _owner.Buffer().SetBuffer(length);
    if (length > 0) memcpy(p, v.data(), v.size());
    return p;
  }
  void Set(int index, const c4_Bytes& value) override {
    if (failSet) {
      failSet = false;
      throw std::runtime_error("set refused");
    }
    _values[(size_t)index].assign((const char*)value.Contents(), (size_t)value.Size());
  }
  // Opens the rows first and fills them from value afterwards, as a column
  // does: a value borrowed from a shifted row would be read from the wrong place.
  void Insert(int index, const c4_Bytes& value, int count) override {
    _values.insert(_values.begin() + index, (size_t)count, std::string());
    for (int i = 0; i < count; ++i)
      _values[(size_t)(index + i)].assign((const char*)value.Contents(), (size_t)value.Size());
  }
  void Remove(int index, int count) override {
    _values.erase(_values.begin() + index, _values.begin() + index + count);
  }

  int Count() const { return (int)_values.size(); }
  bool failSet = false;  // makes the next Set throw

private:
  c4_Sequence& _owner;
  bool _viaBuffer;
  std::vector<std::string> _values;
};

class MemSeq : public c4_Sequence {
public:
  explicit MemSeq(bool viaBuffer = false) : _viaBuffer(viaBuffer) {}
  ~MemSeq() override {
    for (c4_Handler* h : _handlers) delete h;
  }

  int NumRows() const override { return _rows; }
  void SetNumRows(int n) override { _rows = n; }
  int NumHandlers() const override { return (int)_handlers.size(); }
  c4_Handler& NthHandler(int n) const override { return *_handlers[(size_t)n]; }
  const c4_Sequence* HandlerContext(int) const override { return this; }
  int AddHandler(c4_Handler* h) override {
    _handlers.push_back(h);
    return (int)_handlers.size() - 1;
  }
  c4_Handler* CreateHandler(const c4_Property& prop) override {
    return new MemHandler(prop, *this, _viaBuffer);
  }

private:
  bool _viaBuffer;
  int _rows = 0;
  std::vector<c4_Handler*> _handlers;
};

// Text values as MemSeq stores them for an S property: with their zero byte.
inline c4_Bytes Text(const char* s) { return c4_Bytes(s, (t4_i64)strlen(s) + 1); }

inline std::string ValueOf(c4_Sequence& seq, int row, const c4_Property& prop) {
  c4_Bytes data;
  if (!seq.Get(row, prop.GetId(), data)) return "<absent>";
  return std::string((const char*)data.Contents(), (size_t)data.Size());
}

#endif
