/*
 * vfsFilesystem.cpp --
 *
 *	The filesystem that Tcl consults for paths below a mount point. Every
 *	operation becomes one call of the mount's handler. Paths that enter a
 *	mount and leave it again by ".." are claimed too and passed on, in
 *	their normalised form, to the filesystem they end up in. Copying and
 *	renaming across filesystems and loading libraries are left to Tcl,
 *	which falls back on opening, reading and writing files.
 */

#include "vfsInt.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>
#include <utime.h>

namespace vfs {
namespace {

/* Where a path leads: its mount and the part below the mount point. */
struct Target {
    MountRef mount;
    std::string relative;
};

bool
Resolve(Tcl_Obj *pathPtr, Target *target)
{
    if (!MountsExist()) {
	return false;
    }
    Tcl_Obj *norm = Tcl_FSGetNormalizedPath(nullptr, pathPtr);
    if (norm == nullptr) {
	return false;
    }
    int length;
    const char *text = Tcl_GetStringFromObj(norm, &length);
    target->mount = MountForPath(text, static_cast<size_t>(length),
	    &target->relative);
    return target->mount != nullptr;
}

/*
 * Does the path, walked as given, enter a mount before a ".." leads back
 * out of it? Such a path ends up outside every mount, yet the native
 * filesystem would hand it to the kernel as given, where the mount point
 * is no directory: this filesystem claims it and passes each operation on
 * with the normalised path instead.
 */
bool
LeavesMount(Tcl_Obj *pathPtr)
{
    if (std::strstr(Tcl_GetString(pathPtr), "..") == nullptr) {
	return false;
    }
    int n;
    Tcl_Obj *parts = Tcl_FSSplitPath(pathPtr, &n);
    if (parts == nullptr) {
	return false;
    }
    Tcl_IncrRefCount(parts);
    bool leaves = false;
    for (int i = 1; i < n && !leaves; i++) {
	Tcl_Obj *part;
	Tcl_ListObjIndex(nullptr, parts, i, &part);
	if (std::strcmp(Tcl_GetString(part), "..") != 0) {
	    continue;
	}
	Tcl_Obj *prefix = Tcl_FSJoinPath(parts, i);
	Tcl_IncrRefCount(prefix);
	Target target;
	leaves = Resolve(prefix, &target);
	Tcl_DecrRefCount(prefix);
    }
    Tcl_DecrRefCount(parts);
    return leaves;
}

/* A claimed path outside every mount: its normalised form, else NULL. */
Tcl_Obj *
Outside(Tcl_Obj *pathPtr)
{
    Target target;
    return Resolve(pathPtr, &target) ? nullptr
	    : Tcl_FSGetNormalizedPath(nullptr, pathPtr);
}

/* The filesystem that serves such a path; NULL if none but this one. */
const Tcl_Filesystem *
OtherFilesystem(Tcl_Obj *norm)
{
    const Tcl_Filesystem *fs = Tcl_FSGetFileSystemForPath(norm);
    return fs == &filesystem ? nullptr : fs;
}

/*
 * Runs one operation whose only outcome is success or an errno: the common
 * shape of access, mkdir, delete and utime. Result: 0 or -1 with errno set.
 */
int
SimpleCall(Tcl_Obj *pathPtr, const char *op,
	std::initializer_list<Tcl_Obj *> args = {})
{
    Target target;
    int code = ENOENT;
    if (Resolve(pathPtr, &target)) {
	HandlerCall call(target.mount, pathPtr, target.relative);
	code = call.Run(op, args) ? 0 : call.Errno();
    } else {
	for (Tcl_Obj *arg : args) {
	    Tcl_IncrRefCount(arg);
	    Tcl_DecrRefCount(arg);
	}
    }
    if (code != 0) {
	Tcl_SetErrno(code);
	return -1;
    }
    return 0;
}

/* The file type word of a stat record to its mode bits; 0 if unknown. */
int
TypeBits(const char *type)
{
    static const struct { const char *name; int bits; } types[] = {
	{"file", S_IFREG}, {"directory", S_IFDIR}, {"link", S_IFLNK},
	{"characterSpecial", S_IFCHR}, {"blockSpecial", S_IFBLK},
	{"fifo", S_IFIFO}, {"socket", S_IFSOCK},
    };
    for (const auto &t : types) {
	if (std::strcmp(type, t.name) == 0) {
	    return t.bits;
	}
    }
    return 0;
}

/* Fills buf from a stat record (key-value list); false if it is none. */
bool
FillStat(Tcl_Obj *record, Tcl_StatBuf *buf)
{
    int objc;
    Tcl_Obj **objv;
    if (Tcl_ListObjGetElements(nullptr, record, &objc, &objv) != TCL_OK
	    || objc % 2 != 0) {
	return false;
    }
    std::memset(buf, 0, sizeof(*buf));
    int typeBits = 0;
    Tcl_WideInt mode = 0;
    for (int i = 0; i < objc; i += 2) {
	const char *key = Tcl_GetString(objv[i]);
	if (std::strcmp(key, "type") == 0) {
	    typeBits = TypeBits(Tcl_GetString(objv[i + 1]));
	    continue;
	}
	Tcl_WideInt value;
	if (Tcl_GetWideIntFromObj(nullptr, objv[i + 1], &value) != TCL_OK) {
	    continue;		/* Such as an inode given as a row path. */
	}
	if (std::strcmp(key, "mode") == 0) {
	    mode = value;
	} else if (std::strcmp(key, "size") == 0) {
	    buf->st_size = value;
	} else if (std::strcmp(key, "mtime") == 0) {
	    buf->st_mtime = value;
	} else if (std::strcmp(key, "atime") == 0) {
	    buf->st_atime = value;
	} else if (std::strcmp(key, "ctime") == 0) {
	    buf->st_ctime = value;
	} else if (std::strcmp(key, "nlink") == 0) {
	    buf->st_nlink = value;
	} else if (std::strcmp(key, "uid") == 0) {
	    buf->st_uid = value;
	} else if (std::strcmp(key, "gid") == 0) {
	    buf->st_gid = value;
	} else if (std::strcmp(key, "ino") == 0) {
	    buf->st_ino = value;
	} else if (std::strcmp(key, "dev") == 0) {
	    buf->st_dev = value;
	}
    }
    if (typeBits == 0) {
	return false;
    }
    buf->st_mode = static_cast<mode_t>((mode & 07777) | typeBits);
    buf->st_blksize = 4096;
    buf->st_blocks = (buf->st_size + 511) / 512;
    return true;
}

int
StatProc(Tcl_Obj *pathPtr, Tcl_StatBuf *buf)
{
    if (Tcl_Obj *norm = Outside(pathPtr)) {
	return Tcl_FSStat(norm, buf);
    }
    Target target;
    int code = ENOENT;
    if (Resolve(pathPtr, &target)) {
	HandlerCall call(target.mount, pathPtr, target.relative);
	if (call.Run("stat")) {
	    code = FillStat(call.Result(), buf) ? 0 : ENOENT;
	} else {
	    code = call.Errno();
	}
    }
    if (code != 0) {
	Tcl_SetErrno(code);
	return -1;
    }
    return 0;
}

int
PathInFilesystem(Tcl_Obj *pathPtr, ClientData *clientDataPtr)
{
    Target target;
    if (!Resolve(pathPtr, &target) && !LeavesMount(pathPtr)) {
	return -1;
    }
    *clientDataPtr = nullptr;
    return TCL_OK;
}

int
LstatProc(Tcl_Obj *pathPtr, Tcl_StatBuf *buf)
{
    if (Tcl_Obj *norm = Outside(pathPtr)) {
	return Tcl_FSLstat(norm, buf);
    }
    return StatProc(pathPtr, buf);	/* Mounts have no links. */
}

int
AccessProc(Tcl_Obj *pathPtr, int mode)
{
    if (Tcl_Obj *norm = Outside(pathPtr)) {
	return Tcl_FSAccess(norm, mode);
    }
    return SimpleCall(pathPtr, "access", {Tcl_NewIntObj(mode)});
}

/*
 * The handler's mode word for open flags: "" reads; writing without
 * truncation appends, so "r+" arrives as "a+".
 */
const char *
HandlerMode(int flags)
{
    switch (flags & O_ACCMODE) {
    case O_RDONLY:
	return "";
    case O_WRONLY:
	return (flags & O_TRUNC) ? "w" : "a";
    default:
	return (flags & O_TRUNC) ? "w+" : "a+";
    }
}

void
OpenFailed(Tcl_Interp *interp, Tcl_Obj *pathPtr, int code)
{
    Tcl_SetErrno(code);
    if (interp != nullptr) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf("couldn't open \"%s\": %s",
		Tcl_GetString(pathPtr), Tcl_PosixError(interp)));
    }
}

