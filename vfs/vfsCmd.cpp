/*
 * vfsCmd.cpp --
 *
 *	The vfs::filesystem command (mount, unmount, info, posixerror,
 *	internalerror) and the init function of the static package "vfs".
 */

#include "vfsInt.h"

#include <cerrno>
#include <mutex>

namespace vfs {
namespace {

const char assocKey[] = "vfs::filesystem";

/* Per-interpreter state: the internalerror script. */
struct InterpData {
    Tcl_Obj *internalError = nullptr;
};

/* The interpreter is going away: so are the mounts whose handlers it ran. */
void
InterpDeleted(ClientData clientData, Tcl_Interp *interp)
{
    InterpData *data = static_cast<InterpData *>(clientData);
    MountRemoveInterp(interp);
    MountsChanged();
    if (data->internalError != nullptr) {
	Tcl_DecrRefCount(data->internalError);
    }
    delete data;
}

InterpData *
GetInterpData(Tcl_Interp *interp)
{
    InterpData *data = static_cast<InterpData *>(
	    Tcl_GetAssocData(interp, assocKey, nullptr));
    if (data == nullptr) {
	data = new InterpData;
	Tcl_SetAssocData(interp, assocKey, InterpDeleted, data);
    }
    return data;
}

/*
 * How Tcl's normalisation spells the paths below a mount point. They differ
 * from the mount point when it is reached through a symbolic link, because
 * the native layer resolves every component but the last one.
 */
std::string
ChildAlias(const std::string &mountPoint)
{
    static const std::string probe = "/.vfs-mount-probe";
    if (mountPoint == "/") {
	return "";
    }
    Tcl_Obj *child = Tcl_NewStringObj((mountPoint + probe).c_str(), -1);
    Tcl_IncrRefCount(child);
    std::string alias;
    Tcl_Obj *norm = Tcl_FSGetNormalizedPath(nullptr, child);
    if (norm != nullptr) {
	std::string text = Tcl_GetString(norm);
	if (text.size() > probe.size() && text.compare(text.size()
		- probe.size(), probe.size(), probe) == 0) {
	    alias = text.substr(0, text.size() - probe.size());
	}
    }
    Tcl_DecrRefCount(child);
    return alias == mountPoint ? "" : alias;
}

/* The mount table's key for a path argument. */
bool
MountKey(Tcl_Interp *interp, Tcl_Obj *pathObj, bool volume, std::string *key)
{
    if (volume) {
	*key = Tcl_GetString(pathObj);
	return true;
    }
    Tcl_Obj *norm = Tcl_FSGetNormalizedPath(interp, pathObj);
    if (norm == nullptr) {
	return false;
    }
    *key = Tcl_GetString(norm);
    return true;
}

int
NoSuchMount(Tcl_Interp *interp, Tcl_Obj *pathObj)
{
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("no such mount \"%s\"",
	    Tcl_GetString(pathObj)));
    Tcl_SetErrorCode(interp, "VFS", "NOMOUNT", Tcl_GetString(pathObj),
	    nullptr);
    return TCL_ERROR;
}

/* mount ?-volume? path cmd */
int
MountCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    bool volume = objc == 5 && std::string(Tcl_GetString(objv[2])) == "-volume";
    if (objc != 4 && !volume) {
	Tcl_WrongNumArgs(interp, 2, objv, "?-volume? path cmd");
	return TCL_ERROR;
    }
    Tcl_Obj *pathObj = objv[objc - 2], *cmdObj = objv[objc - 1];
    int length;
    if (Tcl_ListObjLength(interp, cmdObj, &length) != TCL_OK) {
	return TCL_ERROR;
    }
    if (length == 0) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj(
		"the handler command must not be empty", -1));
	return TCL_ERROR;
    }

    auto mount = std::make_shared<Mount>();
    if (!MountKey(interp, pathObj, volume, &mount->path)) {
	return TCL_ERROR;
    }
    mount->alias = volume ? "" : ChildAlias(mount->path);
    mount->volume = volume;
    mount->handler = Tcl_GetString(cmdObj);
    mount->interp = interp;
    mount->thread = Tcl_GetCurrentThread();
    GetInterpData(interp);	/* Ensures the mount goes with interp. */

    std::string path = mount->path;
    if (!MountAdd(std::move(mount))) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf("\"%s\" is already mounted",
		path.c_str()));
	return TCL_ERROR;
    }
    MountsChanged();
    Tcl_SetObjResult(interp, Tcl_NewStringObj(path.c_str(), -1));
    return TCL_OK;
}

