#!/bin/bash
# Which GL the program carries on each presentation path, under a virtual X server whose GL is
# Mesa's llvmpipe (a GL driver that draws on the CPU): by default and with SDL's software
# renderer named, the picture goes through the window's surface and no GL library, driver or
# driver thread is in the process once the menu shows, nor the child that found that out; with
# the OpenGL renderer named, the program draws with it. Each run then ends as a user ends it
# (Esc, a key in the scroller, the closing screen), with status 0: in a sanitizer build with the
# leak check on, whatever the GL driver keeps to the end must not fail it.
#
#   tests/e2e/renderer_e2e.sh path/to/kelvadra
set -u

prog=$(realpath "${1:?usage: renderer_e2e.sh path/to/kelvadra}") || exit 2
name=renderer_e2e
source "$(dirname "$0")/e2e_common.sh"
need Xvfb xdotool
start_xvfb
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null

# What of GL the process holds: the libraries and drivers mapped, and the driver's threads.
gl_of() { # gl_of PID
    grep -oE '/[^ ]*/(libGL[A-Za-z_]*|libEGL[A-Za-z_]*|libLLVM[^/ ]*|[a-z0-9_]+_dri)\.so[^ ]*' \
        "/proc/$1/maps" 2>/dev/null | sed 's|.*/||' | sort -u | tr '\n' ' '
    grep -lE '^(llvmpipe|softpipe)' /proc/"$1"/task/*/comm 2>/dev/null | wc -l | sed 's/^/threads:/'
}

for path in default software opengl; do
    if [ "$path" = default ]; then unset SDL_RENDER_DRIVER; else export SDL_RENDER_DRIVER=$path; fi
    start_program run plain /KB
    wait_stage run intro || continue
    xdotool key space
    wait_stage run menu || continue
    gl=$(gl_of "$pid")
    children=$(cat /proc/"$pid"/task/*/children 2>/dev/null | tr -s ' \n' ' ')
    case $path in
    default | software)
        [ "$gl" = "threads:0" ] || fail "$path: GL in the process in the menu: $gl"
        [ -z "${children// /}" ] || fail "$path: child processes left in the menu: $children"
        ;;
    opengl)
        [[ "$gl" == *libGL* && "$gl" != *threads:0 ]] ||
            fail "$path: the OpenGL renderer named, yet no GL driver draws: $gl"
        ;;
    esac
    leave_menu run || continue
    xdotool key space # cut the scroller short
    wait_stage run closing || continue
    wait_stage run hold && xdotool key space # standard output is no terminal: the window holds
    wait_end run 30 || continue
    [ "$(status_of run)" = 0 ] || fail "$path: status $(status_of run): $(grep -v -e '^kelvadra: stage' -e '^CRITICAL' "$work/run.err" | tail -3)"
done
finish