/* A writing open's close command, run while its channel is still open. */
struct CloseCommand {
    Tcl_Interp *interp;
    Tcl_Obj *script;
    Tcl_Channel channel;
};

void
RunCloseCommand(ClientData clientData)
{
    CloseCommand *cc = static_cast<CloseCommand *>(clientData);
    Tcl_Interp *interp = cc->interp;

    if (!Tcl_InterpDeleted(interp)) {
	Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_OK);
	/* The handler stores what was written: hand it all to the driver. */
	Tcl_Flush(cc->channel);

	/* The channel left the handler's interpreter when it was opened;
	 * the command names it, so it comes back for the command's time. */
	bool borrowed = !Tcl_IsChannelRegistered(interp, cc->channel);
	if (borrowed) {
	    Tcl_RegisterChannel(interp, cc->channel);
	}
	int code = Tcl_EvalObjEx(interp, cc->script, TCL_EVAL_GLOBAL);
	if (code != TCL_OK) {
	    /* Close cannot fail from here; the failure must not go unseen. */
	    Tcl_BackgroundException(interp, code);
	}
	if (borrowed) {
	    Tcl_DetachChannel(interp, cc->channel);
	}
	Tcl_RestoreInterpState(interp, state);
    }
    Tcl_DecrRefCount(cc->script);
    Tcl_Release(interp);
    delete cc;
}