/* unmount path */
int
UnmountCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 3) {
	Tcl_WrongNumArgs(interp, 2, objv, "path");
	return TCL_ERROR;
    }
    std::string key;
    /* A volume is named as mounted; any other mount point normalised. */
    if (!MountRemove(Tcl_GetString(objv[2]))) {
	if (!MountKey(interp, objv[2], false, &key)) {
	    return TCL_ERROR;
	}
	if (!MountRemove(key)) {
	    return NoSuchMount(interp, objv[2]);
	}
    }
    MountsChanged();
    return TCL_OK;
}

/* info ?path? */
int
InfoCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc > 3) {
	Tcl_WrongNumArgs(interp, 2, objv, "?path?");
	return TCL_ERROR;
    }
    if (objc == 2) {
	Tcl_Obj *list = Tcl_NewObj();
	for (const std::string &path : MountPoints()) {
	    Tcl_ListObjAppendElement(nullptr, list,
		    Tcl_NewStringObj(path.c_str(), -1));
	}
	Tcl_SetObjResult(interp, list);
	return TCL_OK;
    }
    MountRef mount = MountFind(Tcl_GetString(objv[2]));
    std::string key;
    if (!mount) {
	if (!MountKey(interp, objv[2], false, &key)) {
	    return TCL_ERROR;
	}
	mount = MountFind(key);
    }
    if (!mount) {
	return NoSuchMount(interp, objv[2]);
    }
    Tcl_SetObjResult(interp, Tcl_NewStringObj(mount->handler.c_str(), -1));
    return TCL_OK;
}

/* posixerror n: fails with errno n, as a handler reports POSIX errors. */
int
PosixErrorCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    int code;
    if (objc != 3) {
	Tcl_WrongNumArgs(interp, 2, objv, "errorcode");
	return TCL_ERROR;
    }
    if (Tcl_GetIntFromObj(interp, objv[2], &code) != TCL_OK) {
	return TCL_ERROR;
    }
    Tcl_SetErrno(code);
    const char *message = Tcl_PosixError(interp);	/* Sets errorCode. */
    Tcl_SetObjResult(interp, Tcl_NewStringObj(message, -1));
    return TCL_ERROR;
}

/*
 * internalerror ?script?: the command prefix called, with the stack trace
 * appended, whenever a handler fails with an error that is no POSIX error
 * (such errors otherwise only read as "no such file"). An empty script
 * turns it off. Without argument: the current script.
 */
int
InternalErrorCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc > 3) {
	Tcl_WrongNumArgs(interp, 2, objv, "?script?");
	return TCL_ERROR;
    }
    InterpData *data = GetInterpData(interp);
    if (objc == 3) {
	int length;
	if (Tcl_ListObjLength(interp, objv[2], &length) != TCL_OK) {
	    return TCL_ERROR;
	}
	if (data->internalError != nullptr) {
	    Tcl_DecrRefCount(data->internalError);
	    data->internalError = nullptr;
	}
	if (length > 0) {
	    data->internalError = objv[2];
	    Tcl_IncrRefCount(data->internalError);
	}
    }
    if (data->internalError != nullptr) {
	Tcl_SetObjResult(interp, data->internalError);
    }
    return TCL_OK;
}

int
FilesystemObjCmd(ClientData, Tcl_Interp *interp, int objc,
	Tcl_Obj *const objv[])
{
    static const char *const subcommands[] = {
	"info", "internalerror", "mount", "posixerror", "unmount", nullptr
    };
    using Handler = int (*)(Tcl_Interp *, int, Tcl_Obj *const[]);
    static const Handler handlers[] = {
	InfoCmd, InternalErrorCmd, MountCmd, PosixErrorCmd, UnmountCmd
    };
    int index;
    if (objc < 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "option ?arg ...?");
	return TCL_ERROR;
    }
    if (Tcl_GetIndexFromObj(interp, objv[1], subcommands, "option", 0,
	    &index) != TCL_OK) {
	return TCL_ERROR;
    }
    return handlers[index](interp, objc, objv);
}

} // namespace

Tcl_Obj *
InternalErrorScript(Tcl_Interp *interp)
{
    InterpData *data = static_cast<InterpData *>(
	    Tcl_GetAssocData(interp, assocKey, nullptr));
    return data ? data->internalError : nullptr;
}

} // namespace vfs

extern "C" DLLEXPORT int
Vfs_Init(Tcl_Interp *interp)
{
    /* One filesystem serves every mount of the process. */
    static std::once_flag registered;
    std::call_once(registered, [] {
	Tcl_FSRegister(nullptr, &vfs::filesystem);
    });

    vfs::GetInterpData(interp);
    if (Tcl_CreateObjCommand(interp, "::vfs::filesystem",
	    vfs::FilesystemObjCmd, nullptr, nullptr) == nullptr) {
	return TCL_ERROR;
    }
    return Tcl_PkgProvide(interp, "vfs", "1.2.1");
}
