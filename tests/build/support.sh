# What the build's table tests share, sourced first: a scratch folder
# removed at exit, failures counted (named by the row at hand, if any), and
# the last line.
set -uo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: ${row:+$row: }$*"; failures=$((failures + 1)); }
finish() {  # what passed
  [ "$failures" = 0 ] && echo "$1: every case passed"
  exit $((failures > 0))
}
