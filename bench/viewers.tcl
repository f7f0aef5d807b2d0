# SQLite's side of bench/viewers.sh, through Tcl's sqlite3 package: the
# same workloads on an in-memory database, as far as SQL expresses them,
# each done inside SQLite by one statement so that no Tcl loop is timed.
# Prints one "name seconds" line per workload, the median of five runs.
package require sqlite3

proc median {name setup work} {
    set times {}
    for {set run 0} {$run < 5} {incr run} {
        catch {db close}
        sqlite3 db :memory:
        uplevel #0 $setup
        set t0 [clock microseconds]
        uplevel #0 $work
        lappend times [expr {([clock microseconds] - $t0) / 1e6}]
    }
    puts [format "%s %.4f" $name [lindex [lsort -real $times] 2]]
    flush stdout
}

# n rows (x) counting from 0.
proc numbers {n} {
    return "WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c WHERE x < [expr {$n - 1}])"
}

median append {
    db eval {CREATE TABLE t(k INTEGER, s TEXT)}
} {
    db eval "[numbers 1000000] INSERT INTO t SELECT x, 's' || (x % 1000) FROM c"
}

# Inserts of random keys that keep a table in key order.
median ordered_insert {
    db eval {CREATE TABLE o(k INTEGER, s TEXT)}
    db eval {CREATE UNIQUE INDEX o_k ON o(k)}
} {
    db eval "[numbers 100000] INSERT OR REPLACE INTO o
        SELECT abs(random()) % 1000000000, 's' || (x % 1000) FROM c"
}

# 1M lookups by key into 1M rows with even keys: half of them hit.
median ordered_lookup {
    db eval {CREATE TABLE o(k INTEGER, s TEXT)}
    db eval "[numbers 1000000] INSERT INTO o SELECT 2 * x, 's' || (x % 1000) FROM c"
    db eval {CREATE UNIQUE INDEX o_k ON o(k)}
    db eval {CREATE TABLE p(k INTEGER)}
    db eval "[numbers 1000000] INSERT INTO p SELECT abs(random()) % 2000000 FROM c"
} {
    db eval {SELECT count(o.k) FROM p LEFT JOIN o ON o.k = p.k}
}

foreach distinct {10 1000 1000000} {
    median group_$distinct [subst -nocommands {
        db eval {CREATE TABLE g(k INTEGER, s TEXT)}
        db eval "[numbers 1000000] INSERT INTO g SELECT (x * 7919) % $distinct, 's' || (x % 1000) FROM c"
    }] {
        db eval {SELECT count(*), sum(k + n) FROM (SELECT k, count(*) AS n FROM g GROUP BY k)}
    }
}
db close
