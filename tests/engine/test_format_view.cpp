// The subview format: pointer-sized values, copies shaped by the structure,
// moves and removals, lazy set-up from hand-built columns (two levels, and
// damaged), and a randomised run of S, B and V columns against a model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "format_fixtures.h"
#include "persist/format_bytes.h"
#include "persist/format_view.h"
#include "persist/stream_strategy.h"

namespace {

c4_FormatV& Fmt(c4_HandlerSeq& seq, int col) { return dynamic_cast<c4_FormatV&>(seq.NthHandler(col)); }

c4_Bytes Ptr(c4_Sequence* seq) { return c4_Bytes(&seq, sizeof seq, true); }

c4_Bytes Int(t4_i32 v) { return c4_Bytes(&v, sizeof v, true); }

t4_i32 IntOf(c4_Sequence& seq, int row, const c4_Property& prop) {
  c4_Bytes data;
  if (!seq.Get(row, prop.GetId(), data) || data.Size() < 4) return -999;
  t4_i32 v;
  memcpy(&v, data.Contents(), 4);
  return v;
}

std::string TextOf(c4_Sequence& seq, int row, const c4_Property& prop) {
  std::string v = ValueOf(seq, row, prop);
  if (!v.empty() && v.back() == '\0') v.pop_back();
  return v;
}

class ViewFile : public BytesFile {};

}  // namespace

TEST(FormatV, ValuesArePointerSized) {
  Counted<c4_HandlerSeq> root(NewRoot("fv_p[fv_px:I]", 2));
  c4_FormatV& h = Fmt(*root, 0);
  EXPECT_FALSE(h.HasSubview(0));
  t4_i64 n = 0;
  const void* p = h.Get(1, n);
  ASSERT_EQ(n, (t4_i64)sizeof(c4_Sequence*));
  c4_Sequence* sub = nullptr;
  memcpy(&sub, p, sizeof sub);
  EXPECT_EQ(sub, &root->SubEntry(0, 1));
  EXPECT_TRUE(h.HasSubview(1));
  EXPECT_EQ(static_cast<c4_HandlerSeq*>(sub)->Parent(), root.get());

  sub->Resize(3);
  EXPECT_EQ(h.ItemSize(1), 3);  // the size of a subview value is its row count
  EXPECT_EQ(f4_SequenceOf(Ptr(sub)), sub);
  EXPECT_EQ(f4_SequenceOf(c4_Bytes(&sub, sizeof sub / 2)), nullptr);  // a value of another size is none
}

TEST(FormatV, SetCopiesWhatTheStructureHas) {
  Counted<c4_HandlerSeq> root(NewRoot("fv_c[fv_cx:I,fv_ct:S,fv_cv[fv_cz:I]]", 1));
  c4_ViewProp v("fv_c");
  c4_IntProp x("fv_cx"), extra("fv_cextra");
  c4_StringProp t("fv_ct"), clash("fv_cv");

  // The source has a column the structure lacks, and a text column under
  // the name of a subview column, holding exactly a pointer's worth of bytes.
  Counted<c4_HandlerSeq> src(NewRoot("fv_cx:I,fv_ct:S,fv_cextra:I,fv_cv:S", 2));
  for (int r = 0; r < 2; ++r) {
    src->Set(r, x, Int(10 + r));
    src->Set(r, t, Text(r == 0 ? "zero" : "one"));
    src->Set(r, extra, Int(99));
    src->Set(r, clash, Text("1234567"));
  }

  root->Set(0, v, Ptr(src.get()));
  c4_HandlerSeq& sub = root->SubEntry(0, 0);
  EXPECT_NE(&sub, src.get());  // a copy, not the source itself
  EXPECT_EQ(src->NumRefs(), 1);
  ASSERT_EQ(sub.NumRows(), 2);
  EXPECT_EQ(sub.NumHandlers(), 3);
  EXPECT_EQ(sub.PropIndex(extra.GetId()), -1);
  EXPECT_EQ(IntOf(sub, 1, x), 11);
  EXPECT_EQ(TextOf(sub, 0, t), "zero");
  for (int r = 0; r < 2; ++r) EXPECT_EQ(sub.SubEntry(2, r).NumRows(), 0);

  // Setting the current subview again changes nothing; null empties the row.
  root->Set(0, v, Ptr(&sub));
  EXPECT_EQ(&root->SubEntry(0, 0), &sub);
  root->Set(0, v, Ptr(nullptr));
  EXPECT_EQ(root->SubEntry(0, 0).NumRows(), 0);
}

