# Defines procedures for the breakpoints window; calls nothing.
proc shout {text} {
    return [string toupper $text]
}

proc whisper {text} {
    return [string tolower $text]
}
