set start 1
source {/work/wt/i2425/tevrun-10563/lib.tcl}
set total [sum 3]
set after [twice 5]
set last done