Tcl_Channel
OpenProc(Tcl_Interp *interp, Tcl_Obj *pathPtr, int flags, int permissions)
{
    if (Tcl_Obj *norm = Outside(pathPtr)) {
	const Tcl_Filesystem *fs = OtherFilesystem(norm);
	if (fs != nullptr && fs->openFileChannelProc != nullptr) {
	    return fs->openFileChannelProc(interp, norm, flags, permissions);
	}
    }
    Target target;
    if (!Resolve(pathPtr, &target)) {
	OpenFailed(interp, pathPtr, ENOENT);
	return nullptr;
    }

    /* What a native open checks before it creates or requires a file. */
    bool writing = (flags & O_ACCMODE) != O_RDONLY;
    if ((writing && !(flags & O_CREAT)) || (flags & (O_CREAT | O_EXCL))
	    == (O_CREAT | O_EXCL)) {
	Tcl_StatBuf buf;
	bool exists = StatProc(pathPtr, &buf) == 0;
	if (!exists && !(flags & O_CREAT)) {
	    OpenFailed(interp, pathPtr, Tcl_GetErrno());
	    return nullptr;
	}
	if (exists && (flags & O_EXCL)) {
	    OpenFailed(interp, pathPtr, EEXIST);
	    return nullptr;
	}
    }

    Tcl_Channel channel = nullptr;
    Tcl_Obj *message = nullptr;
    int code = 0;
    {
	HandlerCall call(target.mount, pathPtr, target.relative);
	Tcl_Interp *handlerInterp = call.Interp();
	int objc = 0;
	Tcl_Obj **objv = nullptr;

	if (!call.Run("open", {Tcl_NewStringObj(HandlerMode(flags), -1),
		Tcl_NewIntObj(permissions)})) {
	    if (call.PosixFailure()) {
		code = call.Errno();
	    } else {
		message = call.Result();
		Tcl_IncrRefCount(message);
	    }
	} else if (Tcl_ListObjGetElements(nullptr, call.Result(), &objc,
		&objv) != TCL_OK || objc < 1 || objc > 2
		|| (channel = Tcl_GetChannel(handlerInterp,
			Tcl_GetString(objv[0]), nullptr)) == nullptr) {
	    message = Tcl_ObjPrintf("couldn't open \"%s\": the file system "
		    "handler returned \"%s\", which is no channel",
		    Tcl_GetString(pathPtr), Tcl_GetString(call.Result()));
	    Tcl_IncrRefCount(message);
	} else if (Tcl_DetachChannel(handlerInterp, channel) != TCL_OK) {
	    message = Tcl_ObjPrintf("couldn't open \"%s\": the file system "
		    "handler returned a standard channel",
		    Tcl_GetString(pathPtr));
	    Tcl_IncrRefCount(message);
	    channel = nullptr;
	} else if (objc == 2 && Tcl_GetCharLength(objv[1]) > 0) {
	    CloseCommand *cc = new CloseCommand{handlerInterp, objv[1],
		    channel};
	    Tcl_IncrRefCount(cc->script);
	    Tcl_Preserve(handlerInterp);
	    Tcl_CreateCloseHandler(channel, RunCloseCommand, cc);
	}
    }

    if (message != nullptr) {
	if (interp != nullptr) {
	    Tcl_SetObjResult(interp, message);
	}
	Tcl_DecrRefCount(message);
	Tcl_SetErrno(ENOENT);
	return nullptr;
    }
    if (code != 0) {
	OpenFailed(interp, pathPtr, code);
	return nullptr;
    }
    return channel;
}

