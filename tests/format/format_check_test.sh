#!/usr/bin/env bash
# scripts/format.sh --check fails on a misformatted line, names its file and
# shows the line; it passes on the same code formatted.
set -euo pipefail
root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "format_check_test: $*" >&2; exit 1; }

printf 'int Add(int a, int b) {\n  const int sum = a + b;\n  return sum;\n}\n' >"$work/good.cpp"
printf 'int Add(int a, int b) {\n  const int sum = a+b;\n  return sum;\n}\n' >"$work/bad.cpp"

bash "$root/scripts/format.sh" --check "$work/good.cpp" >"$work/good.out" 2>&1 ||
  fail "a formatted file was refused: $(cat "$work/good.out")"

status=0
bash "$root/scripts/format.sh" --check "$work/good.cpp" "$work/bad.cpp" >"$work/bad.out" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "a misformatted file gave exit $status, not 1: $(cat "$work/bad.out")"
grep -q -- "--- $work/bad.cpp" "$work/bad.out" || fail "the misformatted file is not named: $(cat "$work/bad.out")"
grep -q -- "^-  const int sum = a+b;" "$work/bad.out" || fail "the misformatted line is not shown: $(cat "$work/bad.out")"
grep -q "1 of 2 files differ" "$work/bad.out" || fail "the tally is not 1 of 2: $(cat "$work/bad.out")"
grep -q "good.cpp" "$work/bad.out" && fail "the formatted file is named as misformatted: $(cat "$work/bad.out")"
echo "format_check_test: a misformatted line fails the check and is shown; formatted code passes"
