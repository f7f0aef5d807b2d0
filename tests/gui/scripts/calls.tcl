# Calls the procedures that procs.tcl defined.
set quiet [whisper HELLO]
set loud [shout $quiet]
puts "$quiet $loud"
