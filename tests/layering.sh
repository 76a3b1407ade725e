#!/bin/bash
# The seam between the parts, as their #include lines keep it:
#   program/  sees of the platform only platform/pc.h and platform/sound.h, includes its own folders
#             and the C++ library, and no C or system header (SDL, libxmp, POSIX);
#   program/archive/ is a reader: of the program it includes only itself and main/fail.h (the
#             screens put what it reads where it belongs);
#   platform/ includes nothing of the program, and of the tools' library only the words for
#             libxmp's failures (tools/xmp_reason.h), which the program's messages share;
#   tools/    the tools' shared library, includes nothing of the parts that use it (program/,
#             content/, pack/) and of the platform only the code page's table (model/cp437.h);
#   content/  includes nothing of pack/ (pack/ builds on content/, not the other way);
#   pack/     takes of the program only its archive format, but for the video's tour and recording
#             (tour, recording), which run the program on the headless backend as the tests do;
#   platform/ by role: the PC model (model/) and the output path (output/) include no backend;
#             a backend (sdl/, headless/, web/) includes no other backend; only sdl/ and web/
#             include SDL;
#   the model's backend interface (model/host.h, model/internal.h) and the SDL2 backend's own
#             headers are for the platform and its own tests alone.
# Prints each line that breaks a rule and fails when there is one.
#
#   tests/layering.sh [source-dir]
set -u
cd "${1:-$(dirname "$0")/..}" || exit 2
sources() { find "$@" -type f 2>/dev/null \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' \) | sort; }
includes() { sources "$@" | xargs -r grep -HnE '^[[:space:]]*#[[:space:]]*include'; }
[ -n "$(includes program)" ] && [ -n "$(includes platform)" ] && [ -n "$(includes tools)" ] ||
    { echo "layering: no program/, platform/ or tools/ sources under $(pwd)"; exit 2; }
broken=0
# Each rule: what it forbids, and the lines that break it.
rule() {
    [ -z "$2" ] && return
    echo "layering: $1:"
    echo "$2" | sed 's/^/  /'
    broken=1
}

rule "program/ includes more than the C++ library, platform/pc.h, platform/sound.h and itself" \
    "$(includes program | grep -vE "#[[:space:]]*include[[:space:]]*(<[a-z_0-9]+>|\"platform/(pc|sound)\.h\"|\"program/[^\"]+\")")"
rule "program/archive/ includes more of the program than itself and main/fail.h" \
    "$(includes program/archive | grep -E "#[[:space:]]*include[[:space:]]*\"program/" |
        grep -vE "\"program/(archive/[^\"]+|main/fail\.h)\"")"
rule "platform/ includes the program, content/ or pack/" \
    "$(includes platform | grep -E "#[[:space:]]*include[[:space:]]*[<\"](\.\./)*(program|content|pack)/")"
rule "platform/ includes more of tools/ than tools/xmp_reason.h" \
    "$(includes platform | grep -E "#[[:space:]]*include[[:space:]]*[<\"]tools/" |
        grep -vE "[<\"]tools/xmp_reason\.h[>\"]")"
rule "tools/ includes program/, content/, pack/ or more of platform/ than model/cp437.h" \
    "$(includes tools | grep -E "#[[:space:]]*include[[:space:]]*[<\"](program|content|pack|platform)/" |
        grep -vE "[<\"]platform/model/cp437\.h[>\"]")"
rule "content/ includes pack/" \
    "$(includes content | grep -E "#[[:space:]]*include[[:space:]]*[<\"]pack/")"
rule "pack/ includes more of the program than archive/format.h" \
    "$(includes pack | grep -vE '^pack/(tour|recording)\.(cpp|h):' |
        grep -E "#[[:space:]]*include[[:space:]]*[<\"]program/" |
        grep -vE "[<\"]program/archive/format\.h[>\"]")"
backend='#[[:space:]]*include[[:space:]]*[<"]platform/(sdl|headless|web)/'
rule "the PC model or the output path includes a backend" \
    "$(includes platform/model platform/output | grep -E "$backend")"
for own in sdl headless web; do
    rule "platform/$own/ includes another backend" \
        "$(includes "platform/$own" | grep -E "$backend" | grep -vE "[<\"]platform/$own/")"
done
rule "SDL included outside platform/sdl/ and platform/web/" \
    "$(includes platform program | grep -vE '^platform/(sdl|web)/' | grep -E '[<"]SDL2?/|[<"]SDL[_.a-z]*[>"]')"
rule "the backend interface or the SDL2 backend's own headers included outside the platform" \
    "$(includes program pack content bench fuzz tests | grep -v '^tests/platform/' |
        grep -E '#[[:space:]]*include[[:space:]]*[<"]platform/(model/(host|internal)|sdl/(sdl_backend|display_loss|display_wait|wayland_surface|window))\.h')"
exit "$broken"
