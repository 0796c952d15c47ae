#!/bin/sh
# strays.sh before|after BIN STATE
#
# before: notes the processes of this user named as a program of BIN, and
# every rpcbind, in STATE. A sound server of this user counts as a program
# of BIN: the audio tests start their own and must end it.
# after: stops the rpcbind and registry the suite started (they are the
# host's services, started on demand), and stops and names every other
# program of BIN the suite left running: then the status is 1.
set -u
what=$1 bin=$2 state=$3
me=$(id -u)

# The kernel keeps 15 bytes of a program's name.
names=$(for f in "$bin"/*; do [ -f "$f" ] && [ -x "$f" ] && basename "$f" | cut -c1-15; done)
names="$names pulseaudio"

# "pid name" of each live process of interest, one a line.
ours() {
    for d in /proc/[0-9]*; do
        pid=${d#/proc/}
        [ "$pid" -eq $$ ] && continue
        name=$(cat "$d/comm" 2>/dev/null) || continue
        st=$(sed -n 's/^State:[[:space:]]*\(.\).*/\1/p' "$d/status" 2>/dev/null)
        [ "$st" = Z ] && continue
        if [ "$name" = rpcbind ]; then
            echo "$pid $name"
            continue
        fi
        [ "$(stat -c %u "$d" 2>/dev/null)" = "$me" ] || continue
        for n in $names; do
            if [ "$n" = "$name" ]; then
                echo "$pid $name"
                break
            fi
        done
    done
}

# Ends a process, politely first.
stop() {
    kill "$1" 2>/dev/null || return 0
    n=0
    while kill -0 "$1" 2>/dev/null && [ $n -lt 50 ]; do
        sleep 0.1
        n=$((n + 1))
    done
    kill -KILL "$1" 2>/dev/null || true
}

case $what in
before)
    ours >"$state"
    echo "strays: $(wc -l <"$state") of the project's processes run before the tests"
    ;;
after)
    [ -f "$state" ] || : >"$state"
    rm -f "$state.left"
    status=0
    ours | while read -r pid name; do
        grep -q "^$pid $name\$" "$state" && continue
        case $name in
        rpcbind | Zuvazove_voz)
            echo "strays: stopping the $name the tests started (pid $pid)"
            stop "$pid"
            ;;
        *)
            args=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)
            echo "strays: left behind: pid $pid $name: $args"
            stop "$pid"
            echo left >>"$state.left"
            ;;
        esac
    done
    if [ -f "$state.left" ]; then
        rm -f "$state.left"
        status=1
    fi
    exit $status
    ;;
*)
    echo "usage: strays.sh before|after BIN STATE" >&2
    exit 2
    ;;
esac
