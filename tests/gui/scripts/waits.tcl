# Runs on in the event loop until the test driver sets ::proceed.
set waiting 1
puts waiting
vwait ::proceed
puts done