/* Lists the mount points that lie directly in a directory of any filesystem. */
int
ListMounts(Tcl_Obj *resultPtr, Tcl_Obj *pathPtr, const char *pattern)
{
    Tcl_Obj *norm = Tcl_FSGetNormalizedPath(nullptr, pathPtr);
    if (norm == nullptr || pattern == nullptr) {
	return TCL_OK;
    }
    std::string dir = Tcl_GetString(norm);
    for (const MountRef &m : MountsOfThread()) {
	size_t slash = m->path.rfind('/');
	if (m->volume || slash == std::string::npos) {
	    continue;
	}
	std::string parent = m->path.substr(0, slash == 0 ? 1 : slash);
	std::string tail = m->path.substr(slash + 1);
	if (parent == dir && !tail.empty()
		&& Tcl_StringCaseMatch(tail.c_str(), pattern, 0)) {
	    Tcl_ListObjAppendElement(nullptr, resultPtr,
		    Tcl_NewStringObj(m->path.c_str(), -1));
	}
    }
    return TCL_OK;
}

/*
 * Does a found path pass glob's rules beyond the handler's matching? As on
 * native directories, names beginning with "." appear only when the pattern
 * begins with "." or -types asks for hidden files, and the permission words
 * of -types are checked by access.
 */
bool
GlobAccepts(Tcl_Obj *found, const char *pattern, int perm)
{
    const char *path = Tcl_GetString(found);
    const char *slash = std::strrchr(path, '/');
    bool hidden = (slash ? slash[1] : path[0]) == '.';
    bool wantHidden = (perm & TCL_GLOB_PERM_HIDDEN) != 0;

    if (wantHidden && !hidden) {
	return false;
    }
    if (pattern != nullptr && hidden && !wantHidden && pattern[0] != '.') {
	return false;
    }
    static const struct { int perm; int mode; bool wanted; } checks[] = {
	{TCL_GLOB_PERM_R, R_OK, true}, {TCL_GLOB_PERM_W, W_OK, true},
	{TCL_GLOB_PERM_X, X_OK, true}, {TCL_GLOB_PERM_RONLY, W_OK, false},
    };
    for (const auto &c : checks) {
	if ((perm & c.perm) && (Tcl_FSAccess(found, c.mode) == 0) != c.wanted) {
	    return false;
	}
    }
    return true;
}

