# Defines procedures for the breakpoints window; calls nothing.
proc shout {text} {
    set result [string toupper $text]
    return $result
}

proc whisper {text} {
    set result [string tolower $text]
    return $result
}
