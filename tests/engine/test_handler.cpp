// Handler sequences: restructuring, loading from a serialised walk, detaching,
// and a randomised run against a simple in-memory model.
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "persist/column.h"
#include "persist/format.h"
#include "persist/handler.h"
#include "persist/persist.h"
#include "persist/stream_strategy.h"
#include "seq_fixtures.h"
#include "vellum/strategy.h"

namespace {

// Answers -999 when the property has no column or its value is shorter than four bytes, so a lost
// column shows up as an ordinary mismatch. A test must therefore not store -999 itself. memcpy is
// used because the bytes need not be aligned for an int.
t4_i32 IntAt(c4_Sequence& seq, int row, const c4_Property& prop) {
  c4_Bytes data;
  if (!seq.Get(row, prop.GetId(), data) || data.Size() < 4) return -999;
  t4_i32 v;
  memcpy(&v, data.Contents(), 4);
  return v;
}

void SetInt(c4_Sequence& seq, int row, const c4_Property& prop, t4_i32 v) {
  seq.Set(row, prop, c4_Bytes(&v, sizeof v));
}

std::string Description(c4_Sequence& seq) {
  const char* d = seq.Description();
  return d != nullptr ? d : "<none>";
}

// A serialised walk, built value by value.
class Walk {
public:
  Walk& Value(t4_i32 v) {
    t4_byte buf[c4_Column::kMaxVarInt];
    t4_byte* p = buf;
    // PushValue moves p past the bytes it writes, so buf up to p is exactly the encoded value.
    c4_Column::PushValue(p, v);
    _bytes.insert(_bytes.end(), buf, p);
    return *this;
  }
  // The length goes first and no terminator follows, so a text with an embedded zero byte keeps
  // its full length in the walk.
  Walk& Text(const std::string& s) {
    Value((t4_i32)s.size());
    _bytes.insert(_bytes.end(), s.begin(), s.end());
    return *this;
  }
  // Appends bytes without encoding them, which lets a test write an incomplete value or trailing
  // data.
  Walk& Raw(const std::vector<t4_byte>& b) {
    _bytes.insert(_bytes.end(), b.begin(), b.end());
    return *this;
  }
  const std::vector<t4_byte>& Bytes() const { return _bytes; }

private:
  std::vector<t4_byte> _bytes;
};

// A root on a persist whose "file" is a mapped memory buffer.
class StoredRoot : public ::testing::Test {
protected:
  StoredRoot() : strategy(4096), root(NewRootOn()) {}

  c4_HandlerSeq* NewRootOn() {
    c4_HandlerSeq* seq = new c4_HandlerSeq(new c4_Persist(strategy, false, 1));  // the root owns it
    seq->DefineRoot();
    return seq;
  }
  // Copies without a bounds check; pos plus the size of bytes must stay within the 4096 bytes
  // given to the strategy.
  void Place(int pos, const std::vector<t4_byte>& bytes) {
    memcpy(strategy.Buffer() + pos, bytes.data(), bytes.size());
  }
  bool Restructure(const std::string& description) {
    c4_Field* field = ParseStructure(description);
    bool ok = root->Restructure(*field, false);
    // An accepted field belongs to the root afterwards. A refused one still belongs to the caller,
    // so it is freed here.
    if (!ok) delete field;
    return ok;
  }
  // Prepare moves p as it reads, so the distance from start is the number of walk bytes used. On
  // failure p stays at start and consumed becomes 0.
  bool Prepare(const Walk& walk, size_t* consumed = nullptr) {
    const t4_byte* start = walk.Bytes().data();
    const t4_byte* p = start;
    bool ok = root->Prepare(&p, start + walk.Bytes().size(), true);
    if (consumed != nullptr) *consumed = (size_t)(p - start);
    return ok;
  }

  // Must stay declared before root: NewRootOn uses the strategy while root is being initialised,
  // and members are destroyed in reverse order, so the root and its persist go first.
  c4_StreamStrategy strategy;
  Counted<c4_HandlerSeq> root;
  c4_IntProp a{"hs_a"}, b{"hs_b"};
  // Shares its name with b but has type L, for the tests that define hs_b as a long column.
  c4_LongProp bl{"hs_b"};
};

}  // namespace

