#!/bin/sh
# Runs scripts/layers on a small tree with one fault of each kind it
# knows, and compares what it says with what it should say.
#   ReportsWhatGoesUp.sh LAYERS-SCRIPT SCRATCH-DIR X-PROGRAM
set -eu
layers=$1
dir=$2
xprog=$3
rm -rf "$dir"
mkdir -p "$dir/tree/low" "$dir/tree/high" "$dir/tree/stray" "$dir/tree/low/tests" "$dir/build/bin"
cd "$dir/tree"
cat >layers.table <<'T'
layer low  - lv_low  :
layer high x lv_high : low
files low/  low
files high/ high
xfree prog
T
echo '#include "low/A.h"' >high/B.cc
printf '// fine\n#include "high/B.h"\n' >low/C.cc
echo '#include <X11/Xlib.h>' >low/D.cc
echo '#include "high/B.h"' >low/tests/T.cc
echo '#include "low/A.h"' >stray/E.cc
cat >CMakeLists.txt <<'T'
add_library(lv_low STATIC)
target_link_libraries(lv_low PUBLIC
  lv_high)
add_library(lv_high STATIC)
target_link_libraries(lv_high PUBLIC lv_low lv_x11)
add_library(lv_other STATIC)
target_link_libraries(lv_low PRIVATE X11::Xt)
T
ln -s "$xprog" ../build/bin/prog

rc=0
"$layers" -s . -t layers.table "$dir/build" >../said || rc=$?
cat >../expected <<T
CMakeLists.txt:2: lv_low links lv_high (layer low may not use layer high)
CMakeLists.txt:6: library lv_other is in no layer of $dir/tree/layers.table
CMakeLists.txt:7: lv_low links X11::Xt (layer low may not use X)
low/C.cc:2: includes high/B.h (layer low may not use layer high)
low/D.cc:1: includes <X11/Xlib.h> (layer low may not use X)
stray/E.cc: in no layer of $dir/tree/layers.table
T
# The X program's own list of libraries varies; the line must name one.
if ! grep -q "^$dir/build/bin/prog: X-free, but loads .*libX" ../said; then
    echo "the X program was not caught:"; cat ../said; exit 1
fi
grep -v "^$dir/build/bin/prog: X-free, but loads " ../said | LC_ALL=C sort >../said.rest || true
if ! diff -u ../expected ../said.rest; then
    echo "layers said otherwise (above)"; exit 1
fi
if [ "$rc" -ne 1 ]; then
    echo "layers exited $rc on a faulty tree"; exit 1
fi
