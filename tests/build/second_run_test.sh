#!/usr/bin/env bash
# `make run` on a tree of each kind of change, one row each: what it builds
# (cmake's builds, vite) and, on an unchanged tree, that `make -n run` lists
# no build step. The Makefile is the committed one, over a small tree of one
# file per folder; cmake, emcmake and vite are fakes that log their calls
# and write the outputs the Makefile looks for; the bootstrap does nothing.
#   second_run_test.sh REPO
repo="$1"
source "$(dirname "$0")/support.sh"

tree="$scratch/tree" bin="$scratch/bin" log="$scratch/log"
mkdir -p "$tree" "$bin"
cp "$repo/Makefile" "$tree/"
for f in domain/kernel/ceiling.hpp domain/pricing/quote.cpp hub/store.cpp hub/README.md records/writer.cpp relay/push.cpp \
         desktop/commands/counter.cpp shell/app/serve.cpp tests/domain/kernel_test.cpp tests/hub/store_test.cpp \
         bench/store_bench.cpp cmake/Modules.cmake CMakeLists.txt tests/CMakeLists.txt \
         ui/src/main.ts ui/index.html ui/vite.config.ts ui/tsconfig.json ui/package.json ui/node_modules/.lock-stamp; do
  mkdir -p "$(dirname "$tree/$f")"
  echo "// $f" > "$tree/$f"
done
mkdir -p "$tree/ui/node_modules/.bin" "$tree/scripts"
printf '#!/bin/sh\n' > "$tree/scripts/bootstrap"
cat > "$tree/ui/node_modules/.bin/vite" <<VITE
#!/bin/sh
echo vite >> $log
rm -rf dist && mkdir dist && echo page > dist/index.html
VITE
cat > "$bin/cmake" <<'CMAKE'
#!/bin/sh
case "$1" in
  --build)
    echo "build-${2##*/}" >> "$LOG"
    case "$2" in
      */wasm) mkdir -p "$2/ui-wasm" && touch "$2/ui-wasm/counter.mjs" "$2/ui-wasm/counter.wasm" ;;
      */native) mkdir -p "$2/shell" && for p in korvane korvane-serve; do
          printf '#!/bin/sh\necho "%s ran" >> "$LOG"\n' "$p" > "$2/shell/$p" && chmod +x "$2/shell/$p"; done ;;
    esac ;;
  *) for a; do case "$a" in build/*) b=$a ;; esac; done
     echo "configure-${b##*/}" >> "$LOG"
     mkdir -p "$b" && touch "$b/build.ninja" ;;
esac
CMAKE
printf '#!/bin/sh\nexec "$@"\n' > "$bin/emcmake"
chmod +x "$bin"/* "$tree/ui/node_modules/.bin/vite" "$tree/scripts/bootstrap"

# Every file of the tree, outputs included, dated back to a fixed past, the
# builds' later than the sources': the change a row makes is then newer
# than every stamp, whatever the file system's clock resolution.
# The make running this test, if one does, hands it nothing.
clean="-u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u MAKEOVERRIDES"
settle() {
  find "$tree" -path "$tree/build" -prune -o -exec touch -h -d '2020-01-01 00:00' {} +
  [ ! -d "$tree/build" ] || find "$tree/build" "$tree/ui/dist" -exec touch -h -d '2021-01-01 00:00' {} +
}
run() {
  : > "$log"
  (cd "$tree" && env -u DISPLAY -u WAYLAND_DISPLAY $clean HOME="$scratch/home" XDG_DATA_HOME= LOG="$log" PATH="$bin:$PATH" \
    make --no-print-directory run JOBS=2 >"$scratch/out" 2>&1) || fail "make run failed: $(cat "$scratch/out")"
  grep -v ' ran$' "$log" | sort | paste -sd, -
}

# row | the change | what make run builds, in sorted order (none: nothing)
while IFS='|' read -r row change expected; do
  row=$(echo $row) change=$(echo "$change" | sed 's/^ *//;s/ *$//') expected=$(echo $expected)
  [ "$row" = fresh ] || settle
  (cd "$tree" && eval "$change")
  got=$(run)
  [ "$got" = "${expected#none}" ] || fail "built [$got], expected [$expected]"
  grep -qx "korvane-serve ran" "$log" || fail "the program did not start"
  if [ "$row" = unchanged ]; then
    listed=$(cd "$tree" && env $clean HOME="$scratch/home" LOG="$log" PATH="$bin:$PATH" make -n run JOBS=2 |
      grep -E 'cmake|vite|emcmake|touch' || true)
    [ -z "$listed" ] || fail "make -n run lists build steps: $listed"
  fi
done <<'ROWS'
fresh        | true                              | build-native,build-wasm,configure-native,configure-wasm,vite
unchanged    | true                              | none
page         | touch ui/src/main.ts              | build-native,vite
locked       | touch ui/node_modules/.lock-stamp | build-native,vite
books        | touch hub/store.cpp               | build-native
core         | touch domain/pricing/quote.cpp    | build-native,build-wasm,vite
new-file     | echo x > shell/app/window.cpp     | build-native
file-gone    | rm desktop/commands/counter.cpp   | build-native
test-only    | touch tests/hub/store_test.cpp    | build-native
readme       | touch hub/README.md               | none
program-gone | rm build/native/shell/korvane     | build-native
page-gone    | rm -r ui/dist                     | build-native,vite
again        | true                              | none
ROWS

finish "second run"
