# A Tk program of its own: a label in the main window and a handler that
# the test driver fires later from the event loop.
label .hello -text "hello"
pack .hello
proc poke {} {
    set ::poked 1
}
set ready 1