TEST_F(StoredRoot, NewFieldsAreInsertedAndExistingOnesMoved) {
  ASSERT_TRUE(Restructure("hs_a:I"));
  root->Resize(3);
  for (int r = 0; r < 3; ++r) SetInt(*root, r, a, 10 + r);
  // Looks the column up before the restructure, so that a remembered index of 0 would be wrong
  // once the column has moved to 1.
  EXPECT_EQ(root->PropIndex(a.GetId()), 0);

  ASSERT_TRUE(Restructure("hs_b:L,hs_a:I"));
  EXPECT_EQ(Description(*root), "hs_b:L,hs_a:I");
  ASSERT_EQ(root->NumHandlers(), 2);
  EXPECT_EQ(root->ColumnType(0), 'L');
  EXPECT_EQ(root->PropIndex(a.GetId()), 1);  // the cache followed the move
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(IntAt(*root, r, a), 10 + r);
    c4_Bytes v;
    ASSERT_TRUE(root->Get(r, bl.GetId(), v));
    // A column added to existing rows reads as zero at full width, here eight bytes for an L, and
    // not as an empty value.
    EXPECT_EQ(v, c4_Bytes(std::string(8, '\0').data(), 8));
  }
}

TEST_F(StoredRoot, DroppedFieldsStayBehindUntilDetached) {
  ASSERT_TRUE(Restructure("hs_a:I,hs_b:I"));
  root->Resize(2);
  SetInt(*root, 1, b, 77);
  ASSERT_TRUE(Restructure("hs_a:I"));
  EXPECT_EQ(Description(*root), "hs_a:I");
  EXPECT_EQ(root->NumFields(), 1);
  // The structure now has one field but the sequence still has two handlers: the dropped column
  // sits behind the structure's own and stays readable through its property.
  ASSERT_EQ(root->NumHandlers(), 2);
  EXPECT_EQ(IntAt(*root, 1, b), 77);

  // Named again before it is gone, it comes back with its values.
  ASSERT_TRUE(Restructure("hs_b:I,hs_a:I"));
  EXPECT_EQ(IntAt(*root, 1, b), 77);
  ASSERT_TRUE(Restructure("hs_a:I"));

  root->DetachFromStorage(false);  // what a commit of a read-write storage does
  // Detaching with false removes the column outside the structure and keeps both hs_a and the
  // persist. Detaching with true, further down, takes away the remaining handler and the persist
  // as well.
  EXPECT_EQ(root->NumHandlers(), 1);
  EXPECT_EQ(IntAt(*root, 1, b), -999);
  EXPECT_NE(root->Persist(), nullptr);

  // Fetched before the full detach, because Persist() answers null afterwards and the pointer
  // would be lost.
  c4_Persist* persist = root->Persist();  // a detached root no longer owns it
  root->DetachFromStorage(true);
  delete persist;
  EXPECT_EQ(root->NumHandlers(), 0);
  EXPECT_EQ(root->Persist(), nullptr);
  // The row count is held apart from the columns: it is still 2 with no handler left.
  EXPECT_EQ(root->NumRows(), 2);
}

TEST_F(StoredRoot, ChangingATypeLetterIsRefused) {
  ASSERT_TRUE(Restructure("hs_a:I"));
  root->Resize(2);
  SetInt(*root, 0, a, 5);
  c4_DoubleProp temp("hs_temp");
  root->PropIndex(temp);  // a column outside the structure

  const char* refused[] = {"hs_a:L", "hs_a:S", "HS_A:D", "hs_a:I,hs_temp:I", "hs_a[x:I]"};
  for (const char* d : refused) {
    EXPECT_FALSE(Restructure(d)) << d;
    // A refusal must leave everything as it was. In "hs_a:I,hs_temp:I" the first field is
    // acceptable, so a change made before the whole text was checked would show here.
    EXPECT_EQ(Description(*root), "hs_a:I") << d;
    EXPECT_EQ(root->NumHandlers(), 2) << d;
    EXPECT_EQ(root->ColumnType(0), 'I') << d;
    EXPECT_EQ(IntAt(*root, 0, a), 5) << d;
  }

  // The same letter under another spelling is the same column.
  ASSERT_TRUE(Restructure("HS_A:I,hs_temp:D"));
  EXPECT_EQ(Description(*root), "HS_A:I,hs_temp:D");
  EXPECT_EQ(IntAt(*root, 0, a), 5);
  // The description takes the new spelling, while the handler keeps the property it was created
  // with.
  EXPECT_STREQ(root->NthHandler(0).Property().Name(), "hs_a");
}

TEST_F(StoredRoot, MalformedStructuresAreRefused) {
  ASSERT_TRUE(Restructure("hs_a:I"));
  const char* refused[] = {
      "hs_a:I,HS_A:I",  // the same column twice
      "hs_x:Q",         // no handler for the letter
      ":I",             // no name
      "hs_a:I,:L",
  };
  for (const char* d : refused) {
    EXPECT_FALSE(Restructure(d)) << d;
    EXPECT_EQ(Description(*root), "hs_a:I") << d;
    EXPECT_EQ(root->NumHandlers(), 1) << d;
  }
}