/*
 * Lists a directory outside the mounts through its own filesystem, giving
 * the found paths below the path as the caller spelled it, as a native
 * listing does (glob -tails relies on that).
 */
int
MatchElsewhere(Tcl_Interp *interp, Tcl_Obj *resultPtr, Tcl_Obj *pathPtr,
	Tcl_Obj *norm, const char *pattern, Tcl_GlobTypeData *types)
{
    const Tcl_Filesystem *fs = OtherFilesystem(norm);
    if (fs == nullptr || fs->matchInDirectoryProc == nullptr) {
	return TCL_OK;
    }
    Tcl_IncrRefCount(norm);
    Tcl_Obj *found = Tcl_NewObj();
    Tcl_IncrRefCount(found);
    int code = fs->matchInDirectoryProc(interp, found, norm, pattern, types);
    int objc = 0;
    Tcl_Obj **objv;
    if (code == TCL_OK && Tcl_ListObjGetElements(nullptr, found, &objc,
	    &objv) == TCL_OK) {
	int normLength, givenLength;
	const char *normText = Tcl_GetStringFromObj(norm, &normLength);
	const char *given = Tcl_GetStringFromObj(pathPtr, &givenLength);
	for (int i = 0; i < objc; i++) {
	    int length;
	    const char *text = Tcl_GetStringFromObj(objv[i], &length);
	    Tcl_Obj *path = objv[i];
	    if (length >= normLength
		    && std::strncmp(text, normText, normLength) == 0
		    && (text[normLength] == '/' || text[normLength] == '\0')) {
		path = Tcl_NewStringObj(given, givenLength);
		Tcl_AppendToObj(path, text + normLength, length - normLength);
	    }
	    Tcl_ListObjAppendElement(nullptr, resultPtr, path);
	}
    }
    Tcl_DecrRefCount(found);
    Tcl_DecrRefCount(norm);
    return code;
}

int
MatchInDirectoryProc(Tcl_Interp *interp, Tcl_Obj *resultPtr,
	Tcl_Obj *pathPtr, const char *pattern, Tcl_GlobTypeData *types)
{
    if (types != nullptr && (types->type & TCL_GLOB_TYPE_MOUNT)) {
	return ListMounts(resultPtr, pathPtr, pattern);
    }
    if (Tcl_Obj *norm = Outside(pathPtr)) {
	return MatchElsewhere(interp, resultPtr, pathPtr, norm, pattern,
		types);
    }
    Target target;
    if (!Resolve(pathPtr, &target)) {
	return TCL_OK;
    }

    HandlerCall call(target.mount, pathPtr, target.relative);
    if (!call.Run("matchindirectory", {
	    Tcl_NewStringObj(pattern ? pattern : "", -1),
	    Tcl_NewIntObj(types ? types->type : 0)})) {
	if (!call.PosixFailure()) {
	    return TCL_OK;		/* Counts as a missing directory. */
	}
	int code = call.Errno();
	if (interp != nullptr) {
	    Tcl_SetErrno(code);
	    Tcl_SetObjResult(interp, Tcl_ObjPrintf(
		    "couldn't read directory \"%s\": %s",
		    Tcl_GetString(pathPtr), Tcl_PosixError(interp)));
	}
	Tcl_SetErrno(code);
	return TCL_ERROR;
    }

    int objc;
    Tcl_Obj **objv;
    if (Tcl_ListObjGetElements(nullptr, call.Result(), &objc, &objv)
	    != TCL_OK) {
	return TCL_OK;
    }
    int perm = types ? types->perm : 0;
    for (int i = 0; i < objc; i++) {
	if (GlobAccepts(objv[i], pattern, perm)) {
	    Tcl_ListObjAppendElement(nullptr, resultPtr, objv[i]);
	}
    }
    return TCL_OK;
}