// Copying reads the subviews of a stored column without creating empty
// ones for the rows that have none: a view may hold millions of such rows.
TEST(FormatV, CopyingLeavesRowsWithoutSubviewsAlone) {
  Counted<c4_HandlerSeq> root(NewRoot("fv_e[fv_ev[fv_ex:I]]", 1));
  c4_ViewProp e("fv_e");
  c4_IntProp x("fv_ex");
  Counted<c4_HandlerSeq> src(NewRoot("fv_ev[fv_ex:I]", 5));
  c4_HandlerSeq& only = src->SubEntry(0, 3);  // row 3 alone has a subview
  only.Resize(2);
  only.Set(1, x, Int(7));
  c4_FormatV& h = Fmt(*src, 0);
  root->Set(0, e, Ptr(src.get()));
  for (int r = 0; r < 5; ++r) EXPECT_EQ(h.HasSubview(r), r == 3) << r;

  c4_HandlerSeq& copy = root->SubEntry(0, 0);
  ASSERT_EQ(copy.NumRows(), 5);
  c4_HandlerSeq& sub = copy.SubEntry(0, 3);
  ASSERT_EQ(sub.NumRows(), 2);
  EXPECT_EQ(IntOf(sub, 1, x), 7);
  EXPECT_EQ(copy.SubEntry(0, 1).NumRows(), 0);
}

TEST(FormatV, WithoutAStructureACopyTakesEveryColumn) {
  // A free-standing owner: its subviews have no fields to shape a copy.
  Counted<c4_HandlerSeq> owner(new c4_HandlerSeq(nullptr));
  c4_ViewProp v("fv_fs"), w("fv_fsw");
  c4_IntProp x("fv_fsx");
  c4_StringProp t("fv_fst");
  owner->Resize(2);
  owner->PropIndex(v);
  ASSERT_FALSE(Fmt(*owner, 0).HasSubview(1));

  Counted<c4_HandlerSeq> src(new c4_HandlerSeq(nullptr));
  src->Resize(2);
  for (int r = 0; r < 2; ++r) {
    src->Set(r, x, Int(10 + r));
    src->Set(r, t, Text(r ? "one" : "zero"));
  }
  int wcol = src->PropIndex(w);
  src->SubEntry(wcol, 1).Resize(3);
  src->SubEntry(wcol, 1).Set(2, x, Int(7));

  owner->Set(0, v, Ptr(src.get()));
  c4_HandlerSeq& sub = owner->SubEntry(0, 0);
  EXPECT_NE(&sub, src.get());
  ASSERT_EQ(sub.NumHandlers(), 3);
  EXPECT_EQ(sub.ColumnType(sub.PropIndex(t.GetId())), 'S');
  EXPECT_EQ(IntOf(sub, 1, x), 11);
  EXPECT_EQ(TextOf(sub, 0, t), "zero");
  c4_HandlerSeq& nested = sub.SubEntry(sub.PropIndex(w.GetId()), 1);
  EXPECT_NE(&nested, &src->SubEntry(wcol, 1));
  ASSERT_EQ(nested.NumRows(), 3);
  EXPECT_EQ(IntOf(nested, 2, x), 7);

  // The owner itself as the source: reading it materialises the very row
  // being replaced, which must be let go of (a sanitised build sees a leak).
  owner->Set(1, v, Ptr(owner.get()));
  c4_HandlerSeq& self = owner->SubEntry(0, 1);
  ASSERT_EQ(self.NumRows(), 2);
  EXPECT_EQ(self.SubEntry(0, 0).NumRows(), 2);  // row 0's subview, copied
  EXPECT_EQ(IntOf(self.SubEntry(0, 0), 1, x), 11);
  EXPECT_EQ(self.SubEntry(0, 1).NumRows(), 0);  // row 1 was empty when read
}