TEST_F(StoredRoot, RowAssignedFromBelowItselfKeepsAllItsValues) {
  // Row 0 takes the values of a row of its own subview.  Replacing its
  // subview column first detaches that subview from the storage, and with
  // it every column of the source row that is still to be copied.
  ASSERT_TRUE(Restructure("hb_p[hb_p[hb_x:I],hb_q[hb_x:I]]"));
  c4_IntProp x("hb_x");
  c4_ViewProp q("hb_q");
  // Holds a reference of its own, so the subview outlives its replacement in row 0 and can still
  // be inspected at the end of the test.
  Counted<c4_HandlerSeq> sub(&root->SubEntry(0, 0));
  sub->Resize(1);
  c4_HandlerSeq& deep = sub->SubEntry(1, 0);
  deep.Resize(2);
  SetInt(deep, 1, x, 5);

  // The source row has hb_p and hb_q, while the root's structure names just hb_p. The assignment
  // therefore has to give the root an hb_q column, which is looked up next.
  root->SetAt(0, c4_Cursor(*sub, 0));
  int col = root->PropIndex(q.GetId());
  ASSERT_GE(col, 0);
  c4_HandlerSeq& copied = root->SubEntry(col, 0);
  ASSERT_EQ(copied.NumRows(), 2);
  EXPECT_EQ(IntAt(copied, 1, x), 5);
  // Comparing addresses is meaningful because sub is still referenced, so a new subview cannot
  // have been allocated in its place.
  EXPECT_NE(&root->SubEntry(0, 0), sub.get());
}

TEST_F(StoredRoot, HandlerMoveLandsInFrontOfTheTarget) {
  ASSERT_TRUE(Restructure("hs_a:I"));
  root->Resize(6);
  for (int r = 0; r < 6; ++r) SetInt(*root, r, a, r);
  // The target counts positions before the move. Taking row 2 out shifts the later rows down by
  // one, so the value lands at index 4, in front of the row that was at 5.
  root->NthHandler(0).Move(2, 5);
  const int expected[] = {0, 1, 3, 4, 2, 5};
  for (int r = 0; r < 6; ++r) EXPECT_EQ(IntAt(*root, r, a), expected[r]);
}

TEST_F(StoredRoot, PrepareLoadsStructureAndColumns) {
  Place(100, {7});  // one 8-bit value
  std::vector<t4_byte> longs(8, 0);
  longs[0] = 0x2a;  // little-endian machine order
  Place(200, longs);

  Walk walk;
  // A walk starts with a 0, then has the structure text, the row count and a size and position for
  // each column in field order.
  walk.Value(0).Text("hs_a:I,hs_b:L").Value(1);
  walk.Value(1).Value(100);  // hs_a: size, position
  walk.Value(8).Value(200);
  walk.Raw({0x00, 0x00});  // trailing bytes are not read
  size_t consumed = 0;
  ASSERT_TRUE(Prepare(walk, &consumed));
  // The position must stop right behind the last location, since a caller may have more data
  // following in the same buffer.
  EXPECT_EQ(consumed, walk.Bytes().size() - 2);
  EXPECT_EQ(Description(*root), "hs_a:I,hs_b:L");
  ASSERT_EQ(root->NumRows(), 1);
  EXPECT_EQ(IntAt(*root, 0, a), 7);
  c4_LongRef one(c4_RowRef(c4_Cursor(*root, 0)), bl);
  EXPECT_EQ((t4_i64)one, 0x2a);
}

