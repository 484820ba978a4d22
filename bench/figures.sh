# The figures of the whole-process benchmarks, sourced by saver_bench.sh, monitors_bench.sh and
# wayland_bench.sh: each run appends one line of key=value figures with run= and name= to the
# file named by $results.

# field NAME KEY: the KEY figure of every run of NAME, one a line, in run order.
field() {
    awk -v name="$1" -v key="$2" '{
        found = ""
        for (i = 1; i <= NF; i++) {
            split($i, kv, "=")
            if (kv[1] == "name" && kv[2] == name) found = 1
            if (kv[1] == key) value = kv[2]
        }
        if (found) print value
    }' "$results"
}
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
thousands() { awk '{ printf "%.1f\n", $1 / 1000 }'; }
# ratios A B KEY [OFFSET]: per-run ratio (A - OFFSET) / B of the KEY figures.
ratios() { paste <(field "$1" "$3") <(field "$2" "$3") | awk -v offset="${4:-0}" '$2 > 0 { printf "%.3f\n", ($1 - offset) / $2 }'; }
row() { # LABEL SAVER FLOOR RATIO TARGET
    printf "%-34s %12s %12s %8s   %s\n" "$1" "$2" "$3" "$4" "$5"
}
