# Shared by the end-to-end scripts (sourced, after `name` is set to the script's own name):
# a scratch directory that is the current one, failure counting, and a fresh virtual X server.
# The program's disk test and temporary module file land in the scratch directory.

# In a sanitizer build: the desktop libraries SDL loads (D-Bus, the GL driver) keep memory to the
# end; leaks are the headless tests' business.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

work=$(mktemp -d)
xvfb_pid=
extra_cleanup() { :; } # a script redefines it for what it started itself
cleanup() {
    extra_cleanup
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1

failures=0
fail() {
    echo "$name FAIL: $*"
    failures=$((failures + 1))
}

now_ms() { date +%s%3N; }

need() { # need TOOL...: every tool is on PATH, or the script ends
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$name: $tool is missing"; exit 1; }
    done
}

# A virtual X server on a free display, 1024x768, as DISPLAY; no Wayland, SDL's own choice of
# video driver.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || { echo "$name: Xvfb did not start: $(cat "$work/xvfb.log")"; exit 1; }
    export DISPLAY=":$(head -1 "$work/display")"
    unset WAYLAND_DISPLAY SDL_VIDEODRIVER
}

# The menu flushes the keyboard once it has faded in, so keys for it wait for its picture,
# however long a loaded machine takes: after the intro the screen goes black, then the menu
# fades in until two looks in a row are the same. Needs import, convert, compare, python3.
wait_for_menu() {
    local brightness
    above() { python3 -c "import sys; sys.exit(0 if float('$1') > $2 else 1)"; }
    for _ in $(seq 100); do
        import -window root "$work/look.png"
        brightness=$(convert "$work/look.png" -colorspace gray -format "%[fx:mean]" info:)
        above "$brightness" 0.01 || break
        sleep 0.1
    done
    import -window root "$work/before.png"
    for _ in $(seq 100); do
        sleep 0.2
        import -window root "$work/look.png"
        brightness=$(convert "$work/look.png" -colorspace gray -format "%[fx:mean]" info:)
        if above "$brightness" 0.05 && [ "$(compare -metric AE "$work/look.png" \
            "$work/before.png" null: 2>&1 | cut -d' ' -f1)" = 0 ]; then
            break
        fi
        mv "$work/look.png" "$work/before.png"
    done
    rm -f "$work/look.png" "$work/before.png"
}

# The end: 0 when nothing failed.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$name: $failures failure(s)"
        exit 1
    fi
    echo "$name: all cases passed"
    exit 0
}
