// Package initialisation: the workspace as associated data "de4zuv", the
// exit handler, and one command object per vl:: command.
#include <new>
#include <string>

#include "vlbinding.h"

namespace {

const char kAssocKey[] = "de4zuv";

void WorkspaceExit(ClientData cd);

// Runs once per workspace: at interpreter deletion, or from the exit
// handler through Tcl_DeleteAssocData, which unhooks it first.
void WorkspaceDeleted(ClientData cd, Tcl_Interp*) {
  VlWorkspace* ws = (VlWorkspace*)cd;
  Tcl_DeleteExitHandler(WorkspaceExit, ws);
  delete ws;
}

void WorkspaceExit(ClientData cd) {
  VlWorkspace* ws = (VlWorkspace*)cd;
  Tcl_DeleteAssocData(ws->Interp(), kAssocKey);
}

int InitPackage(Tcl_Interp* interp) {
  try {
    VlWorkspace* ws = VlWorkspace::Of(interp);
    if (ws == nullptr) {
      Tcl_RegisterObjType(&vlPropertyType);
      Tcl_RegisterObjType(&vlCursorType);
      ws = new VlWorkspace(interp);
      Tcl_SetAssocData(interp, kAssocKey, WorkspaceDeleted, ws);
      Tcl_CreateExitHandler(WorkspaceExit, ws);
    }
    const VlCommandSpec<VlTcl>* commands = VlTcl::Commands();
    for (int i = 0; commands[i].name != nullptr; ++i) {
      std::string name = std::string("vl::") + commands[i].name;
      new VlTcl(*ws, interp, i, name.c_str());
    }
  } catch (const std::bad_alloc&) {
    Tcl_SetResult(interp, (char*)"not enough memory", TCL_STATIC);
    return TCL_ERROR;
  }
  return Tcl_PkgProvide(interp, "De4zuv", "2.4.9.2");
}

}  // namespace

VlWorkspace* VlWorkspace::Of(Tcl_Interp* interp) { return (VlWorkspace*)Tcl_GetAssocData(interp, kAssocKey, nullptr); }

extern "C" {
int De4zuv_Init(Tcl_Interp* interp) { return InitPackage(interp); }
int De4zuv_SafeInit(Tcl_Interp* interp) { return InitPackage(interp); }
int Vl_Init(Tcl_Interp* interp) { return InitPackage(interp); }
int Vl_SafeInit(Tcl_Interp* interp) { return InitPackage(interp); }
}
