#!/usr/bin/env bash
# Runs every fuzz harness of build/fuzz for a while on its corpus, a few at a
# time. New inputs go to a scratch copy, never into fuzz/corpus. A crash fails
# the run; its input stays in build/fuzz/artifacts/ and is printed here.
#   scripts/fuzz.sh [SECONDS per harness, default 20]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-20}"
bin=build/fuzz/fuzz
artifacts=build/fuzz/artifacts
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$artifacts"

harnesses=()
for path in "$bin"/*_fuzz; do
    [[ -x "$path" ]] && harnesses+=("$(basename "$path")")
done
if ((${#harnesses[@]} == 0)); then
    echo "fuzz: no harnesses in $bin" >&2
    exit 1
fi

run_one() {
    local name="$1"
    mkdir -p "$scratch/$name"
    local corpora=("$scratch/$name")
    [[ -d "fuzz/corpus/$name" ]] && corpora+=("fuzz/corpus/$name")
    if "$bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
        -artifact_prefix="$artifacts/$name-" "${corpora[@]}" >"$scratch/$name.log" 2>&1; then
        echo "fuzz: $name ok ($(grep -ho 'cov: [0-9]*' "$scratch/$name.log" | tail -1))"
    else
        echo "fuzz: $name FAILED"
        tail -40 "$scratch/$name.log"
        return 1
    fi
}
export -f run_one
export bin artifacts scratch seconds

# Four at a time: the whole set takes about a quarter of the sum.
status=0
printf '%s\n' "${harnesses[@]}" | xargs -P 4 -I{} bash -c 'run_one "$@"' _ {} || status=1
for input in "$artifacts"/*; do
    [[ -f "$input" ]] || continue
    echo "fuzz: input kept in $input (base64):"
    base64 "$input" | head -c 4096
    echo
done
if ((status == 0)); then
    echo "fuzz: all ${#harnesses[@]} harnesses ran ${seconds} s each without a finding"
else
    echo "fuzz: a harness failed" >&2
fi
exit $status
