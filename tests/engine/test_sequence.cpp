// Sequences: the property cache, generic row operations, reference counts and
// change notification.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "model/sequence.h"
#include "vellum/view.h"
#include "seq_fixtures.h"

namespace {

// A derived sequence that logs the notifications it receives.
class Recorder : public c4_DerivedSeq {
public:
  Recorder(c4_Sequence& base, const std::string& name, std::vector<std::string>& log)
      : c4_DerivedSeq(base), _name(name), _log(log) {}
  c4_Notifier* PreChange(c4_Notifier& nf) override {
    _log.push_back("pre " + _name + " " + std::to_string(nf._type));
    return c4_DerivedSeq::PreChange(nf);
  }
  void PostChange(c4_Notifier&) override { _log.push_back("post " + _name); }

private:
  std::string _name;
  std::vector<std::string>& _log;
};

std::string Join(const std::vector<std::string>& items) {
  std::string s;
  for (const std::string& item : items) s += (s.empty() ? "" : ",") + item;
  return s;
}

// The text column of a MemSeq, row by row.
std::string Column(c4_Sequence& seq, const c4_Property& prop) {
  std::string s;
  for (int i = 0; i < seq.NumRows(); ++i) {
    std::string v = ValueOf(seq, i, prop);
    s += (i ? " " : "") + std::string(v.c_str());
  }
  return s;
}

void Fill(c4_Sequence& seq, const c4_Property& prop, const std::vector<const char*>& values) {
  seq.Resize((int)values.size());
  for (size_t i = 0; i < values.size(); ++i) seq.Set((int)i, prop, Text(values[i]));
}

}  // namespace

TEST(SequenceCache, GrowsInStepsOfEightAndIgnoresMisses) {
  Counted<MemSeq> seq(new MemSeq);
  c4_IntProp p("cache_p");
  EXPECT_EQ(seq->PropIndex(p), 0);
  EXPECT_EQ(seq->CacheLimit(), 0);  // the addition itself is not cached
  EXPECT_EQ(seq->PropIndex(p.GetId()), 0);
  EXPECT_EQ(seq->CacheLimit(), (p.GetId() + 8) & ~7);

  c4_IntProp absent("cache_absent_name");
  int limit = seq->CacheLimit();
  for (int i = 0; i < 2; ++i) EXPECT_EQ(seq->PropIndex(absent.GetId()), -1);
  EXPECT_EQ(seq->CacheLimit(), limit);

  // Cleared cache: entries come back from the scan.
  seq->ClearCache();
  EXPECT_EQ(seq->CacheLimit(), 0);
  EXPECT_EQ(seq->PropIndex(p.GetId()), 0);
}

TEST(SequenceCache, TypeLettersShareTheColumnOfTheirName) {
  Counted<MemSeq> seq(new MemSeq);
  seq->Resize(1);
  c4_StringProp s("shared_col");
  c4_IntProp i("SHARED_COL");
  int col = seq->PropIndex(s);
  EXPECT_EQ(seq->PropIndex(i), col);
  EXPECT_EQ(seq->NumHandlers(), 1);
}

TEST(SequenceRows, AddedPropertyHoldsClearedValuesForExistingRows) {
  Counted<MemSeq> seq(new MemSeq);
  c4_StringProp name("rows_name");
  Fill(*seq, name, {"x", "y", "z"});
  c4_IntProp n("rows_n");
  seq->PropIndex(n);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(ValueOf(*seq, r, n), std::string(4, '\0'));
}

TEST(SequenceRows, SetAtClearsMissingAndAddsExtraProperties) {
  Counted<MemSeq> target(new MemSeq), source(new MemSeq);
  c4_StringProp a("setat_a"), b("setat_b"), c("setat_c");
  Fill(*target, a, {"a0", "a1"});
  for (int r = 0; r < 2; ++r) target->Set(r, b, Text("b"));
  Fill(*source, a, {"new"});
  source->Set(0, c, Text("extra"));

  target->SetAt(1, c4_Cursor(*source, 0));
  EXPECT_EQ(Column(*target, a), "a0 new");
  EXPECT_EQ(ValueOf(*target, 1, b), std::string(1, '\0'));  // reset
  EXPECT_EQ(Column(*target, c), " extra");                  // added, row 0 cleared
  EXPECT_EQ(Column(*target, b), "b ");
}