TEST(FormatV, InsertedRowsHaveEmptySubviews) {
  Counted<c4_HandlerSeq> root(NewRoot("fv_i[fv_ix:I]", 1));
  c4_HandlerSeq& first = root->SubEntry(0, 0);
  first.Resize(4);
  c4_FormatV& h = Fmt(*root, 0);
  h.Insert(0, Ptr(&first), 2);
  root->SetNumRows(3);
  EXPECT_FALSE(h.HasSubview(0));
  EXPECT_EQ(h.ItemSize(1), 0);
  EXPECT_EQ(&root->SubEntry(0, 2), &first);
}

TEST(FormatV, MovingARowTakesItsSubviewAlong) {
  // The removal half of a move forgets the row's subview: the move must
  // carry the subview itself, or its contents are lost.
  Counted<c4_HandlerSeq> root(NewRoot("fv_m[fv_mx:I]", 4));
  c4_IntProp x("fv_mx");
  std::vector<c4_HandlerSeq*> subs;
  for (int r = 0; r < 4; ++r) {
    c4_HandlerSeq& sub = root->SubEntry(0, r);
    sub.Resize(r + 1);
    sub.Set(r, x, Int(100 + r));
    subs.push_back(&sub);
  }

  root->Move(0, 3);  // lands at row 2
  const int order[] = {1, 2, 0, 3};
  for (int r = 0; r < 4; ++r) {
    c4_HandlerSeq& sub = root->SubEntry(0, r);
    EXPECT_EQ(&sub, subs[order[r]]) << r;
    EXPECT_EQ(sub.Parent(), root.get());
    ASSERT_EQ(sub.NumRows(), order[r] + 1) << r;
    EXPECT_EQ(IntOf(sub, order[r], x), 100 + order[r]);
  }
}

TEST(FormatV, RemovedSubviewsHeldElsewhereAreDetached) {
  Counted<c4_HandlerSeq> root(NewRoot("fv_rm[fv_rmx:I]", 3));
  c4_HandlerSeq& sub = root->SubEntry(0, 1);
  sub.Resize(2);
  Counted<c4_HandlerSeq> held(&sub);
  root->RemoveAt(1);
  EXPECT_EQ(held->Parent(), nullptr);
  EXPECT_EQ(held->Definition(), nullptr);
  EXPECT_EQ(held->NumRows(), 2);
  EXPECT_EQ(root->NumRows(), 2);
  EXPECT_FALSE(Fmt(*root, 0).HasSubview(1));
}

TEST(FormatV, UnmappedForgetsOnlyEmptyUnheldSubviews) {
  Counted<c4_HandlerSeq> root(NewRoot("fv_u[fv_ux:I]", 3));
  root->SubEntry(0, 0);               // empty, held by the handler alone
  root->SubEntry(0, 1).Resize(1);     // has rows
  Counted<c4_HandlerSeq> held(&root->SubEntry(0, 2));  // empty, held elsewhere
  c4_FormatV& h = Fmt(*root, 0);
  h.Unmapped();
  EXPECT_FALSE(h.HasSubview(0));
  EXPECT_TRUE(h.HasSubview(1));
  EXPECT_TRUE(h.HasSubview(2));
}

