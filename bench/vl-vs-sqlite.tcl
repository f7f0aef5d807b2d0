# Vellum through the vl:: commands against Tcl's sqlite3 package, both in
# this one interpreter, on the same rows of (int key, int, double,
# 8-character string).  Run by vl-vs-sqlite.sh:
#   korvo vl-vs-sqlite.tcl SQLITE_LIBRARY WORK_DIR ROWS
# Prints the table rows of the section; each figure is the median of
# several runs, the two sides taken in turn so that drift hits both alike.
lassign $argv sqlitelib work rows
load $sqlitelib Sqlite3
cd $work

set lookups 100000
# Lookups through vl::view restrict: the first makes and checks the hash
# view, the later ones reuse it (view and map unchanged); the median of
# this many gives the per-lookup figure.
set hashLookups 20

proc median {list} { lindex [lsort -real $list] [expr {[llength $list] / 2}] }
# Microseconds of one evaluation of script at global level.
proc micros {script} {
    set t [clock microseconds]
    uplevel #0 $script
    expr {[clock microseconds] - $t}
}
# Runs ours and peer in turn, runs times each; medians in microseconds.
proc race {runs ours peer} {
    set a {}; set b {}
    for {set r 0} {$r < $runs} {incr r} {
        lappend a [micros $ours]
        lappend b [micros $peer]
    }
    list [median $a] [median $b]
}
proc ms {us} { format "%.1f ms" [expr {$us / 1000.0}] }
proc us {us} { format "%.1f us" $us }
proc goal {met text} { expr {$met ? "$text: met" : "$text: **missed**"} }
proc row {workload ours peer ratio {goal ""}} {
    puts "| $workload | $ours | $peer | [format %.2f $ratio] | $goal |"
}

# --- the rows, made once: key is a permutation of 0 .. rows-1
set data {}
for {set i 0} {$i < $rows} {incr i} {
    lappend data [expr {($i * 7919) % $rows}] [expr {$i % 1000}] [expr {$i * 0.5}] \
        [format %08x [expr {($i * 2654435761) & 0xffffffff}]]
}

proc vlInsert {} {
    catch {vl::file close b}
    file delete data.vl
    vl::file open b data.vl
    vl::view layout b.t {key:I n:I d:D s}
    foreach {k n d s} $::data { vl::row append b.t key $k n $n d $d s $s }
    vl::file commit b
}
proc sqInsert {} {
    catch {sq close}
    file delete data.sqlite
    sqlite3 sq data.sqlite
    # Neither side syncs: the engine never does.
    sq eval {PRAGMA synchronous = OFF; CREATE TABLE t (key INTEGER, n INTEGER, d REAL, s TEXT)}
    sq eval BEGIN
    foreach {k n d s} $::data { sq eval {INSERT INTO t VALUES ($k, $n, $d, $s)} }
    sq eval COMMIT
}
lassign [race 3 vlInsert sqInsert] vi si
# The same rows through a view object's insert end.
proc vlInsertObj {} {
    catch {vl::file close b}
    file delete data.vl
    vl::file open b data.vl
    vl::view layout b.t {key:I n:I d:D s}
    set t [vl::view open b.t]
    foreach {k n d s} $::data { $t insert end key $k n $n d $d s $s }
    $t close
    vl::file commit b
}
lassign [race 3 vlInsertObj sqInsert] vio sio
vlInsert
set vsize [file size data.vl]
set ssize [file size data.sqlite]

# The lookup structures: a hash map kept in the storage, and SQLite's index.
vl::view layout b.map {_H:I _R:I}
set vx [micros {vl::view restrict b.t b.map 1 0; vl::file commit b}]
set sx [micros {sq eval {CREATE INDEX t_key ON t (key)}}]
set vxsize [file size data.vl]
set sxsize [file size data.sqlite]

# 1M, 100k: the row count as a label
proc count {n} {
    if {$n % 1000000 == 0} { return "[expr {$n / 1000000}]M" }
    if {$n % 1000 == 0} { return "[expr {$n / 1000}]k" }
    return $n
}
row "bulk insert and commit, [count $rows] rows (`vl::row append`)" [ms $vi] [ms $si] [expr {double($vi) / $si}] \
    [goal [expr {$vi <= 0.7 * $si}] "ratio <= 0.7"]
