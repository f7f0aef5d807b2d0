/*
 * vfsCall.cpp --
 *
 *	Evaluating a mount's handler command for one file operation, and
 *	telling a handler's POSIX error from any other failure.
 */

#include "vfsInt.h"

#include <cerrno>
#include <mutex>
#include <unordered_map>

namespace vfs {
namespace {

/* Symbolic errno names ("ENOENT") to their values, as Tcl names them. */
const std::unordered_map<std::string, int> &
ErrnoTable()
{
    static std::unordered_map<std::string, int> table;
    static std::once_flag built;
    std::call_once(built, [] {
	int saved = errno;
	for (int code = 1; code < 256; code++) {
	    errno = code;
	    std::string id = Tcl_ErrnoId();
	    if (id != "unknown error") {
		table.emplace(id, code);	/* The first alias wins. */
	    }
	}
	errno = saved;
    });
    return table;
}

/* Hands the failure's stack trace to the interpreter's internalerror script. */
void
ReportInternalError(Tcl_Interp *interp, Tcl_Obj *options)
{
    Tcl_Obj *script = InternalErrorScript(interp);
    if (script == nullptr) {
	return;
    }
    Tcl_Obj *key = Tcl_NewStringObj("-errorinfo", -1);
    Tcl_Obj *info = nullptr;
    Tcl_IncrRefCount(key);
    Tcl_DictObjGet(nullptr, options, key, &info);
    Tcl_DecrRefCount(key);

    Tcl_Obj *cmd = Tcl_DuplicateObj(script);
    Tcl_IncrRefCount(cmd);
    if (Tcl_ListObjAppendElement(nullptr, cmd,
	    info ? info : Tcl_NewObj()) == TCL_OK) {
	Tcl_EvalObjEx(interp, cmd, TCL_EVAL_GLOBAL);
    }
    Tcl_DecrRefCount(cmd);
}

} // namespace

/* An error code {POSIX ENAME message} gives ENAME's value; else 0. */
int
ErrnoFromErrorCode(Tcl_Obj *errorCode)
{
    int objc;
    Tcl_Obj **objv;
    if (errorCode == nullptr
	    || Tcl_ListObjGetElements(nullptr, errorCode, &objc, &objv) != TCL_OK
	    || objc < 2 || std::string(Tcl_GetString(objv[0])) != "POSIX") {
	return 0;
    }
    const auto &table = ErrnoTable();
    auto it = table.find(Tcl_GetString(objv[1]));
    return it == table.end() ? 0 : it->second;
}

HandlerCall::HandlerCall(MountRef mount, Tcl_Obj *pathPtr,
	std::string relative)
    : mount_(std::move(mount)), path_(pathPtr),
      relative_(std::move(relative)), interp_(mount_->interp)
{
    Tcl_IncrRefCount(path_);
    Tcl_Preserve(interp_);
    if (!Tcl_InterpDeleted(interp_)) {
	state_ = Tcl_SaveInterpState(interp_, TCL_OK);
    }
}

HandlerCall::~HandlerCall()
{
    if (result_ != nullptr) {
	Tcl_DecrRefCount(result_);
    }
    if (state_ != nullptr) {
	Tcl_RestoreInterpState(interp_, state_);
    }
    Tcl_Release(interp_);
    Tcl_DecrRefCount(path_);
}

bool
HandlerCall::Run(const char *op, std::initializer_list<Tcl_Obj *> args)
{
    if (result_ != nullptr) {
	Tcl_DecrRefCount(result_);
	result_ = nullptr;
    }
    errno_ = ENOENT;
    posix_ = false;

    Tcl_Obj *prefix = Tcl_NewStringObj(mount_->handler.c_str(), -1);
    Tcl_IncrRefCount(prefix);
    int objc;
    Tcl_Obj **objv;
    if (state_ == nullptr
	    || Tcl_ListObjGetElements(nullptr, prefix, &objc, &objv) != TCL_OK) {
	/* The interpreter is going away: nothing below the mount exists. */
	for (Tcl_Obj *arg : args) {	/* Frees the unowned arguments. */
	    Tcl_IncrRefCount(arg);
	    Tcl_DecrRefCount(arg);
	}
	Tcl_DecrRefCount(prefix);
	result_ = Tcl_NewStringObj("no such file or directory", -1);
	Tcl_IncrRefCount(result_);
	return false;
    }

    Tcl_Obj *cmd = Tcl_NewListObj(objc, objv);
    Tcl_IncrRefCount(cmd);
    Tcl_DecrRefCount(prefix);
    Tcl_ListObjAppendElement(nullptr, cmd, Tcl_NewStringObj(op, -1));
    Tcl_ListObjAppendElement(nullptr, cmd,
	    Tcl_NewStringObj(mount_->path.c_str(), -1));
    Tcl_ListObjAppendElement(nullptr, cmd,
	    Tcl_NewStringObj(relative_.c_str(), -1));
    /* A copy, so the handler cannot shimmer the caller's path value. */
    Tcl_ListObjAppendElement(nullptr, cmd,
	    Tcl_NewStringObj(Tcl_GetString(path_), -1));
    for (Tcl_Obj *arg : args) {
	Tcl_ListObjAppendElement(nullptr, cmd, arg);
    }

    Tcl_ResetResult(interp_);
    int code = Tcl_EvalObjEx(interp_, cmd, TCL_EVAL_GLOBAL);
    Tcl_DecrRefCount(cmd);

    result_ = Tcl_GetObjResult(interp_);
    Tcl_IncrRefCount(result_);
    if (code == TCL_OK) {
	return true;
    }

    Tcl_Obj *options = Tcl_GetReturnOptions(interp_, code);
    Tcl_IncrRefCount(options);
    Tcl_Obj *key = Tcl_NewStringObj("-errorcode", -1);
    Tcl_Obj *errorCode = nullptr;
    Tcl_IncrRefCount(key);
    Tcl_DictObjGet(nullptr, options, key, &errorCode);
    Tcl_DecrRefCount(key);

    int posixCode = ErrnoFromErrorCode(errorCode);
    if (posixCode != 0) {
	errno_ = posixCode;
	posix_ = true;
    } else {
	ReportInternalError(interp_, options);
    }
    Tcl_DecrRefCount(options);
    return false;
}

} // namespace vfs