TEST(FormatV, CompareViewsRowByRowThenByLength) {
  auto make = [](std::vector<t4_i32> values) {
    c4_HandlerSeq* seq = NewRoot("fv_cmpx:I", (int)values.size());
    seq->IncRef();
    c4_IntProp x("fv_cmpx");
    for (size_t i = 0; i < values.size(); ++i) seq->Set((int)i, x, Int(values[i]));
    return seq;
  };
  c4_HandlerSeq* one = make({1});
  c4_HandlerSeq* two = make({2});
  c4_HandlerSeq* oneTwo = make({1, 2});
  c4_HandlerSeq* empty = make({});
  const struct {
    c4_Sequence* a;
    c4_Sequence* b;
    int result;
  } cases[] = {
      {nullptr, nullptr, 0}, {nullptr, empty, 0}, {one, one, 0},   {one, two, -1},
      {two, one, +1},        {oneTwo, one, +1},   {empty, one, -1}, {nullptr, one, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c4_FormatV::DoCompare(Ptr(c.a), Ptr(c.b)), c.result);
  EXPECT_EQ(f4_CompareFormat('V', Ptr(one), Ptr(two)), -1);
  for (c4_HandlerSeq* s : {one, two, oneTwo, empty}) s->DecRef();
}

TEST_F(ViewFile, TwoLevelsSetUpLazily) {
  // dirs[name:S, files[fname:S, size:I]]: two directories, the first with
  // one file, the second with none.
  Place(1000, std::string("a\0bb\0", 5));
  Place(1010, Bytes{2, 3});
  Place(1100, std::string("f1\0", 3));
  Place(1110, Bytes{3});
  Place(1120, Bytes{100});
  Serial files;
  files.Value(0).Value(1).Location(3, 1100).Location(1, 1110).Location(0, 0).Location(1, 1120);
  files.Value(0).Value(0);
  Place(1200, files.bytes);
  Serial dirs;
  dirs.Value(0).Value(2).Location(5, 1000).Location(2, 1010).Location(0, 0);
  dirs.Location((t4_i32)files.bytes.size(), 1200);
  Place(1300, dirs.bytes);

  Counted<c4_HandlerSeq> root(Root("fv_dirs[fv_name:S,fv_files[fv_fname:S,fv_size:I]]", 1));
  Serial walk;
  walk.Value(0).Value(1).Location((t4_i32)dirs.bytes.size(), 1300);
  const t4_byte* p = walk.bytes.data();
  ASSERT_TRUE(root->Prepare(&p, p + walk.bytes.size(), false));

  c4_FormatV& top = Fmt(*root, 0);
  EXPECT_FALSE(top.IsSetUp());
  EXPECT_EQ(top.DataColumn().NumSegments(), 0);  // nothing read yet

  c4_HandlerSeq& d = root->SubEntry(0, 0);
  EXPECT_TRUE(top.IsSetUp());
  ASSERT_EQ(d.NumRows(), 2);
  c4_StringProp name("fv_name"), fname("fv_fname");
  c4_IntProp size("fv_size");
  EXPECT_EQ(TextOf(d, 1, name), "bb");

  c4_FormatV& filesOf = Fmt(d, 1);
  EXPECT_FALSE(filesOf.IsSetUp());
  EXPECT_EQ(filesOf.ItemSize(0), 1);  // sets up every directory's file view at once
  EXPECT_TRUE(filesOf.HasSubview(0));
  EXPECT_FALSE(filesOf.HasSubview(1));
  c4_HandlerSeq& f = d.SubEntry(1, 0);
  EXPECT_EQ(dynamic_cast<c4_FormatB&>(f.NthHandler(0)).DataColumn().NumSegments(), 0);
  EXPECT_EQ(TextOf(f, 0, fname), "f1");
  EXPECT_EQ(IntOf(f, 0, size), 100);
  EXPECT_EQ(d.SubEntry(1, 1).NumRows(), 0);
}

TEST(FormatV, DirsColumnOfTheImage) {
  // The 20-byte dirs column of the program's image: 13 rows; name at
  // 613824 (91 bytes) with 13 bytes of sizes at 476114 and no memos;
  // parent, 13 bytes at 476127; files, 355 bytes at 626441.
  const Bytes column = {0x80, 0x8d, 0xdb, 0x25, 0x3b, 0xc0, 0x8d, 0x1d, 0x07, 0xd2,
                        0x80, 0x8d, 0x1d, 0x07, 0xdf, 0x02, 0xe3, 0x26, 0x1e, 0x89};
  c4_StreamStrategy image(640000);
  memcpy(image.Buffer() + 8, column.data(), column.size());
  Counted<c4_HandlerSeq> root(
      NewRoot("fv_idirs[fv_iname:S,fv_iparent:I,fv_ifiles[fv_ifn:S]]", 1, new c4_Persist(image, false, 0)));
  Serial walk;
  walk.Value(0).Value(1).Location(20, 8);
  const t4_byte* p = walk.bytes.data();
  ASSERT_TRUE(root->Prepare(&p, p + walk.bytes.size(), false));

  c4_HandlerSeq& d = root->SubEntry(0, 0);
  ASSERT_EQ(d.NumRows(), 13);
  c4_FormatB& name = dynamic_cast<c4_FormatB&>(d.NthHandler(0));
  EXPECT_EQ(name.DataColumn().Position(), 613824);
  EXPECT_EQ(name.DataColumn().ColSize(), 91);
  EXPECT_EQ(name.SizeColumn().Position(), 476114);
  EXPECT_EQ(name.SizeColumn().ColSize(), 13);
  EXPECT_EQ(name.MemoListColumn().ColSize(), 0);
  EXPECT_EQ(dynamic_cast<c4_FormatX&>(d.NthHandler(1)).Column().Position(), 476127);
  EXPECT_EQ(Fmt(d, 2).DataColumn().Position(), 626441);
  EXPECT_EQ(Fmt(d, 2).DataColumn().ColSize(), 355);
  EXPECT_FALSE(Fmt(d, 2).IsSetUp());
}

TEST_F(StoredFile, SubviewsRoundTripAndEmptyOnesAreDropped) {
  c4_ViewProp dirs("fv_sd");
  c4_StringProp name("fv_sdn"), fname("fv_sfn");
  c4_BytesProp contents("fv_sfc");
  const std::string big = Pattern(150000, 9), straddle = Pattern(5000, 8);
  {
    Counted<c4_HandlerSeq> root(Open());
    Structure(*root, "fv_sd[fv_sdn:S,fv_sf[fv_sfn:S,fv_sfc:B]]");
    c4_HandlerSeq& d = root->SubEntry(0, 0);
    d.Resize(3);
    for (int r = 0; r < 3; ++r) d.Set(r, name, Text(("dir" + std::to_string(r)).c_str()));
    c4_HandlerSeq& f = d.SubEntry(1, 0);
    f.Resize(3);
    f.Set(0, fname, Text("big"));
    f.Set(0, contents, Of(big));
    f.Set(1, contents, Of(straddle));
    f.Set(2, contents, Of(straddle.substr(0, 4000)));
    d.SubEntry(1, 2);  // materialised, but empty and held by its handler alone
    ASSERT_TRUE(Commit(*root));
    EXPECT_FALSE(Fmt(d, 1).HasSubview(2));
    EXPECT_TRUE(Fmt(d, 1).HasSubview(0));
    EXPECT_TRUE(dynamic_cast<c4_FormatB&>(f.NthHandler(1)).HasMemo(0));
  }
  Counted<c4_HandlerSeq> root(Open());
  EXPECT_FALSE(Fmt(*root, 0).IsSetUp());
  c4_HandlerSeq& d = root->SubEntry(0, 0);
  ASSERT_EQ(d.NumRows(), 3);
  EXPECT_EQ(TextOf(d, 2, name), "dir2");
  EXPECT_FALSE(Fmt(d, 1).HasSubview(1));
  EXPECT_EQ(d.SubEntry(1, 2).NumRows(), 0);
  c4_HandlerSeq& f = d.SubEntry(1, 0);
  ASSERT_EQ(f.NumRows(), 3);
  EXPECT_EQ(TextOf(f, 0, fname), "big");
  EXPECT_TRUE(Same(ValueOf(f, 0, contents), big));
  EXPECT_TRUE(Same(ValueOf(f, 1, contents), straddle));
  EXPECT_TRUE(Same(ValueOf(f, 2, contents), straddle.substr(0, 4000)));
  EXPECT_EQ(ValueOf(f, 1, fname), std::string(1, '\0'));
}

TEST_F(ViewFile, DamagedColumnsLeaveRowsEmpty) {
  // Three rows of sub[x:I]; x's one-byte column sits at 1120.
  Place(1120, Bytes{7});
  const struct {
    const char* what;
    Serial column;
    bool has[3];
  } cases[] = {
      {"sound", Serial().Value(0).Value(1).Location(1, 1120).Value(0).Value(0).Value(0).Value(0), {true, false, false}},
      {"ends after row 0", Serial().Value(0).Value(1).Location(1, 1120), {true, false, false}},
      {"ends inside row 0", Serial().Value(0).Value(1).Value(1), {false, false, false}},
      {"unterminated value", Serial().Raw(Bytes{0x00, 0x01}), {false, false, false}},
      {"negative row count", Serial().Value(0).Value(-5).Value(0).Value(1).Location(1, 1120), {false, true, false}},
      {"column beyond the file", Serial().Value(0).Value(1).Location(9, 65530), {false, false, false}},
  };
  Counted<c4_HandlerSeq> root(Root("fv_dmg[fv_dx:I]", 3));
  c4_IntProp x("fv_dx");
  for (const auto& c : cases) {
    Place(2000, c.column.bytes);
    Serial walk;
    walk.Location((t4_i32)c.column.bytes.size(), 2000);
    c4_FormatV& h = Fmt(*root, 0);
    const t4_byte* p = walk.bytes.data();
    ASSERT_TRUE(h.Define(3, &p, p + walk.bytes.size())) << c.what;
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(h.HasSubview(r), c.has[r]) << c.what << " row " << r;
      if (c.has[r]) {
        EXPECT_EQ(IntOf(root->SubEntry(0, r), 0, x), 7) << c.what;
      }
    }
  }
}