int
UtimeProc(Tcl_Obj *pathPtr, struct utimbuf *tval)
{
    if (Tcl_Obj *norm = Outside(pathPtr)) {
	return Tcl_FSUtime(norm, tval);
    }
    Tcl_WideInt now = static_cast<Tcl_WideInt>(std::time(nullptr));
    Tcl_WideInt actime = tval ? static_cast<Tcl_WideInt>(tval->actime) : now;
    Tcl_WideInt modtime = tval ? static_cast<Tcl_WideInt>(tval->modtime) : now;
    return SimpleCall(pathPtr, "utime",
	    {Tcl_NewWideIntObj(actime), Tcl_NewWideIntObj(modtime)});
}

Tcl_Obj *
ListVolumesProc()
{
    if (!VolumesExist()) {
	return nullptr;
    }
    Tcl_Obj *list = Tcl_NewObj();
    for (const MountRef &m : MountsOfThread()) {
	if (m->volume) {
	    Tcl_ListObjAppendElement(nullptr, list,
		    Tcl_NewStringObj(m->path.c_str(), -1));
	}
    }
    Tcl_IncrRefCount(list);
    return list;
}

const char *const *
FileAttrStringsProc(Tcl_Obj *pathPtr, Tcl_Obj **objPtrRef)
{
    if (Tcl_Obj *norm = Outside(pathPtr)) {
	return Tcl_FSFileAttrStrings(norm, objPtrRef);
    }
    Target target;
    *objPtrRef = nullptr;
    int code = ENOENT;
    if (Resolve(pathPtr, &target)) {
	HandlerCall call(target.mount, pathPtr, target.relative);
	if (call.Run("fileattributes")) {
	    /* Tcl takes over a value without references. */
	    *objPtrRef = Tcl_DuplicateObj(call.Result());
	    code = 0;
	} else {
	    code = call.Errno();
	}
    }
    Tcl_SetErrno(code);
    return nullptr;
}

/* Reports a failed attribute call on interp, which may be NULL. */
int
AttrFailed(Tcl_Interp *interp, Tcl_Obj *pathPtr, const char *what, int code,
	Tcl_Obj *message)
{
    if (interp != nullptr) {
	if (message != nullptr) {
	    Tcl_SetObjResult(interp, message);
	} else {
	    Tcl_SetErrno(code);
	    Tcl_SetObjResult(interp, Tcl_ObjPrintf("could not %s \"%s\": %s",
		    what, Tcl_GetString(pathPtr), Tcl_PosixError(interp)));
	}
    }
    if (message != nullptr) {
	Tcl_DecrRefCount(message);
    }
    Tcl_SetErrno(code);
    return TCL_ERROR;
}

/*
 * Shared by get and set: the handler's own message for its non-POSIX
 * errors (it knows what was wrong with the attribute), Tcl's standard text
 * for POSIX ones.
 */
int
AttrCall(Tcl_Interp *interp, Tcl_Obj *pathPtr, const char *what,
	std::initializer_list<Tcl_Obj *> args, Tcl_Obj **resultPtr)
{
    Target target;
    if (!Resolve(pathPtr, &target)) {
	for (Tcl_Obj *arg : args) {
	    Tcl_IncrRefCount(arg);
	    Tcl_DecrRefCount(arg);
	}
	return AttrFailed(interp, pathPtr, what, ENOENT, nullptr);
    }
    int code;
    Tcl_Obj *message = nullptr;
    {
	HandlerCall call(target.mount, pathPtr, target.relative);
	if (call.Run("fileattributes", args)) {
	    if (resultPtr != nullptr) {
		*resultPtr = Tcl_DuplicateObj(call.Result());
	    }
	    return TCL_OK;
	}
	code = call.Errno();
	if (!call.PosixFailure()) {
	    message = call.Result();
	    Tcl_IncrRefCount(message);
	}
    }
    return AttrFailed(interp, pathPtr, what, code, message);
}

int
FileAttrsGetProc(Tcl_Interp *interp, int index, Tcl_Obj *pathPtr,
	Tcl_Obj **objPtrRef)
{
    if (Tcl_Obj *norm = Outside(pathPtr)) {
	return Tcl_FSFileAttrsGet(interp, index, norm, objPtrRef);
    }
    return AttrCall(interp, pathPtr, "read", {Tcl_NewIntObj(index)},
	    objPtrRef);
}

