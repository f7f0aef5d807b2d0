// The "vlProperty" object type as Tcl sees it: any value converts to it.
#include <gtest/gtest.h>

#include "property_probe.h"

namespace {

TEST(PropertyType, ConversionMakesTheProperty) {
  struct Case {
    const char* text;
    const char* column;
    const char* name;
    char type;
  } cases[] = {
      {"size:I", nullptr, "size", 'I'},
      {"data:B", nullptr, "data", 'B'},
      {"a:b:L", nullptr, "a:b", 'L'},
      // Without a letter: S, or the letter of the view's column of that
      // name where it is used, also after a conversion that saw no view.
      {"name", nullptr, "name", 'S'},
      {"n", "n:I", "n", 'I'},
      {"n:D", "n:I", "n", 'D'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PropertyProbe p = ConvertProperty(c.text, c.column);
    EXPECT_EQ(p.code, 0);  // TCL_OK
    EXPECT_TRUE(p.converted);
    EXPECT_EQ(p.text, c.text);
    EXPECT_EQ(p.name, c.name);
    EXPECT_EQ(p.type, c.type);
  }
}

}  // namespace