row "bulk insert and commit, [count $rows] rows (view object `insert end`)" [ms $vio] [ms $sio] \
    [expr {double($vio) / $sio}] [goal [expr {$vio <= 0.5 * $sio}] "ratio <= 0.5"]
row "file size after the insert" "[expr {$vsize / 1024}] KB" "[expr {$ssize / 1024}] KB" \
    [expr {double($vsize) / $ssize}] [goal [expr {$vsize <= 0.8 * $ssize}] "ratio <= 0.8"]
row "build the key index and commit (hash map / CREATE INDEX)" [ms $vx] [ms $sx] [expr {double($vx) / $sx}]
row "file size with the key index" "[expr {$vxsize / 1024}] KB" "[expr {$sxsize / 1024}] KB" \
    [expr {double($vxsize) / $sxsize}]

# --- point lookups by random keys, fetching one value of the row
expr {srand(17)}
set keys {}
for {set i 0} {$i < $lookups} {incr i} { lappend keys [expr {int(rand() * $rows)}] }
# Through a hash view object on the stored map, and through vl::view
# restrict, which keeps its hash view while view and map are unchanged.
set vt [vl::view open b.t]
set mo [vl::view open b.map]
set hv [$vt view hash $mo 1]
proc vlHashFind {key} { $::hv get [$::hv find key $key] n }
proc vlRestrictFind {key} {
    lassign [vl::view restrict b.t b.map 1 $key] found pos
    vl::get b.t!$pos n
}
proc sqFind {key} { sq onecolumn {SELECT n FROM t WHERE key = $key} }
foreach key [lrange $keys 0 9] {
    if {[vlHashFind $key] != [sqFind $key] || [vlRestrictFind $key] != [sqFind $key]} {
        error "lookups of $key differ"
    }
}
proc vlLookups {} { foreach key $::keys { vlHashFind $key } }
proc sqLookups {} { foreach key $::keys { sqFind $key } }
lassign [race 3 vlLookups sqLookups] vh sl
row "[count $lookups] point lookups by key through a hash view (view object `find`, then `get`)" \
    [ms $vh] [ms $sl] [expr {double($vh) / $sl}] [goal [expr {$vh <= $sl}] "ratio <= 1"]
set times {}
foreach key [lrange $keys 0 [expr {$hashLookups - 1}]] { lappend times [micros [list vlRestrictFind $key]] }
set vr [median $times]
set sh [expr {double($sl) / $lookups}]
row "one point lookup through `vl::view restrict`, its hash view kept while view and map are unchanged (median of $hashLookups; SQLite: of [count $lookups])" \
    [us $vr] [us $sh] [expr {$vr / $sh}]
# The repeated restrict against one hash view lookup, both without the
# value read: every restrict after the first reuses the kept hash view.
set restrictKeys [lrange $keys 0 9999]
proc vlRestricts {} { foreach key $::restrictKeys { vl::view restrict b.t b.map 1 $key } }
proc vlHashFinds {} { foreach key $::restrictKeys { $::hv find key $key } }
vlRestricts
lassign [race 5 vlRestricts vlHashFinds] vrs vhf
set n [llength $restrictKeys]
row "a repeated `vl::view restrict` on the unchanged view against one hash view lookup (`find`), per lookup, median of 5 rounds of [count $n]" \
    [us [expr {double($vrs) / $n}]] [us [expr {double($vhf) / $n}]] [expr {double($vrs) / $vhf}] \
    [goal [expr {$vrs <= 5 * $vhf}] "ratio <= 5"]
foreach obj [list $hv $mo $vt] { $obj close }