// --- randomised run

namespace {

struct SubRow {
  t4_i32 x;
  std::string t;
};

struct ModelRow {
  std::string s, b;
  std::vector<SubRow> v;
};

// Steps on the columns of one sequence: a free-standing root, or the
// subview of a storage root's row (which can be committed and reopened).
class RandomRun {
public:
  static constexpr const char* kStructure = "fv_rs:S,fv_rb:B,fv_rv[fv_rx:I,fv_rt:S]";

  RandomRun(unsigned seed, c4_HandlerSeq* top, bool nested) : rng(seed) { Attach(top, nested); }
  ~RandomRun() {
    if (owner != nullptr) owner->DecRef();
  }

  // Takes over one reference to top.
  void Attach(c4_HandlerSeq* top, bool nested) {
    if (owner != nullptr) owner->DecRef();
    owner = top;
    root = nested ? &top->SubEntry(0, 0) : top;
  }

  size_t Length() {
    int k = (int)(rng() % 20);
    if (k < 7) return rng() % 8;
    if (k < 13) return rng() % 300;
    if (k < 16) return 4090 + rng() % 12;
    if (k < 19) return 9000 + rng() % 3000;
    return 100000 + rng() % 60000;
  }
  std::string Letters(size_t n) {
    std::string s(n, 'a');
    for (char& c : s) c = (char)('a' + rng() % 26);
    return s;
  }
  std::string Binary(size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = (char)rng();
    return s;
  }
  std::vector<SubRow> SubRows() {
    std::vector<SubRow> rows(rng() % 4);
    for (SubRow& r : rows) r = SubRow{(t4_i32)(rng() % 1000) - 500, Letters(rng() % 2 ? rng() % 10 : Length())};
    return rows;
  }
  void Fill(c4_Sequence& sub, const std::vector<SubRow>& rows) {
    sub.Resize((int)rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      sub.Set((int)i, rx, Int(rows[i].x));
      sub.Set((int)i, rt, Text(rows[i].t.c_str()));
    }
  }
  int Row() { return (int)(rng() % model.size()); }