TEST(SequenceRows, InsertAtCopiesOneRowCountTimes) {
  Counted<MemSeq> target(new MemSeq), source(new MemSeq);
  c4_StringProp a("ins_a"), b("ins_b");
  Fill(*target, a, {"t0", "t1"});
  Fill(*source, b, {"s"});
  target->InsertAt(1, c4_Cursor(*source, 0), 3);
  EXPECT_EQ(target->NumRows(), 5);
  EXPECT_EQ(Column(*target, a), "t0    t1");
  EXPECT_EQ(Column(*target, b), " s s s ");
  // The column added during the insertion has exactly one value per row.
  auto& added = static_cast<MemHandler&>(target->NthHandler(target->PropIndex(b.GetId())));
  EXPECT_EQ(added.Count(), 5);
}

// Positions outside the rows change nothing; a removal running past the end
// stops there.
TEST(SequenceRows, InsertAndRemoveOutsideTheRowsChangeNothing) {
  const struct {
    bool insert;
    int index, count;
    const char* result;
  } cases[] = {
      {true, 4, 2, "t0 t1 t2"}, {true, -1, 2, "t0 t1 t2"}, {true, 3, 1, "t0 t1 t2 "},
      {false, 3, 1, "t0 t1 t2"}, {false, -1, 2, "t0 t1 t2"}, {false, 1, 5, "t0"},
  };
  for (const auto& c : cases) {
    Counted<MemSeq> seq(new MemSeq), source(new MemSeq);
    c4_StringProp a("out_a");
    Fill(*seq, a, {"t0", "t1", "t2"});
    Fill(*source, a, {""});
    if (c.insert)
      seq->InsertAt(c.index, c4_Cursor(*source, 0), c.count);
    else
      seq->RemoveAt(c.index, c.count);
    EXPECT_EQ(Column(*seq, a), c.result) << c.insert << " " << c.index << " " << c.count;
  }
}

TEST(SequenceRows, InsertingRowsOfTheSameSequenceCopiesThemFirst) {
  // Short values live inside the rows that the insertion shifts.
  Counted<MemSeq> seq(new MemSeq);
  c4_StringProp s("self_ins");
  Fill(*seq, s, {"r0", "r1", "r2"});
  seq->InsertAt(0, c4_Cursor(*seq, 1), 2);
  EXPECT_EQ(Column(*seq, s), "r1 r1 r0 r1 r2");
  seq->SetAt(4, c4_Cursor(*seq, 2));
  EXPECT_EQ(Column(*seq, s), "r1 r1 r0 r1 r0");
}

TEST(SequenceRows, MoveLandsInFrontOfTheTargetRow) {
  const struct {
    int from, to;
    const char* result;
  } cases[] = {
      {2, 5, "A B D E C F"}, {4, 1, "A E B C D F"}, {3, 3, "A B C D E F"},
      {3, 4, "A B C D E F"}, {0, 6, "B C D E F A"}, {5, 0, "F A B C D E"},
  };
  for (const auto& c : cases) {
    Counted<MemSeq> seq(new MemSeq);
    c4_StringProp s("move_s");
    Fill(*seq, s, {"A", "B", "C", "D", "E", "F"});
    seq->Move(c.from, c.to);
    EXPECT_EQ(Column(*seq, s), c.result) << c.from << " -> " << c.to;
  }
}

TEST(SequenceRows, ResizeAddsClearedRowsAndRemovesAtTheEnd) {
  Counted<MemSeq> seq(new MemSeq);
  c4_StringProp s("resize_s");
  Fill(*seq, s, {"a", "b", "c"});
  seq->Resize(5);
  EXPECT_EQ(Column(*seq, s), "a b c  ");
  seq->Resize(1);
  EXPECT_EQ(Column(*seq, s), "a");
}

TEST(SequenceRows, CompareWithinOneScratchBuffer) {
  // Values longer than the inline size out of one scratch buffer: sorting
  // compares rows of the same sequence this way.
  Counted<MemSeq> seq(new MemSeq(true));
  c4_StringProp s("cmp_s");
  Fill(*seq, s, {"a long text that sorts first", "a long text that sorts later", "A LONG TEXT THAT SORTS FIRST"});
  EXPECT_LT(seq->Compare(0, c4_Cursor(*seq, 1)), 0);
  EXPECT_GT(seq->Compare(1, c4_Cursor(*seq, 0)), 0);
  EXPECT_EQ(seq->Compare(0, c4_Cursor(*seq, 2)), 0);  // texts ignore letter case
}

TEST(SequenceRows, CompareUsesThisSequencesColumnsOnly) {
  Counted<MemSeq> a(new MemSeq), b(new MemSeq);
  c4_IntProp x("cmpcol_x");
  c4_StringProp y("cmpcol_y");
  a->Resize(1);
  b->Resize(1);
  c4_IntRef(c4_RowRef(c4_Cursor(*a, 0)), x) = 0;
  b->Set(0, y, Text("only in b"));
  EXPECT_EQ(a->Compare(0, c4_Cursor(*b, 0)), 0);  // b lacks x: compared with 0
  c4_IntRef(c4_RowRef(c4_Cursor(*a, 0)), x) = -1;
  EXPECT_LT(a->Compare(0, c4_Cursor(*b, 0)), 0);
}

