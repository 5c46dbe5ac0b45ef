#!/usr/bin/env bash
# flux_bench.sh - the cost of reading a flux capture: every sector of a 3-revolution SuperCard Pro
# capture of a 1.44 MB disk (about 90 MB, 45 million intervals), decoded by `dravine-cli info
# --sectors --json`, the whole process under callgrind: instructions per flux interval, then the
# wall time and the peak memory of a plain run. Ends in failure above 50 instructions an interval
# or 64 MB.
#
#   bash bench/flux_bench.sh BUILD_DIR     (a build with its tests: dravine-make-flux is one)
set -euo pipefail
build=$(realpath "${1:?usage: flux_bench.sh BUILD_DIR}")
cli=$build/cli/dravine-cli
make=$build/tests/dravine-make-flux
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(cd "$(dirname "$0")" && pwd)

bash "$here/make-bench-images.sh" "$work/src" >/dev/null
"$make" "$work/src/fd144.img" scp "$work/fd144.scp" --revolutions 3
intervals=$(python3 - "$work/fd144.scp" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
total = 0
for i in range(168):
    o = struct.unpack_from('<I', d, 0x10 + 4 * i)[0]
    if o:
        total += sum(struct.unpack_from('<I', d, o + 4 + 12 * r + 4)[0] for r in range(d[5]))
print(total)
PY
)
valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$cli" info "$work/fd144.scp" --sectors --json \
  >/dev/null 2>"$work/cg.err"
instructions=$(sed -n 's/.*refs: *//p' "$work/cg.err" | tr -d ,)
/usr/bin/time -f '%e %M' -o "$work/time" "$cli" info "$work/fd144.scp" --sectors --json >/dev/null
read -r wall peak <"$work/time"
per=$(echo "scale=1; $instructions / $intervals" | bc)
echo "capture: $(stat -c %s "$work/fd144.scp") bytes, $intervals intervals"
echo "instructions: $instructions, $per per interval"
echo "wall time: $wall s, peak memory: $((peak / 1024)) MB"
awk -v p="$per" -v m="$peak" 'BEGIN { exit !(p <= 50 && m < 64 * 1024) }'