  void Step() {
    int rows = (int)model.size();
    int op = rows == 0 ? 0 : (int)(rng() % 10);
    if (op == 1 && rows < 4) op = 0;
    if (op == 0 && rows > 14) op = 1;

    switch (op) {
      case 0: {  // insert copies of a row from another sequence
        ModelRow m{Letters(Length()), Binary(Length()), SubRows()};
        Counted<c4_HandlerSeq> src(NewRoot(kStructure, 1));
        src->Set(0, rs, Text(m.s.c_str()));
        src->Set(0, rb, Of(m.b));
        Fill(src->SubEntry(2, 0), m.v);
        int at = (int)(rng() % (rows + 1)), count = 1 + (int)(rng() % 3);
        root->InsertAt(at, c4_Cursor(*src, 0), count);
        model.insert(model.begin() + at, (size_t)count, m);
        break;
      }
      case 1: {
        int at = Row(), count = 1 + (int)(rng() % std::min(3, rows - at));
        root->RemoveAt(at, count);
        model.erase(model.begin() + at, model.begin() + at + count);
        break;
      }
      case 2: {
        int r = Row();
        model[r].s = Letters(Length());
        root->Set(r, rs, Text(model[r].s.c_str()));
        break;
      }
      case 3: {
        int r = Row();
        model[r].b = Binary(Length());
        root->Set(r, rb, Of(model[r].b));
        break;
      }
      case 4: {  // a subview replaced by a copy of a free-standing view, or emptied
        int r = Row();
        model[r].v = rng() % 5 == 0 ? std::vector<SubRow>() : SubRows();
        if (model[r].v.empty()) {
          root->Set(r, rv, Ptr(nullptr));
        } else {
          Counted<c4_HandlerSeq> free(NewRoot("fv_rx:I,fv_rt:S", 0));
          Fill(*free, model[r].v);
          root->Set(r, rv, Ptr(free.get()));
        }
        break;
      }
      case 5: {  // a subview changed in place
        int r = Row();
        c4_HandlerSeq& sub = root->SubEntry(2, r);
        std::vector<SubRow>& v = model[r].v;
        if (!v.empty() && rng() % 2) {
          int i = (int)(rng() % v.size());
          sub.RemoveAt(i);
          v.erase(v.begin() + i);
        } else {
          SubRow n{(t4_i32)(rng() % 100), Letters(Length())};
          sub.Resize((int)v.size() + 1);
          sub.Set((int)v.size(), rx, Int(n.x));
          sub.Set((int)v.size(), rt, Text(n.t.c_str()));
          v.push_back(n);
        }
        break;
      }
      case 6: {
        int from = Row(), to = (int)(rng() % (rows + 1));
        root->Move(from, to);
        if (from != to) {
          ModelRow m = model[from];
          model.erase(model.begin() + from);
          model.insert(model.begin() + (to > from ? to - 1 : to), m);
        }
        break;
      }
      case 7: {  // partial access: a value moves into a memo, perhaps changed there
        int r = Row();
        bool text = rng() % 2;
        c4_Handler& h = root->NthHandler(text ? 0 : 1);
        c4_Column* col = h.GetNthMemoCol(r, true);
        std::string& b = model[r].b;
        if (!text && !b.empty() && rng() % 2) {
          size_t at = rng() % b.size();
          std::string piece = Binary(std::min<size_t>(b.size() - at, 1 + rng() % 5000));
          col->StoreBytes((t4_i64)at, Of(piece));
          b.replace(at, piece.size(), piece);
        }
        break;
      }
      case 8: {  // a value taken from another row of the same column
        int r1 = Row(), r2 = Row();
        c4_Bytes data;
        root->Get(r2, rb.GetId(), data);
        root->Set(r1, rb, data);
        model[r1].b = model[r2].b;
        break;
      }
      case 9: {  // a whole row copied over another, subview included
        int r1 = Row(), r2 = Row();
        root->SetAt(r1, c4_Cursor(*root, r2));
        model[r1] = model[r2];
        break;
      }
    }
  }