TEST_F(StoredRoot, DamagedWalksAreLoadFailures) {
  // Builds "v[v[...x:I...]]" with 150 balanced levels, so depth is the one thing wrong with it.
  std::string deep;
  for (int i = 0; i < 150; ++i) deep += "v[";
  deep += "x:I";
  for (int i = 0; i < 150; ++i) deep += "]";

  // Each walk breaks one rule. The text beyond the end claims 40 bytes and has 2; the extent case
  // asks for 3 bytes at 4095 in a buffer of 4096; a root must have exactly one row, so 0 and 3
  // both fail. The text with a zero byte passes its length of 8 explicitly, because a plain
  // literal would end at the zero.
  const struct {
    const char* what;
    Walk walk;
    bool touchesStructure;  // the structure is valid and gets installed
  } cases[] = {
      {"unknown letter", Walk().Value(0).Text("hs_a:Q").Value(0), false},
      {"empty name", Walk().Value(0).Text("hs_a:I,:I").Value(0), false},
      {"names differing in case", Walk().Value(0).Text("hs_a:I,HS_A:L").Value(0), false},
      {"absurd nesting", Walk().Value(0).Text(deep).Value(0), false},
      {"zero byte in the text", Walk().Value(0).Text(std::string("hs_a:I\0x", 8)).Value(0), false},
      {"text beyond the end", Walk().Value(0).Value(40).Raw({'h', 's'}), false},
      {"negative text length", Walk().Value(0).Value(-3), false},
      {"unterminated value", Walk().Raw({0x01}), false},
      {"missing row count", Walk().Value(0).Text("hs_a:I"), true},
      {"a root without rows", Walk().Value(0).Text("hs_a:I").Value(0), true},
      {"a root of three rows", Walk().Value(0).Text("hs_a:I").Value(3).Value(0), true},
      {"negative row count", Walk().Value(0).Text("hs_a:I").Value(-1), true},
      {"missing locations", Walk().Value(0).Text("hs_a:I").Value(1), true},
      {"extent beyond the data", Walk().Value(0).Text("hs_a:I").Value(1).Value(3).Value(4095), true},
      {"bytes without a position", Walk().Value(0).Text("hs_a:I").Value(1).Value(4).Value(0), true},
      {"aside bytes without an aside store", Walk().Value(0).Text("hs_a:I").Value(1).Value(4).Value(~0), true},
      {"size without a width", Walk().Value(0).Text("hs_a:I").Value(1).Value(7).Value(100), true},
  };
  for (const auto& c : cases) {
    // Every case gets its own root, since a failed load can leave the structure installed.
    Counted<c4_HandlerSeq> fresh(NewRootOn());
    const t4_byte* start = c.walk.Bytes().data();
    const t4_byte* p = start;
    EXPECT_FALSE(fresh->Prepare(&p, start + c.walk.Bytes().size(), true)) << c.what;
    EXPECT_EQ(p, start) << c.what;  // the caller's position is left alone
    if (!c.touchesStructure) {
      EXPECT_EQ(Description(*fresh), "") << c.what;
      EXPECT_EQ(fresh->NumHandlers(), 0) << c.what;
    }
  }
}

TEST_F(StoredRoot, RestructureReachesIntoSubviews) {
  {
    // f4_CreateFormat answers null for a letter without a handler. Without subviews there is
    // nothing to test, so the test is skipped instead of failing.
    c4_Handler* probe = f4_CreateFormat(c4_Property('V', "hs_probe"), *root);
    if (probe == nullptr) GTEST_SKIP() << "no subview format";
    delete probe;
  }
  ASSERT_TRUE(Restructure("hs_v[hs_x:I]"));
  // This reference is kept across the restructures below, which is valid as long as they change
  // the subview in place; the address comparison further down checks that.
  c4_HandlerSeq& sub = root->SubEntry(0, 0);
  c4_IntProp x("hs_x"), y("hs_y");
  sub.Resize(2);
  SetInt(sub, 1, x, 5);

  // A changed letter one level down is refused like one at the top.
  for (const char* d : {"hs_v[hs_x:L]", "hs_v[hs_x:I,HS_X:I]", "hs_v[hs_x[z:I]]"}) {
    EXPECT_FALSE(Restructure(d)) << d;
    EXPECT_EQ(Description(*root), "hs_v[hs_x:I]") << d;
    EXPECT_EQ(IntAt(sub, 1, x), 5) << d;
  }

  ASSERT_TRUE(Restructure("hs_v[hs_y:I,hs_x:I]"));
  EXPECT_EQ(&root->SubEntry(0, 0), &sub);
  EXPECT_EQ(Description(sub), "hs_y:I,hs_x:I");
  EXPECT_EQ(sub.PropIndex(x.GetId()), 1);
  EXPECT_EQ(IntAt(sub, 1, x), 5);
  EXPECT_EQ(IntAt(sub, 1, y), 0);
}

TEST(HandlerSeq, ValidStructureTexts) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"", true},
      {"a:I,b:L,c:F,d:D", true},
      {"dirs[name:S,parent:I,files[name:S,size:I,date:I,contents:B]]", true},
      {"a:I,b[a:I]", true},  // the same name at different levels
      {"a:I,A:I", false},
      {"d[x:I,X:S]", false},
      {"a:Z", false},
      {"a,", false},
  };
  // Names must be unique within one level, regardless of case and also inside brackets. The empty
  // text is a valid structure, but a trailing comma leaves a field without a name.
  for (const auto& c : cases) EXPECT_EQ(c4_HandlerSeq::IsValidStructure(c.text), c.valid) << c.text;
}

