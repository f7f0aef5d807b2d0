// Probes of the binding's "vlProperty" object type, free of Tcl's headers.
#ifndef KORVO_TESTS_PROPERTY_PROBE_H
#define KORVO_TESTS_PROPERTY_PROBE_H

#include <string>

struct PropertyProbe {
  int code = -1;           // of Tcl_ConvertToType
  bool converted = false;  // the value then has the type
  std::string text;        // its text afterwards
  // AsProperty of the value against a view with one column (when given)
  std::string name;
  char type = 0;
};

// Converts a new value of text to "vlProperty" in a new interpreter with
// the binding, then reads it against a view with the column column
// ("name:T"; none when null).
PropertyProbe ConvertProperty(const char* text, const char* column);

#endif
