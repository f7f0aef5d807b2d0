// Structure descriptions: parsing, normalised printing and checking.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "persist/field.h"
#include "vellum/property.h"

namespace {

// Parses a storage description the way a storage does: wrapped in brackets.
std::unique_ptr<c4_Field> ParseStorage(const std::string& description) {
  // The brackets turn the list into the subfields of one unnamed view, so "a,b" is parsed as
  // "[a,b]" and the root has type 'V'.
  std::string wrapped = "[" + description + "]";
  const char* p = wrapped.c_str();
  std::unique_ptr<c4_Field> root(new c4_Field(p));
  // The constructor moves p along as it reads, so a zero here means that the whole text was
  // consumed. The wrapped text dies on return, so callers rely on the tree not pointing into it.
  EXPECT_EQ(*p, 0) << description;
  return root;
}

// The returned string is built before the temporary tree and its description are destroyed, so the
// pointer from Data() is still valid when it is copied.
std::string Print(const std::string& description, bool anonymous = false) {
  return ParseStorage(description)->DescribeSubFields(anonymous).Data();
}

}  // namespace

TEST(Field, TreeOfTheImageSchema) {
  const char* schema = "dirs[name:S,parent:I,files[name:S,size:I,date:I,contents:B]]";
  auto root = ParseStorage(schema);
  EXPECT_EQ(root->Type(), 'V');
  EXPECT_TRUE(root->Name().IsEmpty());
  ASSERT_EQ(root->NumSubFields(), 1);

  const c4_Field& dirs = root->SubField(0);
  EXPECT_STREQ(dirs.Name(), "dirs");
  EXPECT_EQ(dirs.Type(), 'V');
  ASSERT_EQ(dirs.NumSubFields(), 3);
  EXPECT_EQ(dirs.SubField(1).Type(), 'I');
  const c4_Field& files = dirs.SubField(2);
  ASSERT_EQ(files.NumSubFields(), 4);
  const char* names[] = {"name", "size", "date", "contents"};
  const char types[] = {'S', 'I', 'I', 'B'};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(files.SubField(i).Name(), names[i]);
    EXPECT_EQ(files.SubField(i).Type(), types[i]);
  }
  EXPECT_STREQ(root->DescribeSubFields().Data(), schema);
  EXPECT_TRUE(f4_CheckDescription(schema));
}