TEST(HandlerSeq, DetachFromParentDropsTheStructure) {
  Counted<c4_HandlerSeq> root(NewRoot("hd_a:I", 2));
  EXPECT_TRUE(root->IsRoot());
  root->DetachFromParent();
  EXPECT_EQ(root->Definition(), nullptr);
  EXPECT_EQ(root->Parent(), nullptr);
  EXPECT_EQ(root->Description(), nullptr);
  EXPECT_EQ(root->NumHandlers(), 1);  // free-standing handlers are not persistent
}

TEST(HandlerSeq, ExchangedRowsTradeSubviewsAsObjects) {
  const char* layout = "hx_s:S,hx_v[hx_x:I]";
  c4_StringProp s("hx_s");
  c4_IntProp x("hx_x");
  Counted<c4_HandlerSeq> dst(NewRoot(layout, 2));
  // Counted by hand, because the test gives this sequence up halfway through, while dst and the
  // subview it received live on.
  c4_HandlerSeq* src = NewRoot(layout, 1);
  src->IncRef();
  ASSERT_TRUE(src->HasLayoutOf(*dst));

  src->Set(0, s, Text("from src"));
  c4_HandlerSeq& moving = src->SubEntry(1, 0);
  moving.Resize(1);
  SetInt(moving, 0, x, 42);
  dst->Set(1, s, Text("from dst"));
  c4_HandlerSeq& staying = dst->SubEntry(1, 1);
  staying.Resize(3);

  src->ExchangeEntries(0, *dst, 1);
  // The subviews change owner as objects and are not rebuilt, so references taken before the
  // exchange still point at them. Parent and definition have to follow, or they would lead back to
  // the other sequence.
  EXPECT_EQ(&dst->SubEntry(1, 1), &moving);
  EXPECT_EQ(&src->SubEntry(1, 0), &staying);
  EXPECT_EQ(moving.Parent(), dst.get());
  EXPECT_EQ(staying.Parent(), src);
  EXPECT_EQ(moving.Definition(), &dst->Field(1));
  // Nine bytes are the eight characters and the terminating zero that is stored with a string.
  EXPECT_EQ(ValueOf(*dst, 1, s), std::string("from src", 9));
  EXPECT_EQ(ValueOf(*src, 0, s), std::string("from dst", 9));

  // The moved subview no longer depends on its old owner's structure, and
  // follows that of its new one.
  src->DecRef();
  c4_Field* grown = ParseStructure("hx_s:S,hx_v[hx_x:I,hx_y:D]");
  ASSERT_TRUE(dst->Restructure(*grown, false));
  EXPECT_EQ(moving.NumFields(), 2);
  EXPECT_EQ(IntAt(moving, 0, x), 42);

  // Rows of one sequence trade places too.
  dst->ExchangeEntries(1, *dst, 0);
  EXPECT_EQ(&dst->SubEntry(1, 0), &moving);
  EXPECT_EQ(ValueOf(*dst, 0, s), std::string("from src", 9));
}

TEST(HandlerSeq, LayoutsAgreeOnStorageColumnsAndStructure) {
  Counted<c4_HandlerSeq> a(NewRoot("hl_a:I,hl_v[hl_x:I]", 0));
  // Three rows against none: the row count plays no part in a layout.
  Counted<c4_HandlerSeq> same(NewRoot("hl_a:I,hl_v[hl_x:I]", 3));
  Counted<c4_HandlerSeq> inner(NewRoot("hl_a:I,hl_v[hl_y:I]", 0));
  Counted<c4_HandlerSeq> order(NewRoot("hl_v[hl_x:I],hl_a:I", 0));
  Counted<c4_HandlerSeq> loose(new c4_HandlerSeq(nullptr)), loose2(new c4_HandlerSeq(nullptr));
  for (c4_HandlerSeq* seq : {loose.get(), loose2.get()}) {
    seq->PropIndex(c4_IntProp("hl_a"));
    seq->PropIndex(c4_ViewProp("hl_v"));
  }
  EXPECT_TRUE(a->HasLayoutOf(*same));
  EXPECT_FALSE(a->HasLayoutOf(*inner));
  EXPECT_FALSE(a->HasLayoutOf(*order));
  EXPECT_FALSE(a->HasLayoutOf(*loose));  // same columns, but no structure
  EXPECT_TRUE(loose->HasLayoutOf(*loose2));
  Counted<c4_HandlerSeq> recursive(NewRoot("hl_a:I,hl_v[^]", 1));
  EXPECT_TRUE(recursive->HasLayoutOf(recursive->SubEntry(1, 0)));  // "^" is its parent's fields

  c4_Strategy strategy;
  c4_Persist persist(strategy, false, 1);
  c4_Field* f = ParseStructure("hl_a:I,hl_v[hl_x:I]");
  {
    Counted<c4_HandlerSeq> stored(new c4_HandlerSeq(&persist));
    EXPECT_TRUE(stored->Restructure(*f, false));
    EXPECT_FALSE(a->HasLayoutOf(*stored));  // another storage
  }
  // DefineRoot was not called on stored, and the test frees the field itself even though the
  // restructure succeeded.
  delete f;
}