  void Check(int step) {
    ASSERT_EQ(root->NumRows(), (int)model.size()) << "step " << step;
    for (size_t r = 0; r < model.size(); ++r) {
      const ModelRow& m = model[r];
      int row = (int)r;
      ASSERT_TRUE(Same(ValueOf(*root, row, rs), m.s + '\0')) << "step " << step << " s row " << r;
      ASSERT_EQ(root->ItemSize(row, rs.GetId()), (t4_i64)m.s.size());
      ASSERT_TRUE(Same(ValueOf(*root, row, rb), m.b)) << "step " << step << " b row " << r;
      c4_HandlerSeq& sub = root->SubEntry(2, row);
      ASSERT_EQ(sub.Parent(), root);
      ASSERT_EQ(sub.NumRows(), (int)m.v.size()) << "step " << step << " v row " << r;
      for (size_t i = 0; i < m.v.size(); ++i) {
        ASSERT_EQ(IntOf(sub, (int)i, rx), m.v[i].x) << "step " << step;
        ASSERT_TRUE(Same(TextOf(sub, (int)i, rt), m.v[i].t)) << "step " << step;
      }
    }
  }

  std::mt19937 rng;
  c4_HandlerSeq* owner = nullptr;
  c4_HandlerSeq* root = nullptr;
  std::vector<ModelRow> model;
  c4_StringProp rs{"fv_rs"}, rt{"fv_rt"};
  c4_BytesProp rb{"fv_rb"};
  c4_ViewProp rv{"fv_rv"};
  c4_IntProp rx{"fv_rx"};
};

}  // namespace

