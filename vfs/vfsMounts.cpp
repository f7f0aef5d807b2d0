/*
 * vfsMounts.cpp --
 *
 *	The process-wide table of mount points. Paths are served only in the
 *	thread of the interpreter that mounted them, since a handler can only
 *	be evaluated there; listing and unmounting work from anywhere.
 */

#include "vfsInt.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace vfs {
namespace {

std::mutex tableMutex;
std::vector<MountRef> table;		/* In mount order. */
std::atomic<int> mountCount{0};
std::atomic<int> volumeCount{0};

void
Recount()
{
    int volumes = 0;
    for (const MountRef &m : table) {
	volumes += m->volume;
    }
    mountCount = static_cast<int>(table.size());
    volumeCount = volumes;
}

/*
 * Does the path lie at or below prefix? On success *restAt is where the part
 * relative to prefix begins.
 */
bool
Below(const char *path, size_t length, const std::string &prefix,
	bool exactOk, size_t *restAt)
{
    size_t n = prefix.size();
    if (n == 0 || length < n || std::memcmp(path, prefix.data(), n) != 0) {
	return false;
    }
    if (length == n) {
	*restAt = n;
	return exactOk;
    }
    if (prefix[n - 1] == '/') {		/* "/" itself, or a volume "x:/". */
	*restAt = n;
	return true;
    }
    if (path[n] == '/') {
	*restAt = n + 1;
	return true;
    }
    return false;
}

} // namespace

bool
MountAdd(MountRef mount)
{
    std::lock_guard<std::mutex> lock(tableMutex);
    for (const MountRef &m : table) {
	if (m->path == mount->path) {
	    return false;
	}
    }
    table.push_back(std::move(mount));
    Recount();
    return true;
}

bool
MountRemove(const std::string &path)
{
    std::lock_guard<std::mutex> lock(tableMutex);
    for (auto it = table.begin(); it != table.end(); ++it) {
	if ((*it)->path == path || (*it)->alias == path) {
	    table.erase(it);
	    Recount();
	    return true;
	}
    }
    return false;
}

void
MountRemoveInterp(Tcl_Interp *interp)
{
    std::lock_guard<std::mutex> lock(tableMutex);
    for (auto it = table.begin(); it != table.end();) {
	it = ((*it)->interp == interp) ? table.erase(it) : it + 1;
    }
    Recount();
}

MountRef
MountFind(const std::string &path)
{
    std::lock_guard<std::mutex> lock(tableMutex);
    for (const MountRef &m : table) {
	if (m->path == path || m->alias == path) {
	    return m;
	}
    }
    return nullptr;
}

/*
 * The mount that serves a normalised path in this thread: the deepest one,
 * so that a mount inside another mount takes its own part of the tree.
 */
MountRef
MountForPath(const char *normPath, size_t length, std::string *relative)
{
    if (!MountsExist()) {
	return nullptr;
    }
    Tcl_ThreadId self = Tcl_GetCurrentThread();
    std::lock_guard<std::mutex> lock(tableMutex);
    MountRef best;
    size_t bestLength = 0, bestRest = 0, rest;

    for (const MountRef &m : table) {
	if (m->thread != self) {
	    continue;
	}
	if (Below(normPath, length, m->path, true, &rest)
		&& m->path.size() > bestLength) {
	    best = m;
	    bestLength = m->path.size();
	    bestRest = rest;
	}
	/* Only the children: the link's target itself stays what it is. */
	if (Below(normPath, length, m->alias, false, &rest)
		&& m->alias.size() > bestLength) {
	    best = m;
	    bestLength = m->alias.size();
	    bestRest = rest;
	}
    }
    if (best) {
	relative->assign(normPath + bestRest, length - bestRest);
    }
    return best;
}

std::vector<MountRef>
MountsOfThread()
{
    Tcl_ThreadId self = Tcl_GetCurrentThread();
    std::lock_guard<std::mutex> lock(tableMutex);
    std::vector<MountRef> result;
    for (const MountRef &m : table) {
	if (m->thread == self) {
	    result.push_back(m);
	}
    }
    return result;
}

std::vector<std::string>
MountPoints()
{
    std::lock_guard<std::mutex> lock(tableMutex);
    std::vector<std::string> result;
    for (const MountRef &m : table) {
	result.push_back(m->path);
    }
    return result;
}

bool
MountsExist()
{
    return mountCount.load(std::memory_order_relaxed) > 0;
}

bool
VolumesExist()
{
    return volumeCount.load(std::memory_order_relaxed) > 0;
}

} // namespace vfs
