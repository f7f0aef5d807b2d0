# A procedure with a declared variable that has no value; the program's
# errorInfo and errorCode must be what it set, whatever the debugger shows.
namespace eval ns {
    variable declared
}
proc show {} {
    variable ::ns::declared
    set x 1
    list $::errorInfo $::errorCode
}
set ::errorInfo mine
set ::errorCode {MY CODE}
puts [show]
