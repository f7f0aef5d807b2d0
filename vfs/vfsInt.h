/*
 * vfsInt.h --
 *
 *	Declarations shared by the parts of the virtual file system core: the
 *	process-wide mount table, the calls of handler commands, and the
 *	filesystem that Tcl's I/O layer consults for every path.
 *
 *	Errors as in Tcl: commands return TCL_ERROR with the message in the
 *	interpreter's result; the filesystem's procedures answer Tcl's I/O
 *	layer as it expects (-1 or NULL, with errno set).
 */

#ifndef VFS_INT_H
#define VFS_INT_H

#include <tcl.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace vfs {

/*
 * One mount point and the handler that serves everything below it. A mount
 * is immutable once made; the table hands out shared references so that a
 * handler may unmount its own mount while it is being called.
 */
struct Mount {
    std::string path;	/* Normalised mount point, or the volume as given. */
    std::string alias;	/* The mount point as Tcl's normalisation spells
			 * the paths below it when the mount point is
			 * reached through a symbolic link; else empty. */
    bool volume = false;
    std::string handler;	/* Command prefix, kept as text: Tcl values
				 * belong to one thread, the table does not. */
    Tcl_Interp *interp = nullptr;	/* Where the handler runs. */
    Tcl_ThreadId thread = nullptr;	/* The thread of that interpreter. */
};
using MountRef = std::shared_ptr<const Mount>;

/* vfsMounts.cpp */
bool MountAdd(MountRef mount);
bool MountRemove(const std::string &path);
void MountRemoveInterp(Tcl_Interp *interp);
MountRef MountFind(const std::string &path);
MountRef MountForPath(const char *normPath, size_t length,
	std::string *relative);
std::vector<MountRef> MountsOfThread();
std::vector<std::string> MountPoints();
bool MountsExist();
bool VolumesExist();

/*
 * One evaluation context for a handler: the handler's interpreter is kept
 * alive and its state (result, error information) saved for the lifetime of
 * the object, so that a file operation leaves no trace in that interpreter.
 */
class HandlerCall {
public:
    HandlerCall(MountRef mount, Tcl_Obj *pathPtr, std::string relative);
    ~HandlerCall();
    HandlerCall(const HandlerCall &) = delete;
    HandlerCall &operator=(const HandlerCall &) = delete;

    /* Evaluates {*}handler op root relative actualpath args...; true on
     * success. The arguments may have a reference count of zero. */
    bool Run(const char *op, std::initializer_list<Tcl_Obj *> args = {});

    Tcl_Interp *Interp() const { return interp_; }
    /* The handler's result on success, its error message on failure. */
    Tcl_Obj *Result() const { return result_; }
    /* After a failure: the POSIX code the handler gave, else ENOENT. */
    int Errno() const { return errno_; }
    bool PosixFailure() const { return posix_; }

private:
    MountRef mount_;
    Tcl_Obj *path_;
    std::string relative_;
    Tcl_Interp *interp_;
    Tcl_InterpState state_ = nullptr;
    Tcl_Obj *result_ = nullptr;
    int errno_ = 0;
    bool posix_ = false;
};

/* vfsCall.cpp */
int ErrnoFromErrorCode(Tcl_Obj *errorCode);

/* vfsCmd.cpp: the per-interpreter script run on non-POSIX handler errors. */
Tcl_Obj *InternalErrorScript(Tcl_Interp *interp);

/* vfsFilesystem.cpp */
extern const Tcl_Filesystem filesystem;
void MountsChanged();

} // namespace vfs

#endif /* VFS_INT_H */
