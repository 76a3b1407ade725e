/*
 * Finds the slideshow's pictures by number: one function draws picture n by calling its scene, the
 * other returns a line of text about it. Both rely on the same numbering, so a change to the order
 * has to be made in both.
 */
#include "content/art/intro.h"

#include <string>

#include "content/art/intro/scenes.h"
#include "tools/messages.h"

namespace art {

// The title is not drawn here, so 0 stops like any other number outside 1..10, although
// IntroDescription has a text for it.
Bytes IntroPicture(int n) {
    switch (n) {
    case 1: return Presents();
    case 2: return Code();
    case 3: return MusicAndGraphics();
    case 4: return Theme();
    case 5: return SongsOne();
    case 6: return SongsTwo();
    case 7: return OpeningAndClosing();
    case 8: return Instruments();
    case 9: return Modules();
    case 10: return Enjoy();
    default: files::Stop("no intro picture " + std::to_string(n));
    }
}

const char* IntroDescription(int n) {
    // Entry 0 is the title, so n indexes the table directly. Neighbouring literals with no comma
    // between them join into one entry.
    static constexpr const char* Descriptions[] = {
        "the KELVADRA logo in chrome over a night sea: \"a music disk by the kelvadra team\"",
        "a nebula and a starfield: \"the kelvadra team presents\"",
        "raytraced chrome spheres on a chequered floor at sunset: \"code: the kelvadra team\"",
        "copper bars: \"music: the kelvadra team\", \"graphics: the kelvadra team\"",
        "a small Mandelbrot set among its filaments: \"twelve tunes, every note and every "
        "pixel made in code\"",
        "a voxel landscape at dusk: the songs 1 to 5 and their styles",
        "a tunnel of lit panels: the songs 6 to 10 and their styles",
        "a Julia set in gold: the intro tune Kelvadra Overture, the end tune Last Light Shuffle",
        "a plasma: \"synthesised instruments: chords, bass lines, melodies and grooves, all "
        "composed by code\"",
        "a striped sun behind mountains over a neon grid: \"scream tracker 3: ten modules for "
        "your sound blaster\"",
        "glossy metaballs: \"enjoy the music\"",
    };
    if (n < 0 || n > IntroPictureCount) files::Stop("no intro picture " + std::to_string(n));
    return Descriptions[n];
}

} // namespace art