// --- subview columns and columns of another kind under the same name

namespace {

// Two storing sequences: "mine" holds name as a subview column, "theirs" as
// a byte column whose bytes are the address of a real sequence with rows,
// so that taking them for a subview would show.
class Kinds : public ::testing::Test {
protected:
  Kinds() : mine(new c4_HandlerSeq(nullptr)), theirs(new c4_HandlerSeq(nullptr)), decoy(new c4_HandlerSeq(nullptr)) {
    decoy->Resize(2);
    decoy->Set(1, x, Int(5));
    mine->Resize(1);
    mine->PropIndex(sub);
    theirs->Resize(1);
    theirs->Set(0, raw, Address(decoy.get()));
  }
  static c4_Bytes Address(c4_Sequence* seq) { return c4_Bytes(&seq, sizeof seq, true); }
  static c4_Bytes Int(t4_i32 v) { return c4_Bytes(&v, sizeof v, true); }
  c4_HandlerSeq& Sub(c4_HandlerSeq& seq, int row) { return seq.SubEntry(seq.PropIndex(sub.GetId()), row); }
  // mine's row 0 gets a subview equal to the decoy.
  void FillMine() { mine->Set(0, sub, Address(decoy.get())); }

  c4_ViewProp sub{"kinds_col"};
  c4_BytesProp raw{"kinds_col"};
  c4_IntProp x{"kinds_x"};
  Counted<c4_HandlerSeq> mine, theirs, decoy;
};

}  // namespace

TEST_F(Kinds, BytesNeverReachASubviewColumn) {
  FillMine();
  mine->Set(0, raw, Address(decoy.get()));
  EXPECT_EQ(Sub(*mine, 0).NumRows(), 0);  // the cleared value: an empty subview

  FillMine();
  mine->SetAt(0, c4_Cursor(*theirs, 0));
  EXPECT_EQ(Sub(*mine, 0).NumRows(), 0);

  mine->InsertAt(0, c4_Cursor(*theirs, 0), 2);
  ASSERT_EQ(mine->NumRows(), 3);
  for (int r = 0; r < 2; ++r) EXPECT_EQ(Sub(*mine, r).NumRows(), 0) << r;
}

TEST_F(Kinds, SubviewsNeverReachAByteColumn) {
  FillMine();
  ASSERT_EQ(Sub(*mine, 0).NumRows(), 2);
  theirs->SetAt(0, c4_Cursor(*mine, 0));
  EXPECT_EQ(ValueOf(*theirs, 0, raw), "");
  theirs->InsertAt(1, c4_Cursor(*mine, 0));
  EXPECT_EQ(ValueOf(*theirs, 1, raw), "");
  theirs->Set(0, sub, Address(decoy.get()));
  EXPECT_EQ(ValueOf(*theirs, 0, raw), "");
}

TEST_F(Kinds, ComparisonsTakeTheOtherKindAsTheClearedValue) {
  // theirs' bytes name a sequence equal to mine's subview; they compare as
  // an empty subview all the same, and mine's subview has rows.
  FillMine();
  EXPECT_GT(mine->Compare(0, c4_Cursor(*theirs, 0)), 0);
  EXPECT_EQ(theirs->Compare(0, c4_Cursor(*mine, 0)), 1);  // 8 bytes against none
  c4_View view(theirs.get());
  EXPECT_EQ(view.Find(c4_RowRef(c4_Cursor(*mine, 0))), -1);

  // And the other way round, with the bytes of mine's own subview address.
  c4_Bytes own = Address(&Sub(*mine, 0));
  theirs->Set(0, raw, own);
  EXPECT_GT(theirs->Compare(0, c4_Cursor(*mine, 0)), 0);
  mine->Set(0, sub, Address(nullptr));
  EXPECT_EQ(mine->Compare(0, c4_Cursor(*theirs, 0)), 0);  // empty against cleared
}

TEST(SequenceBuffer, TempBufferHoldsACopy) {
  Counted<MemSeq> seq(new MemSeq);
  std::string text = "some text";
  const char* copy = seq->UseTempBuffer(text.c_str());
  text[0] = 'X';
  EXPECT_STREQ(copy, "some text");
  EXPECT_EQ((const void*)copy, (const void*)seq->Buffer().Contents());
}

TEST(SequenceRefs, DerivedSequencesKeepTheirBaseAlive) {
  MemSeq* base = new MemSeq;
  base->IncRef();
  std::vector<std::string> log;
  Recorder* d = new Recorder(*base, "d", log);
  d->IncRef();
  EXPECT_EQ(base->NumRefs(), 2);
  base->DecRef();  // the derived sequence still holds it
  EXPECT_EQ(base->NumRefs(), 1);
  EXPECT_EQ(d->NumRows(), 0);
  d->DecRef();  // destroys both
}