// --- randomised run against a model

namespace {

struct ModelCol {
  std::string name;
  char type;
  // One entry per model row. For the 4-byte types the upper half is zero, so Check can compare
  // whole 64-bit numbers.
  std::vector<uint64_t> values;  // raw bit patterns
};

// Mirrors the sequence under test. cols is in handler order: the first fields.size() entries are
// the structure's columns, and those added by a property or dropped from the structure follow.
// fields keeps the spelling of the last accepted text.
struct Model {
  int rows = 0;
  std::vector<ModelCol> cols;
  std::vector<std::pair<std::string, char>> fields;

  int Find(const std::string& name) const {
    for (size_t i = 0; i < cols.size(); ++i)
      if (strcasecmp(cols[i].name.c_str(), name.c_str()) == 0) return (int)i;
    return -1;
  }
  // A new column goes to the end with a zero for each current row, just as the sequence adds one
  // for an unknown property. Call it before changing rows, or the column gets the wrong length.
  int Ensure(const std::string& name, char type) {
    int i = Find(name);
    if (i >= 0) return i;
    cols.push_back({name, type, std::vector<uint64_t>((size_t)rows, 0)});
    return (int)cols.size() - 1;
  }
};

typedef std::vector<std::pair<std::string, uint64_t>> RowValues;

int SizeOf(char type) { return type == 'I' || type == 'F' ? 4 : 8; }

class RandomRun {
public:
  explicit RandomRun(unsigned seed) : _rng(seed), _root(NewRoot("", 0)) {
    const char types[] = {'I', 'L', 'F', 'D', 'I', 'D'};
    for (int i = 0; i < 6; ++i) {
      std::string name = "rnd" + std::to_string(i);
      _types[name] = types[i];
      _props.emplace(name, c4_Property(types[i], name.c_str()));
    }
  }

  void Step(int step) {
    int op = Pick(0, 7);
    // Keeps the run small: above 80 rows the growing operations become a removal. From exactly 80
    // rows a resize can still add 6, so 86 is the most there can be.
    if (_model.rows > 80 && (op == 0 || op == 7)) op = 1;
    switch (op) {
      case 0: Insert(); break;
      case 1: Remove(); break;
      case 2:
      case 3: Set(); break;
      case 4: SetAt(); break;
      case 5: Move(); break;
      case 6: Restructure(); break;
      case 7: Resize(); break;
    }
    Check(step, op);
    ++_ran[op];
    _maxRows = std::max(_maxRows, _model.rows);
    _maxCols = std::max(_maxCols, (int)_model.cols.size());
  }

  // Guards against a run that exercised little.
  void ExpectCoverage() const {
    for (int op = 0; op < 8; ++op) EXPECT_GT(_ran[op], 50) << "op " << op;
    EXPECT_GT(_restructured, 20);
    EXPECT_GT(_refused, 2);
    EXPECT_GT(_maxRows, 40);
    EXPECT_EQ(_maxCols, 6);
  }

private:
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(_rng); }

  std::string Name() { return "rnd" + std::to_string(Pick(0, 5)); }

  uint64_t Value(char type) {
    switch (type) {
      case 'I': {
        // Mixes values that need few bits with ones that need 8, 16 or 32, so that stored columns
        // have to change their width; one draw in four is fully random.
        const t4_i32 samples[] = {0, 1, 2, 3, 15, 16, 127, 128, -1, -128, 32767, -40000};
        t4_i32 v = Pick(0, 3) == 0 ? (t4_i32)_rng() : samples[Pick(0, 11)];
        // The cast to uint32_t prevents sign extension: -1 is kept as 0xFFFFFFFF, which is what
        // four bytes read back into a zeroed 64-bit number give.
        return (uint32_t)v;
      }
      case 'F': {
        // Eighths up to 125 are exact in a float, so no rounding is involved.
        float f = (float)Pick(-1000, 1000) / 8.0f;
        uint32_t bits;
        memcpy(&bits, &f, 4);
        return bits;
      }
      case 'D': {
        double d = Pick(0, 4) == 0 ? 0.0 : std::uniform_real_distribution<double>(-1e9, 1e9)(_rng);
        uint64_t bits;
        memcpy(&bits, &d, 8);
        return bits;
      }
      default:
        return Pick(0, 2) == 0 ? (uint64_t)Pick(-3, 3) : ((uint64_t)_rng() << 32 | _rng());
    }
  }

