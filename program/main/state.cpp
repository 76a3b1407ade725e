/*
 * Calls one reset function for each module that keeps state; a module that gains a record of its
 * own needs a call here, or its old values last into the next run.
 */
#include "program/main/state.h"

#include "program/archive/archive.h"
#include "program/screen/end.h"
#include "program/screen/intro.h"
#include "program/screen/menu.h"
#include "program/screen/vga.h"
#include "program/sound/playback.h"
#include "program/textui/dialog.h"
#include "program/textui/input.h"
#include "program/textui/windows.h"

namespace program {

void ResetState() {
    archive::ResetArchive();
    screen::ResetVga();
    screen::ResetIntro();
    screen::ResetMenu();
    screen::ResetEnd();
    sound::ResetPlayback();
    textui::ResetInput();
    textui::ResetWindows();
    textui::ResetDialog();
}

} // namespace program