int
FileAttrsSetProc(Tcl_Interp *interp, int index, Tcl_Obj *pathPtr,
	Tcl_Obj *objPtr)
{
    if (Tcl_Obj *norm = Outside(pathPtr)) {
	return Tcl_FSFileAttrsSet(interp, index, norm, objPtr);
    }
    return AttrCall(interp, pathPtr, "set attributes of",
	    {Tcl_NewIntObj(index), objPtr}, nullptr);
}

int
CreateDirectoryProc(Tcl_Obj *pathPtr)
{
    if (Tcl_Obj *norm = Outside(pathPtr)) {
	return Tcl_FSCreateDirectory(norm);
    }
    return SimpleCall(pathPtr, "createdirectory");
}

int
RemoveDirectoryProc(Tcl_Obj *pathPtr, int recursive, Tcl_Obj **errorPtr)
{
    if (Tcl_Obj *norm = Outside(pathPtr)) {
	return Tcl_FSRemoveDirectory(norm, recursive, errorPtr);
    }
    if (SimpleCall(pathPtr, "removedirectory",
	    {Tcl_NewIntObj(recursive != 0)}) == 0) {
	return TCL_OK;
    }
    int code = Tcl_GetErrno();
    /* Tcl's file commands know a non-empty directory by EEXIST. */
    if (code == ENOTEMPTY) {
	code = EEXIST;
    }
    *errorPtr = pathPtr;
    Tcl_IncrRefCount(pathPtr);
    Tcl_SetErrno(code);
    return TCL_ERROR;
}

int
DeleteFileProc(Tcl_Obj *pathPtr)
{
    if (Tcl_Obj *norm = Outside(pathPtr)) {
	return Tcl_FSDeleteFile(norm);
    }
    return SimpleCall(pathPtr, "deletefile");
}

int
ChdirProc(Tcl_Obj *pathPtr)
{
    if (Tcl_Obj *norm = Outside(pathPtr)) {
	const Tcl_Filesystem *fs = OtherFilesystem(norm);
	if (fs != nullptr && fs->chdirProc != nullptr) {
	    return fs->chdirProc(norm);
	}
    }
    Tcl_StatBuf buf;
    if (StatProc(pathPtr, &buf) != 0) {
	return -1;
    }
    if (!S_ISDIR(buf.st_mode)) {
	Tcl_SetErrno(ENOTDIR);
	return -1;
    }
    return 0;
}

} // namespace

const Tcl_Filesystem filesystem = {
    "vfs",
    sizeof(Tcl_Filesystem),
    TCL_FILESYSTEM_VERSION_1,
    PathInFilesystem,
    nullptr,			/* dupInternalRepProc: no internal rep */
    nullptr,			/* freeInternalRepProc */
    nullptr,			/* internalToNormalizedProc */
    nullptr,			/* createInternalRepProc */
    nullptr,			/* normalizePathProc: the native one serves */
    nullptr,			/* filesystemPathTypeProc */
    nullptr,			/* filesystemSeparatorProc: "/" */
    StatProc,
    AccessProc,
    OpenProc,
    MatchInDirectoryProc,
    UtimeProc,
    nullptr,			/* linkProc: no links */
    ListVolumesProc,
    FileAttrStringsProc,
    FileAttrsGetProc,
    FileAttrsSetProc,
    CreateDirectoryProc,
    RemoveDirectoryProc,
    DeleteFileProc,
    nullptr,			/* copyFileProc: Tcl copies through channels */
    nullptr,			/* renameFileProc: Tcl copies and deletes */
    nullptr,			/* copyDirectoryProc */
    LstatProc,
    nullptr,			/* loadFileProc: Tcl loads a temporary copy */
    nullptr,			/* getCwdProc: Tcl keeps the directory */
    ChdirProc,
};

void
MountsChanged()
{
    Tcl_FSMountsChanged(&filesystem);
}

} // namespace vfs
