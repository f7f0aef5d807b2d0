// The "vl" channel type: a channel over one bytes value.  Each channel is
// its own event source while watched, so that fileevent handlers and
// background copies on it run.
#include "vlChannel.h"

#include <cerrno>
#include <climits>
#include <cstdio>

#include "siasStrategy.h"
#include "vlbinding.h"

namespace {

int channelCounter = 0;  // process-wide: the first channel is vl1

struct ChannelEvent {
  Tcl_Event header;
  SiasStrategy* strategy;
};

int ChannelEventProc(Tcl_Event* ev, int) {
  SiasStrategy* s = ((ChannelEvent*)ev)->strategy;
  if (s->_watchMask != 0) Tcl_NotifyChannel(s->_chan, s->_watchMask);
  return 1;
}

int EventOfChannel(Tcl_Event* ev, ClientData data) {
  return ev->proc == ChannelEventProc && ((ChannelEvent*)ev)->strategy == (SiasStrategy*)data;
}

// The value is always ready: while watched, never let the notifier block.
void SetupProc(ClientData data, int) {
  SiasStrategy* s = (SiasStrategy*)data;
  if (s->_watchMask == 0) return;
  Tcl_Time zero = {0, 0};
  Tcl_SetMaxBlockTime(&zero);
}

void CheckProc(ClientData data, int) {
  SiasStrategy* s = (SiasStrategy*)data;
  if (s->_watchMask == 0) return;
  ChannelEvent* ev = (ChannelEvent*)ckalloc(sizeof(ChannelEvent));
  ev->header.proc = ChannelEventProc;
  ev->strategy = s;
  Tcl_QueueEvent(&ev->header, TCL_QUEUE_TAIL);
}

int CloseProc(ClientData data, Tcl_Interp*) {
  SiasStrategy* s = (SiasStrategy*)data;
  Tcl_DeleteEvents(EventOfChannel, s);
  if (s->_watchMask != 0) Tcl_DeleteEventSource(SetupProc, CheckProc, s);
  delete s;
  return 0;
}

int InputProc(ClientData data, char* buf, int toRead, int* errorCode) {
  SiasStrategy* s = (SiasStrategy*)data;
  t4_i64 n = s->DataRead(-1, buf, toRead);
  if (n < 0) {  // the row is gone
    *errorCode = EINVAL;
    return -1;
  }
  return (int)n;
}

int OutputProc(ClientData data, const char* buf, int toWrite, int* errorCode) {
  SiasStrategy* s = (SiasStrategy*)data;
  s->DataWrite(-1, buf, toWrite);
  if (s->Failure() != 0) {
    *errorCode = EINVAL;
    return -1;
  }
  return toWrite;
}

Tcl_WideInt WideSeekProc(ClientData data, Tcl_WideInt offset, int mode, int* errorCode) {
  SiasStrategy* s = (SiasStrategy*)data;
  Tcl_WideInt base;
  switch (mode) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = s->Position(); break;
    case SEEK_END: base = s->ValueSize(); break;
    default: *errorCode = EINVAL; return -1;
  }
  // Positions stay within what the file format can hold.
  if ((offset > 0 && base > INT32_MAX - offset) || base + offset < 0 || base + offset > INT32_MAX) {
    *errorCode = EINVAL;
    return -1;
  }
  s->DataSeek(base + offset);
  return base + offset;
}

int SeekProc(ClientData data, long offset, int mode, int* errorCode) {
  return (int)WideSeekProc(data, offset, mode, errorCode);
}

void WatchProc(ClientData data, int mask) {
  SiasStrategy* s = (SiasStrategy*)data;
  int old = s->_watchMask;
  s->_watchMask = mask & s->_validMask;
  if (old == 0 && s->_watchMask != 0) Tcl_CreateEventSource(SetupProc, CheckProc, s);
  if (old != 0 && s->_watchMask == 0) Tcl_DeleteEventSource(SetupProc, CheckProc, s);
  if (s->_watchMask != 0) {
    Tcl_Time zero = {0, 0};
    Tcl_SetMaxBlockTime(&zero);
  }
}

int GetHandleProc(ClientData, int, ClientData*) { return TCL_ERROR; }

Tcl_ChannelType vlChannelType = {
    (char*)"vl",
    TCL_CHANNEL_VERSION_5,
    CloseProc,
    InputProc,
    OutputProc,
    SeekProc,
    nullptr,  // set option
    nullptr,  // get option
    WatchProc,
    GetHandleProc,
    nullptr,  // close2
    nullptr,  // block mode: the value never blocks
    nullptr,  // flush
    nullptr,  // handler
    WideSeekProc,
    nullptr,  // thread action
    nullptr,  // truncate
};

}  // namespace

Tcl_Channel VlOpenChannel(Tcl_Interp* interp, c4_Storage& storage, const c4_View& view,
                          const c4_BytesProp& prop, int row, int mode) {
  if (mode == TCL_WRITABLE) prop(view[row]) = c4_Bytes();

  SiasStrategy* s = new SiasStrategy(storage, view, prop, row);
  char name[32];
  snprintf(name, sizeof name, "vl%d", ++channelCounter);
  s->_watchMask = 0;
  s->_validMask = mode;
  s->_interp = interp;
  s->_chan = Tcl_CreateChannel(&vlChannelType, name, s, mode);
  if (mode == (TCL_READABLE | TCL_WRITABLE)) Tcl_Seek(s->_chan, 0, SEEK_END);
  Tcl_RegisterChannel(interp, s->_chan);
  return s->_chan;
}

// vl::channel path prop ?mode?: a channel on the bytes value prop of the
// row that path names.
int VlTcl::ChannelCmd() {
  static const char* const modes[] = {"read", "write", "append", nullptr};
  static const int directions[] = {TCL_READABLE, TCL_WRITABLE, TCL_READABLE | TCL_WRITABLE};

  c4_RowRef row = asRowRef(objv[1], VlTcl::kExisting);
  if (Error() != TCL_OK) return Error();
  c4_View view = asView(objv[1]);
  int index = row.Cursor()._index;

  // A bytes column, or a name the view lacks (without a letter, or with B).
  c4_Property prop = AsProperty(objv[2], view);
  if (VlCheckProperty(interp, view, prop) != TCL_OK) return Fail();
  std::string name;
  char letter = 0;
  bool lettered = VlSplitSpec(objv[2], name, letter);
  bool absent = view.FindPropIndexByName(prop.Name()) < 0;
  if (prop.Type() != 'B' && (lettered || !absent)) return Fail("channel needs a bytes property");

  int mode = objc > 3 ? tcl_GetIndexFromObj(objv[3], modes) : 0;
  if (mode < 0) return Error();

  VlPath& path = AsPath(objv[1]);
  VlWorkspace::Item* item = path.GetItem();
  if (item == nullptr) {
    const char* p = path._path;
    item = work.Find(f4_GetToken(p));
  }
  if (item == nullptr) return Fail("no storage with this name");

  Tcl_Channel chan =
      VlOpenChannel(interp, item->_storage, view, c4_BytesProp(prop.Name()), index, directions[mode]);
  return tcl_SetObjResult(Tcl_NewStringObj(Tcl_GetChannelName(chan), -1));
}
