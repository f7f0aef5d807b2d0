// Writes the seed corpus of the fuzz target into the directory given:
// data files, streams and aside stores made by the engine itself, each
// prefixed with the byte of its mode.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "persist/file_strategy.h"

namespace {

// Set by main before the first Seed call, which builds its paths from it.
std::string dir;
int count = 0;

// The mode number in the file name keeps seeds of one name apart: "memo" becomes 0-memo and 1-memo
// through Both, and 2-memo through Aside. A file that cannot be opened ends the program.
void Seed(FuzzMode mode, const std::string& name, const Bytes& payload) {
  std::string path = dir + "/" + std::to_string(mode) + "-" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) {
    perror(path.c_str());
    exit(1);
  }
  // Written as the raw value 0, 1 or 2, which the target's modulo by kNumModes leaves unchanged.
  fputc(mode, f);
  if (!payload.empty()) fwrite(payload.data(), 1, payload.size(), f);
  fclose(f);
  ++count;
}

// A storage built by fill, as a file and as a stream.
template <class Fill>
void Both(const std::string& name, Fill fill) {
  MemFile file(nullptr, 0);
  {
    c4_FileStrategy strategy(file.File());
    c4_Storage storage(strategy, false, c4_Storage::kReadWrite);
    fill(storage);
    storage.Commit();
    MemStream out;
    storage.SaveTo(out);
    Seed(kAsStream, name, out.written);
  }
  // The file is copied only after the block has closed the storage, whereas the stream was saved
  // from the open one.
  Seed(kAsDataFile, name, file.Contents());
}

// An aside store holding the changes change made to the base file.
template <class Change>
void Aside(const std::string& name, Change change) {
  // Built by the same BaseFile that the fuzz target attaches aside stores to, so the recorded
  // changes refer to the rows and columns they will meet there.
  MemFile baseFile(BaseFile());
  // Declared outside the block so that it outlives the base storage it is attached to and can be
  // saved afterwards.
  c4_Storage aside;
  {
    c4_FileStrategy strategy(baseFile.File());
    // Opened read-only: the changes are meant for the aside store, and the base file stays as
    // built.
    c4_Storage base(strategy, false, c4_Storage::kReadOnly);
    base.SetAside(aside);
    change(base);
  }
  MemStream out;
  aside.SaveTo(out);
  Seed(kAsAside, name, out.written);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s directory\n", argv[0]);
    return 2;
  }
  dir = argv[1];

  c4_IntProp age("age"), n("n");
  c4_StringProp name("name"), s("s");
  c4_BytesProp photo("photo"), b("b");
  c4_ViewProp pets("pets"), sub("sub");

  Seed(kAsDataFile, "base", BaseFile());
  Both("one-int", [&](c4_Storage& st) {
    c4_View v = st.GetAs("v[n:I]");
    v.SetSize(1);
    n(v[0]) = 7;
  });
  Both("types", [&](c4_Storage& st) {
    c4_View v = st.GetAs("t[i:I,l:L,f:F,d:D,s:S,b:B]");
    v.SetSize(3);
    for (int i = 0; i < 3; ++i) {
      c4_IntProp("i")(v[i]) = -i * 1000;
      // Gives -1, -2^20 and -2^40; the last needs more than 32 bits.
      c4_LongProp("l")(v[i]) = -((t4_i64)1 << (20 * i));
      c4_FloatProp("f")(v[i]) = 1.5f * i;
      c4_DoubleProp("d")(v[i]) = -2.25 * i;
      s(v[i]) = i == 1 ? "" : "text";
      // Lengths are 3, 2 and 1. They are passed explicitly because the first byte is zero and
      // would end a C string.
      b(v[i]) = c4_Bytes("\0\1\2", 3 - i);
    }
  });
  Both("nested", [&](c4_Storage& st) {
    // Both levels name their subview column sub, so the one property reaches either. Row 0 and
    // inner[0] are left untouched, which puts empty subviews beside filled ones.
    c4_View v = st.GetAs("tree[n:I,sub[n:I,sub[s:S]]]");
    v.SetSize(2);
    c4_View inner = sub(v[1]);
    inner.SetSize(2);
    n(inner[1]) = 5;
    c4_View leaf = sub(inner[1]);
    leaf.SetSize(1);
    s(leaf[0]) = "leaf";
  });
  Both("memo", [&](c4_Storage& st) {
    c4_View v = st.GetAs("m[b:B]");
    v.SetSize(2);
    std::string big(20000, 'q');
    // Only row 0 gets the 20000 bytes; row 1 keeps an empty value.
    b(v[0]) = c4_Bytes(big.data(), (t4_i64)big.size());
  });
  Both("two-commits", [&](c4_Storage& st) {
    c4_View v = st.GetAs("v[n:I,s:S]");
    for (int i = 0; i < 40; ++i) {
      v.SetSize(i + 1);
      n(v[i]) = i * i;
      s(v[i]) = "row";
    }
    st.Commit();
    // The first commit holds squares up to 1521, so 2^20 needs a wider integer than any of them.
    // Removing rows 5 to 7 then leaves 37 rows for the second commit, which Both makes.
    n(v[3]) = 1 << 20;
    v.RemoveAt(5, 3);
  });

  Aside("int", [&](c4_Storage& base) {
    age(base.View("people")[0]) = 99;
    base.Commit(false);
  });
  Aside("grown-string", [&](c4_Storage& base) {
    name(base.View("people")[1]) = std::string(300, 'g').c_str();
    base.Commit(false);
  });
  Aside("memo", [&](c4_Storage& base) {
    // Row 2 is the one with the 12000-byte photo, so this shrinks a large value to 4 bytes.
    photo(base.View("people")[2]) = c4_Bytes("tiny", 4);
    base.Commit(false);
  });
  Aside("subview", [&](c4_Storage& base) {
    c4_View p = pets(base.View("people")[4]);
    // Row 4 already has four pets; the fifth gets a kind but no legs.
    p.SetSize(p.GetSize() + 1);
    c4_StringProp("kind")(p[p.GetSize() - 1]) = "bird";
    base.Commit(false);
  });
  Aside("restructure", [&](c4_Storage& base) {
    c4_View v = base.GetAs("added[s:S]");
    v.SetSize(1);
    s(v[0]) = "new";
    base.Commit(false);
    // A second commit to the same aside store, this time changing a value in a view the base file
    // already has.
    age(base.View("people")[3]) = -3;
    base.Commit(false);
  });
  Aside("unchanged", [&](c4_Storage& base) { base.Commit(false); });

  printf("%d seeds written to %s\n", count, dir.c_str());
  return 0;
}