  // Takes the first SizeOf(type) bytes of v, which hold the low half on a little-endian machine.
  c4_Bytes Raw(char type, uint64_t v) { return c4_Bytes(&v, SizeOf(type), true); }

  // A source row: either a row of the sequence itself or a free-standing
  // one-row sequence holding some properties.
  c4_Cursor Source(RowValues& values, Counted<c4_HandlerSeq>& free) {
    if (_model.rows > 0 && Pick(0, 1) == 0) {
      int r = Pick(0, _model.rows - 1);
      for (const ModelCol& c : _model.cols) values.emplace_back(c.name, c.values[(size_t)r]);
      return c4_Cursor(*_root, r);
    }
    free->Resize(1);
    // Draws up to three names and skips repeats, so the row may hold fewer properties, or none at
    // all.
    for (int k = Pick(0, 3); k > 0; --k) {
      std::string name = Name();
      bool seen = false;
      for (auto& v : values) seen = seen || v.first == name;
      if (seen) continue;
      uint64_t v = Value(_types[name]);
      values.emplace_back(name, v);
      free->Set(0, _props.at(name), Raw(_types[name], v));
    }
    return c4_Cursor(*free, 0);
  }

  // An exact comparison is enough, because model columns keep their lower-case names. Null means
  // that the source does not have the property.
  static const uint64_t* Lookup(const RowValues& values, const std::string& name) {
    for (auto& v : values)
      if (v.first == name) return &v.second;
    return nullptr;
  }

  void Insert() {
    Counted<c4_HandlerSeq> free(new c4_HandlerSeq(nullptr));
    RowValues values;
    c4_Cursor src = Source(values, free);
    int at = Pick(0, _model.rows), count = Pick(1, 4);
    _root->InsertAt(at, src, count);

    // Columns the source brings along are created at the old row count first; the loop below then
    // inserts count values into every column alike.
    for (auto& v : values) _model.Ensure(v.first, _types[v.first]);
    _model.rows += count;
    for (ModelCol& c : _model.cols) {
      const uint64_t* v = Lookup(values, c.name);
      c.values.insert(c.values.begin() + at, (size_t)count, v ? *v : 0);
    }
  }

  void Remove() {
    if (_model.rows == 0) return;
    int at = Pick(0, _model.rows - 1);
    int count = Pick(1, std::min(3, _model.rows - at));
    _root->RemoveAt(at, count);
    _model.rows -= count;
    for (ModelCol& c : _model.cols) c.values.erase(c.values.begin() + at, c.values.begin() + at + count);
  }

  void Set() {
    if (_model.rows == 0) return;
    int r = Pick(0, _model.rows - 1);
    std::string name = Name();
    uint64_t v = Value(_types[name]);
    _root->Set(r, _props.at(name), Raw(_types[name], v));
    _model.cols[(size_t)_model.Ensure(name, _types[name])].values[(size_t)r] = v;
  }

  void SetAt() {
    if (_model.rows == 0) return;
    Counted<c4_HandlerSeq> free(new c4_HandlerSeq(nullptr));
    RowValues values;
    c4_Cursor src = Source(values, free);
    int r = Pick(0, _model.rows - 1);
    _root->SetAt(r, src);
    for (auto& v : values) _model.Ensure(v.first, _types[v.first]);
    for (ModelCol& c : _model.cols) {
      const uint64_t* v = Lookup(values, c.name);
      // Assigning a row replaces all of it: columns the source lacks are set to zero and do not
      // keep their old value.
      c.values[(size_t)r] = v ? *v : 0;
    }
  }

  void Move() {
    if (_model.rows == 0) return;
    int from = Pick(0, _model.rows - 1), to = Pick(0, _model.rows);
    _root->Move(from, to);
    if (from == to) return;
    for (ModelCol& c : _model.cols) {
      uint64_t v = c.values[(size_t)from];
      c.values.erase(c.values.begin() + from);
      // to counts positions before the erase. Moving 2 to 5 inserts at 4, while moving 5 to 2
      // inserts at 2.
      c.values.insert(c.values.begin() + (to > from ? to - 1 : to), v);
    }
  }

  void Restructure() {
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) names.push_back("rnd" + std::to_string(i));
    std::shuffle(names.begin(), names.end(), _rng);
    // At most five of the six names are used, so at least one is left out and existing columns
    // regularly drop out of the structure.
    names.resize((size_t)Pick(0, 5));