TEST(FormatRandom, StringBytesAndSubviewColumnsAgreeWithAModel) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    c4_HandlerSeq* top = NewRoot(RandomRun::kStructure, 0);
    top->IncRef();
    RandomRun run(seed, top, false);
    for (int step = 0; step < 300; ++step) {
      run.Step();
      run.Check(step);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// The same steps on a stored view, committed every few steps and now and
// then reopened from the file, so that memos, the memo list, the sizes and
// the serialised subviews are written, dropped and read back.
TEST_F(StoredFile, RandomStepsSurviveCommitsAndReopening) {
  for (unsigned seed : {4u, 5u}) {
    SCOPED_TRACE(seed);
    std::remove(path.c_str());
    c4_HandlerSeq* top = Open();
    ASSERT_NE(top, nullptr);
    top->IncRef();
    Structure(*top, std::string("fv_rand[") + RandomRun::kStructure + "]");
    RandomRun run(seed, top, true);
    for (int step = 0; step < 240; ++step) {
      run.Step();
      if (step % 7 == 6 || step % 30 == 29) {
        ASSERT_TRUE(Commit(*run.owner)) << step;
      }
      if (step % 30 == 29) {
        run.owner->DecRef();  // closes the file before it is opened again
        run.owner = nullptr;
        c4_HandlerSeq* next = Open();
        ASSERT_NE(next, nullptr);
        next->IncRef();
        run.Attach(next, true);
      }
      run.Check(step);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}