TEST(Field, PrintsBackNormalised) {
  // Each row gives a text, its printed form with names, and its printed form with '?' for names.
  // In the first row a missing letter becomes S, "b:i" becomes "b:I", and "c[d]" stays a subview.
  // Brackets win over a letter, as "c:I[d]" prints as "c[d:S]", and a longer word such as "Bytes"
  // counts by its first letter.
  const struct {
    const char* text;
    const char* named;
    const char* anonymous;
  } cases[] = {
      {"a,b:i,c[d]", "a:S,b:I,c[d:S]", "?:S,?:I,?[?:S]"},
      {"", "", ""},
      {"x:b", "x:B", "?:B"},
      {"x:B", "x:B", "?:B"},
      {"x:Bytes", "x:B", "?:B"},
      {"a:M", "a:B", "?:B"},
      {"n:l,f:f,d:D,v:V", "n:L,f:F,d:D,v[]", "?:L,?:F,?:D,?[]"},
      {"tree[name:S,kids[^]]", "tree[name:S,kids[^]]", "?[?:S,?[^]]"},
      {"c:I[d]", "c[d:S]", "?[?:S]"},
      {"Mixed_Case:s,e[]", "Mixed_Case:S,e[]", "?:S,?[]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Print(c.text), c.named) << c.text;
    EXPECT_EQ(Print(c.text, true), c.anonymous) << c.text;
    EXPECT_TRUE(f4_CheckDescription(c.text)) << c.text;
    EXPECT_EQ(Print(c.named), c.named) << c.text;  // printing is a fixed point
  }
}

TEST(Field, LegacyLetterKeptAsRead) {
  // Printing turns M into B, but the field itself still reports M, so code that looks at Type()
  // has to expect both letters.
  auto root = ParseStorage("a:M");
  EXPECT_EQ(root->SubField(0).Type(), 'M');
}

TEST(Field, EmptyRootAndRecursiveSubview) {
  // The pointer itself must not be const, because the constructor advances it past both brackets.
  const char* empty = "[]";
  c4_Field root(empty);
  EXPECT_EQ(root.Type(), 'V');
  EXPECT_EQ(root.NumSubFields(), 0);
  EXPECT_EQ(*empty, 0);

  auto tree = ParseStorage("tree[name:S,kids[^]]");
  const c4_Field& t = tree->SubField(0);
  const c4_Field& kids = t.SubField(1);
  EXPECT_TRUE(kids.IsRecursive());
  EXPECT_EQ(kids.Type(), 'V');
  ASSERT_EQ(kids.NumSubFields(), 2);
  // The comparison is by address: "[^]" makes kids share the subfields of the enclosing tree
  // instead of copying them. Its second subfield is therefore kids itself, and a walk that ignores
  // IsRecursive() would not end.
  EXPECT_EQ(&kids.SubField(0), &t.SubField(0));
  EXPECT_EQ(&kids.SubField(1).SubField(1), &kids);  // and so on, all the way down
}

TEST(Field, UnclosedListStopsAtTheEnd) {
  // Two lists are opened and one is closed. The parser treats the end of the text as the missing
  // bracket and keeps the tree built so far, while the check refuses the same text.
  const char* text = "a[b[c]";
  c4_Field f(text);
  EXPECT_EQ(*text, 0);
  EXPECT_STREQ(f.Name(), "a");
  ASSERT_EQ(f.NumSubFields(), 1);
  EXPECT_STREQ(f.SubField(0).Name(), "b");
  ASSERT_EQ(f.SubField(0).NumSubFields(), 1);
  EXPECT_STREQ(f.SubField(0).SubField(0).Name(), "c");
  EXPECT_FALSE(f4_CheckDescription("a[b[c]"));
}

TEST(Field, MalformedTextsAreRefused) {
  const char* bad[] = {
      "a:Q",        // unknown letter
      "a:1",        "a: ",  "a:",  "a:[b]",
      "a[b",        // brackets
      "a]",         "a[b]]", "]",  "a[b]c", "[a]",
      "^",          // lone ^
      "a^",         "a[^b]", "a[b,^]", "a[^^]", "a[^",
      ",a",         // empty names
      "a,",         "a,,b", ":I",   "a[,b]",
      "a\tb:I",     // control characters in a name
  };
  for (const char* text : bad) {
    EXPECT_FALSE(f4_CheckDescription(text)) << text;
    // Parsing them all the same never reads past the text nor crashes.
    std::string wrapped = std::string("[") + text + "]";
    // The text can end up with surplus brackets, so p may stop early. The bound is the terminating
    // zero, the last position it may reach.
    const char* p = wrapped.c_str();
    c4_Field f(p);
    EXPECT_LE(p, wrapped.c_str() + wrapped.size());
    (void)f.DescribeSubFields();
  }
  EXPECT_FALSE(f4_CheckDescription(nullptr));
}

TEST(Field, NestingDepthIsBounded) {
  // Builds a chain of subviews around one integer: nested(2) gives "v[v[x:I]]".
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "v[";
    s += "x:I";
    for (int i = 0; i < depth; ++i) s += "]";
    return s;
  };
  // This is the last accepted depth, and one more level is refused. Printing the deepest text back
  // unchanged shows that the parser keeps all its levels too.
  int deepest = c4_Field::kMaxDepth - 1;
  EXPECT_TRUE(f4_CheckDescription(nested(deepest).c_str()));
  EXPECT_EQ(Print(nested(deepest)), nested(deepest));
  EXPECT_FALSE(f4_CheckDescription(nested(deepest + 1).c_str()));

  // Far too deep for a recursive parser: refused, and parsed without descending.
  std::string huge = nested(200000);
  EXPECT_FALSE(f4_CheckDescription(huge.c_str()));
  // The field after the closing bracket gives the parser a place to stop, which shows that
  // skipping still pairs up the brackets.
  std::string wrapped = "[" + huge + "],after:I";
  const char* p = wrapped.c_str();
  c4_Field f(p);
  EXPECT_EQ(*p, ',');  // the over-deep subview was skipped as a whole
  // With no closing bracket at all, the skip has to end at the terminating zero.
  std::string unclosed(100000, '[');
  EXPECT_FALSE(f4_CheckDescription(unclosed.c_str()));
  p = unclosed.c_str();
  c4_Field g(p);
  EXPECT_EQ(*p, 0);
}

// A name is a column name when a structure text carries it back as one.
TEST(Field, ColumnNamesAreThoseADescriptionCarries) {
  // The accented name is UTF-8, whose bytes lie above 0x7f and are negative where char is signed.
  // They must not be taken for control characters.
  for (const char* good : {"a", "name", "with space", "\xc3\xa9t\xc3\xa9", "_"}) {
    SCOPED_TRACE(good);
    EXPECT_TRUE(f4_IsColumnName(good));
    EXPECT_TRUE(f4_CheckDescription((std::string(good) + ":I").c_str()));
  }
  // Besides the empty name and the tab, these hold the characters that the description syntax uses
  // itself: comma, brackets, colon and caret.
  for (const char* bad : {"", "a,b", "a[", "a]", "a:b", "a^", "tab\there"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(f4_IsColumnName(bad));
  }
  EXPECT_FALSE(f4_IsColumnName(nullptr));
}