    std::vector<std::pair<std::string, char>> fields;
    bool refuse = false;
    for (const std::string& n : names) {
      char type = _types[n];
      std::string spelling = n;
      if (Pick(0, 3) == 0) spelling[0] = 'R';  // same column, other spelling
      // Just a column that already exists can make the restructure fail; a new one would accept
      // the changed letter.
      if (_model.Find(n) >= 0 && Pick(0, 9) == 0) {
        type = type == 'I' ? 'L' : 'I';  // a changed letter for an existing column
        refuse = true;
      }
      fields.emplace_back(spelling, type);
    }
    std::string text;
    for (auto& f : fields) text += (text.empty() ? "" : ",") + f.first + ":" + f.second;

    c4_Field* field = ParseStructure(text);
    bool ok = _root->Restructure(*field, false);
    EXPECT_EQ(ok, !refuse) << text;
    if (!ok) {
      delete field;
      ++_refused;
      return;
    }
    ++_restructured;

    // Settles position i from left to right, so an existing column is found at i or later. With
    // columns 0, 1 and fields 2, 1 the new 2 goes in front, giving 2, 0, 1; then 1 moves to index
    // 1, giving 2, 1, 0. Unnamed columns drift to the end in their old order.
    for (size_t i = 0; i < fields.size(); ++i) {
      int j = _model.Find(fields[i].first);
      if (j < 0) {
        _model.cols.insert(_model.cols.begin() + (long)i,
                           {fields[i].first, fields[i].second, std::vector<uint64_t>((size_t)_model.rows, 0)});
        // Needed for the lookups by name too: _types and _props are keyed by the lower-case form.
        _model.cols[i].name[0] = 'r';  // registered under the first spelling
      } else if ((size_t)j != i) {
        ModelCol c = _model.cols[(size_t)j];
        _model.cols.erase(_model.cols.begin() + j);
        _model.cols.insert(_model.cols.begin() + (long)i, c);
      }
    }
    _model.fields = fields;
  }

  void Resize() {
    // Shrinks by up to 4 rows or grows by up to 6. New rows must read as zero, even where earlier
    // rows were cut off.
    int n = Pick(std::max(0, _model.rows - 4), _model.rows + 6);
    _root->Resize(n);
    for (ModelCol& c : _model.cols) c.values.resize((size_t)n, 0);
    _model.rows = n;
  }

  void Check(int step, int op) {
    SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
    ASSERT_EQ(_root->NumRows(), _model.rows);
    ASSERT_EQ(_root->NumHandlers(), (int)_model.cols.size());
    for (int n = 0; n < _root->NumHandlers(); ++n) {
      c4_Handler& h = _root->NthHandler(n);
      const ModelCol& c = _model.cols[(size_t)n];
      ASSERT_EQ(strcasecmp(h.Property().Name(), c.name.c_str()), 0) << n;
      ASSERT_EQ(h.Property().Type(), c.type) << c.name;
      // Each column's own row count is compared as well, since a column out of step with the
      // sequence could still give the right values for the rows read.
      ASSERT_EQ(dynamic_cast<c4_FormatX&>(h).Column().RowCount(), _model.rows) << c.name;
      for (int r = 0; r < _model.rows; ++r) {
        c4_Bytes data;
        h.GetBytes(r, data);
        ASSERT_EQ(data.Size(), SizeOf(c.type)) << c.name << " row " << r;
        // Cleared first, because a 4-byte value fills just part of it.
        uint64_t v = 0;
        memcpy(&v, data.Contents(), (size_t)data.Size());
        ASSERT_EQ(v, c.values[(size_t)r]) << c.name << " row " << r;
      }
    }
    ASSERT_EQ(_root->NumFields(), (int)_model.fields.size());
    std::string text;
    for (auto& f : _model.fields) text += (text.empty() ? "" : ",") + f.first + ":" + f.second;
    ASSERT_EQ(Description(*_root), text);
  }

  // The seed determines the whole run, so a failure can be repeated from the seed and step shown
  // in the trace.
  std::mt19937 _rng;
  Counted<c4_HandlerSeq> _root;
  std::map<std::string, char> _types;
  std::map<std::string, c4_Property> _props;
  Model _model;
  int _ran[8] = {};
  int _restructured = 0, _refused = 0, _maxRows = 0, _maxCols = 0;
};

}  // namespace

TEST(HandlerSeqRandom, AgreesWithAModelAfterEveryStep) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomRun run(seed);
    for (int step = 0; step < 1500; ++step) {
      run.Step(step);
      // A failed ASSERT leaves Check but not Step or this loop. Without this test a single
      // mismatch would be reported again at the steps that follow.
      if (::testing::Test::HasFatalFailure()) return;
    }
    run.ExpectCoverage();
  }
}