# The same lookups by binary search on a view ordered by key (vl::view
# locate), which maps each key to its row of b.t.
vl::view layout b.byk {key:I row:I}
foreach r [vl::select b.t -sort key] {
    vl::row append b.byk key [vl::get b.t!$r key] row $r
}
proc vlLocate {key} { vl::get b.t![vl::get b.byk![vl::view locate b.byk $key] row] n }
foreach key [lrange $keys 0 99] {
    if {[vlLocate $key] != [sqFind $key]} { error "located lookups of $key differ" }
}
proc vlLocates {} { foreach key $::keys { vlLocate $key } }
lassign [race 3 vlLocates sqLookups] vo so
row "[count $lookups] point lookups by key through a view ordered by key (`vl::view locate`)" \
    [ms $vo] [ms $so] [expr {double($vo) / $so}]

# --- the sum of the int column
proc vlSum {} {
    set sum 0
    vl::loop c b.t { incr sum [vl::get $c n] }
    set ::vsum $sum
}
proc sqSum {} { set ::ssum [sq onecolumn {SELECT sum(n) FROM t}] }
proc sqSumLoop {} {
    set sum 0
    sq eval {SELECT n FROM t} { incr sum $n }
    set ::ssum $sum
}
lassign [race 5 vlSum sqSum] vs ss
if {$vsum != $ssum} { error "sums differ: $vsum, $ssum" }
lassign [race 5 vlSum sqSumLoop] vs2 ssl
if {$vsum != $ssum} { error "sums differ: $vsum, $ssum" }
row "sum of the int column: `vl::loop` against `select sum()`" [ms $vs] [ms $ss] [expr {double($vs) / $ss}]
row "sum of the int column: `vl::loop` + `vl::get` against a loop over `select n` in Tcl" [ms $vs2] [ms $ssl] \
    [expr {double($vs2) / $ssl}] [goal [expr {$vs2 <= $ssl}] "ratio <= 1"]
puts "| sum of the int column through a C-level path | none: the binding has no sum or column read | [ms $ss] | | |"

# --- sorted iteration: every row in key order, reading one value
proc vlSorted {} {
    set sum 0
    vl::cursor create c b.t
    foreach r [vl::select b.t -sort key] {
        vl::cursor position c $r
        incr sum [vl::get $c n]
    }
    set ::vsum $sum
}
proc sqSorted {} {
    set sum 0
    sq eval {SELECT n FROM t ORDER BY key} { incr sum $n }
    set ::ssum $sum
}
lassign [race 3 vlSorted sqSorted] vt st
if {$vsum != $ssum} { error "sorted sums differ: $vsum, $ssum" }
row "sorted iteration by key, one value per row (`vl::select -sort`; SQLite through its index)" \
    [ms $vt] [ms $st] [expr {double($vt) / $st}]
lassign [race 3 {vl::select b.t -sort key} {sq eval {SELECT rowid - 1 FROM t ORDER BY key}}] vso sso
row "of which the sort: row numbers in key order" [ms $vso] [ms $sso] [expr {double($vso) / $sso}]

# --- column work without an index: sorting, grouping, selecting
proc sameLength {a b what} {
    if {[llength $a] != [llength $b]} { error "$what: [llength $a] rows against [llength $b]" }
}
lassign [race 3 {set ::vr [vl::select b.t -sort n]} {set ::sr [sq eval {SELECT rowid - 1 FROM t ORDER BY n}]}] va sa
# Rows of equal n may come in another order on the two sides.
sameLength $vr $sr "sort on n"
row "`vl::select -sort n` (int) against `order by n`: [count $rows] row numbers" [ms $va] [ms $sa] \
    [expr {double($va) / $sa}] [goal [expr {$va <= 0.3 * $sa}] "ratio <= 0.3"]
lassign [race 3 {set ::vr [vl::select b.t -sort s]} {set ::sr [sq eval {SELECT rowid - 1 FROM t ORDER BY s}]}] va sa
if {$vr ne $sr} { error "the orders on s differ" }
row "`vl::select -sort s` (8-character text) against `order by s`" [ms $va] [ms $sa] \
    [expr {double($va) / $sa}] [goal [expr {$va <= 0.3 * $sa}] "ratio <= 0.3"]
