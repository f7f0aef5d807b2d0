# A Tk program that hides its main window itself and goes on in the event loop.
label .hidden -text "hidden"
pack .hidden
wm withdraw .
set ready 1