TEST(SequenceRefs, DerivedSequencesShowAndExtendTheBaseColumns) {
  Counted<MemSeq> base(new MemSeq), other(new MemSeq);
  base->Resize(3);
  std::vector<std::string> log;
  Counted<Recorder> d(new Recorder(*base, "d", log));
  c4_StringProp s("derived_s");

  // A column added through the derived sequence lands in the base, with a
  // value for every row of the base.
  EXPECT_EQ(d->PropIndex(s), 0);
  EXPECT_EQ(base->NumHandlers(), 1);
  EXPECT_EQ(static_cast<MemHandler&>(base->NthHandler(0)).Count(), 3);
  EXPECT_EQ(d->NumRows(), 3);
  EXPECT_EQ(d->HandlerContext(0), base.get());

  EXPECT_EQ(d->RemapIndex(2, d.get()), 2);
  EXPECT_EQ(d->RemapIndex(2, base.get()), 2);
  EXPECT_EQ(d->RemapIndex(2, other.get()), -1);
}

class Notification : public ::testing::Test {
protected:
  Notification() : base(new MemSeq) {}
  ~Notification() override {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->DecRef();
  }
  Recorder* Add(c4_Sequence& on, const std::string& name) {
    Recorder* r = new Recorder(on, name, log);
    r->IncRef();
    chain.push_back(r);
    return r;
  }
  Counted<MemSeq> base;
  std::vector<std::string> log;
  std::vector<Recorder*> chain;
  c4_StringProp s{"notify_s"};
};

TEST_F(Notification, DepthFirstBeforeAndEachBringsItselfUpToDateFirst) {
  Recorder* d1 = Add(*base, "D1");
  Add(*d1, "E");
  Add(*base, "D2");
  base->Resize(2);
  log.clear();

  base->Set(0, s, Text("x"));
  EXPECT_EQ(Join(log), "pre D1 5,pre E 5,pre D2 5,post D1,post E,post D2");

  const struct {
    const char* what;
    int kind;
  } kinds[] = {{"setat", 1}, {"insert", 2}, {"remove", 3}, {"move", 4}};
  for (const auto& k : kinds) {
    log.clear();
    switch (k.kind) {
      case 1: base->SetAt(1, c4_Cursor(*base, 0)); break;
      case 2: base->InsertAt(0, c4_Cursor(*base, 0), 1); break;
      case 3: base->RemoveAt(0, 1); break;
      case 4: base->Move(0, 2); break;
    }
    std::string n = std::to_string(k.kind);
    EXPECT_EQ(Join(log), "pre D1 " + n + ",pre E " + n + ",pre D2 " + n + ",post D1,post E,post D2") << k.what;
  }
}

TEST_F(Notification, DetachingMovesTheLastDependentForward) {
  Recorder* d1 = Add(*base, "D1");
  Add(*base, "D2");
  Add(*base, "D3");
  chain.erase(chain.begin());
  d1->DecRef();
  base->PropIndex(s);
  log.clear();
  base->Resize(1);
  EXPECT_EQ(Join(log), "pre D3 2,pre D2 2,post D3,post D2");
}

TEST_F(Notification, NothingWithoutDependentsAndNoneForColumnlessResize) {
  base->Resize(5);  // no columns yet: only the row count
  Add(*base, "D");
  base->Resize(7);
  EXPECT_EQ(base->NumRows(), 7);
  EXPECT_TRUE(log.empty());
  base->PropIndex(s);  // adding a column is not a change of rows
  EXPECT_TRUE(log.empty());
  base->Resize(8);
  EXPECT_EQ(Join(log), "pre D 2,post D");
}

TEST_F(Notification, PostChangeRunsWhenTheChangeThrows) {
  Add(*base, "D");
  base->Resize(1);
  base->PropIndex(s);
  auto& h = static_cast<MemHandler&>(base->NthHandler(0));
  log.clear();
  h.failSet = true;
  EXPECT_THROW(base->Set(0, s, Text("x")), std::runtime_error);
  EXPECT_EQ(Join(log), "pre D 5,post D");
}

TEST(Dependencies, RemoveReportsWhetherEntriesRemain) {
  c4_Dependencies deps;
  Counted<MemSeq> a(new MemSeq), b(new MemSeq);
  deps.Add(a.get());
  EXPECT_TRUE(deps.Remove(b.get()));  // not listed
  EXPECT_FALSE(deps.Remove(a.get()));
  EXPECT_EQ(deps.Count(), 0);
}
