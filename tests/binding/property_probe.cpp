#include "property_probe.h"

#include "vlbinding.h"

PropertyProbe ConvertProperty(const char* text, const char* column) {
  PropertyProbe out;
  Tcl_FindExecutable(nullptr);
  Tcl_Interp* interp = Tcl_CreateInterp();
  if (De4zuv_Init(interp) == TCL_OK && Tcl_GetObjType("vlProperty") == &vlPropertyType) {
    c4_View view;
    if (column != nullptr) {
      std::string spec = column;
      size_t colon = spec.find(':');
      view.AddProperty(c4_Property(spec[colon + 1], spec.substr(0, colon).c_str()));
    }
    Tcl_Obj* obj = Tcl_NewStringObj(text, -1);
    Tcl_IncrRefCount(obj);
    out.code = Tcl_ConvertToType(interp, obj, &vlPropertyType);
    out.converted = obj->typePtr == &vlPropertyType;
    out.text = Tcl_GetString(obj);
    c4_Property prop = AsProperty(obj, view);
    out.name = prop.Name();
    out.type = prop.Type();
    Tcl_DecrRefCount(obj);
  }
  Tcl_DeleteInterp(interp);
  return out;
}