proc vlGroups {} {
    set t [vl::view open b.t]
    set g [$t view groupby same:V n]
    set r {}
    set size [$g size]
    for {set i 0} {$i < $size} {incr i} { lappend r [$g get $i n] [$g get $i same] }
    $g close
    $t close
    set ::vr $r
}
lassign [race 3 vlGroups {set ::sr [sq eval {SELECT n, count(*) FROM t GROUP BY n}]}] va sa
if {$vr ne $sr} { error "the group counts differ" }
row "group counts: `view groupby same:V n`, then each group's size, against `group by n`" [ms $va] [ms $sa] \
    [expr {double($va) / $sa}] [goal [expr {$va <= 0.5 * $sa}] "ratio <= 0.5"]
foreach {opt value op goal} {-min 990 >= 0.3 -max 9 <= 0.3 -exact 500 = 0.3} {
    lassign [race 5 "set ::vr \[vl::select b.t $opt n $value\]" \
        "set ::sr \[sq eval {SELECT rowid - 1 FROM t WHERE n $op $value}\]"] va sa
    if {$vr ne $sr} { error "$opt n $value differs" }
    row "`vl::select $opt n $value` against `where n $op $value`" [ms $va] [ms $sa] \
        [expr {double($va) / $sa}] [goal [expr {$va <= $goal * $sa}] "ratio <= $goal"]
}
lassign [race 5 {set ::vr [vl::select b.t -glob s 0001*]} {set ::sr [sq eval {SELECT rowid - 1 FROM t WHERE s GLOB '0001*'}]}] va sa
if {$vr ne $sr} { error "-glob differs" }
row "`vl::select -glob s 0001*` against `where s glob '0001*'`" [ms $va] [ms $sa] \
    [expr {double($va) / $sa}] [goal [expr {$va <= 0.6 * $sa}] "ratio <= 0.6"]

vl::file close b
sq close

# --- opening a committed file and reading one row: 200 rows of 1 MB
# values against 200 rows of 10 KB values
foreach {name size} {big 1048576 small 10240} {
    file delete $name.vl $name.sqlite
    vl::file open f $name.vl
    vl::view layout f.v {n:I blob:B}
    sqlite3 sq $name.sqlite
    sq eval {PRAGMA synchronous = OFF; CREATE TABLE v (n INTEGER, blob BLOB)}
    sq eval BEGIN
    for {set i 0} {$i < 200} {incr i} {
        set blob [binary format a* [string repeat [format %c [expr {65 + $i % 26}]] $size]]
        vl::row append f.v n $i blob $blob
        sq eval {INSERT INTO v VALUES ($i, @blob)}
    }
    sq eval COMMIT
    sq close
    vl::file close f
    set mb($name) [expr {[file size $name.vl] / 1048576.0}]
}
proc vlOpen {name} {
    vl::file open f $name.vl -readonly
    set v [vl::get f.v!199 n]
    vl::file close f
    if {$v != 199} { error "read $v" }
}
proc sqOpen {name} {
    sqlite3 sq $name.sqlite -readonly 1
    set v [sq onecolumn {SELECT n FROM v WHERE rowid = 200}]
    sq close
    if {$v != 199} { error "read $v" }
}
race 5 {vlOpen big; vlOpen small} {sqOpen big; sqOpen small}
lassign [race 51 {vlOpen big} {sqOpen big}] vb sb
lassign [race 51 {vlOpen small} {sqOpen small}] vm sm
row [format "open a committed %.0f MB file, read one row, close (median of 51)" $mb(big)] \
    [us $vb] [us $sb] [expr {double($vb) / $sb}] [goal [expr {$vb < 1000}] "under 1 ms"]
row [format "the same for a %.1f MB file" $mb(small)] [us $vm] [us $sm] [expr {double($vm) / $sm}]
row [format "Vellum: %.0f MB file (ours) against %.1f MB file (peer)" $mb(big) $mb(small)] \
    [us $vb] [us $vm] [expr {double($vb) / $vm}] [goal [expr {$vb <= 1.1 * $vm}] "no slower (ratio <= 1.1, noise)"]
file delete big.vl big.sqlite small.vl small.sqlite data.vl data.sqlite
