// The channel type "vl": Tcl channels on the bytes value of one row, made
// by vl::channel, with a SiasStrategy as their device.
#ifndef DE4ZUV_VLCHANNEL_H
#define DE4ZUV_VLCHANNEL_H

#include <tcl.h>

#include "vellum/storage.h"

// Makes and registers a channel on prop of row in view; mode is TCL_READABLE,
// TCL_WRITABLE or both (append: positioned at the end).  A write-only
// channel first empties the value.  Returns the channel.
Tcl_Channel VlOpenChannel(Tcl_Interp* interp, c4_Storage& storage, const c4_View& view,
                          const c4_BytesProp& prop, int row, int mode);

#endif
