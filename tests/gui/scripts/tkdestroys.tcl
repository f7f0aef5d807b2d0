# A Tk program that ends by destroying its main window.
label .bye -text "bye"
pack .bye
destroy .
