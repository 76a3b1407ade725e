#include "program/screen/menu.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/pc.h"
#include "program/archive/archive.h"
#include "program/screen/vga.h"
#include "program/sound/playback.h"
#include "program/sound/system.h"
#include "program/textui/input.h"
#include "program/textui/textui.h"

namespace screen {

MenuState menu;

void ResetMenu() {
    menu = MenuState{};
}

namespace {

constexpr int Width = platform::FrameWidth;

// The mouse driver counts two columns to a pixel: 406 is the last of pixel column 203.
constexpr std::uint16_t LastItemDriverColumn = 406;

constexpr int StripLeft = 211, StripTop = 77, StripWidth = 82, StripHeight = 50;
constexpr int StripBytes = StripWidth * StripHeight;

constexpr int BarLeft = 216, BarTop = 120, BarRows = 2, BarLength = 72;

constexpr int MeterLeft = 221, MeterPitch = 4, MeterTop = 143, MeterBottom = 185;

constexpr std::uint8_t UpScan = 72, DownScan = 80, EnterAscii = 13;
constexpr std::uint8_t EscMakeCode = 1;
constexpr std::uint16_t LeftButton = 1, RightButton = 2;
// Timer ticks (about a quarter of a second) a button must stay down to count as held, not
// clicked.
constexpr std::uint32_t HoldTicks = 5;

std::uint8_t* Pixel(int x, int y) {
    return platform::pc.video.data() + y * Width + x;
}

// The item whose pointer area (its rows but the last) holds the pointer; 0 for none.
std::uint8_t ItemUnderPointer() {
    const textui::MouseStateRecord& mouse = textui::input.MouseState;
    if (mouse.column > LastItemDriverColumn) return 0;
    for (int k = 1; k <= MenuItems; ++k) {
        const int top = ItemPitch * k - 2;
        if (mouse.row >= top && mouse.row <= top + ItemRows - 2)
            return static_cast<std::uint8_t>(k);
    }
    return 0;
}

void TakeKey() {
    if (!textui::KeyWaiting()) return;
    std::uint8_t ascii = 0, scan = 0;
    textui::ReadKeyCodes(ascii, scan);
    if (ascii == 0 && (scan == UpScan || scan == DownScan)) {
        RestoreItem(menu.MenuCursor);
        if (scan == UpScan)
            menu.MenuCursor = static_cast<std::uint8_t>(menu.MenuCursor == 0 ? MenuItems - 1
                                                                             : menu.MenuCursor - 1);
        else
            menu.MenuCursor = static_cast<std::uint8_t>(
                menu.MenuCursor == MenuItems - 1 ? 0 : menu.MenuCursor + 1);
        HighlightItem(menu.MenuCursor);
    }
    if (ascii == EnterAscii) SelectSong();
}

} // namespace

void RunSongMenu() {
    // A press selects at once; a button still down selects again on every pass once it has
    // been held longer than a click lasts. A click whose release comes a pass or two late (a
    // busy machine, a remote desktop) so plays its song once instead of fading it out and
    // starting it again.
    bool leftDown = false;
    std::uint32_t pressedAt = 0;
    for (;;) {
        if (textui::input.MouseMode) {
            textui::MouseStateRecord& mouse = textui::input.MouseState;
            platform::MousePoll(mouse.buttons, mouse.column, mouse.row);
            const bool left = (mouse.buttons & LeftButton) != 0;
            if (left && !leftDown) pressedAt = platform::TimerTicks();
            if (left && (!leftDown || platform::TimerTicks() - pressedAt >= HoldTicks))
                SelectSong();
            leftDown = left;
        } else {
            TakeKey();
        }
        if (sound::playback.SongPlaying) DrawPlayStatus();
        // The wait is also where the host's events come in.
        textui::DelayMs(2);
        // Esc down now, or pressed since the last pass (while a song change was busy, say): a
        // tap is as much a wish to leave as a key held down.
        if (platform::KeyWentDown(EscMakeCode) ||
            (textui::input.MouseState.buttons & RightButton) != 0)
            return;
    }
}

void SelectSong() {
    const std::uint8_t song = textui::input.MouseMode
                                  ? ItemUnderPointer()
                                  : static_cast<std::uint8_t>(menu.MenuCursor + 1);
    if (song == 0) return;
    if (textui::input.MouseMode && menu.CurrentSong != 0)
        RestoreItem(static_cast<std::uint8_t>(menu.CurrentSong - 1));
    menu.CurrentSong = song;
    for (int c = 0; c < PanelMeters; ++c) DrawChannelMeter(static_cast<std::uint8_t>(c), 0);
    // In keyboard mode the highlight already follows the cursor.
    if (textui::input.MouseMode) HighlightItem(static_cast<std::uint8_t>(song - 1));
    // The old song plays on through the extraction.
    archive::ExtractEntry(static_cast<std::uint8_t>(archive::FirstSong + song - 1));
    if (sound::playback.SongPlaying) {
        sound::FadeSongVolume(20);
        sound::StopSong();
    }
    DrawSongStrip(song);
    sound::StartSong(archive::reader.TempFileName);
    sound::ApplySongVolume();
    platform::ReachedStage("song " + std::to_string(song));
}

void HighlightItem(std::uint8_t index) {
    if (textui::input.MouseMode) platform::MouseHide();
    const int top = FirstItemRow + ItemPitch * index;
    for (int r = 0; r < ItemRows; ++r) {
        std::uint8_t* row = Pixel(0, top + r);
        std::memcpy(menu.ItemBackup[r].data(), row, ItemColumns);
        // Column 0 keeps its colour.
        for (int x = 1; x < ItemColumns; ++x) row[x] = vga.HighlightMap[row[x]];
    }
    if (textui::input.MouseMode) platform::MouseShow();
}

void RestoreItem(std::uint8_t index) {
    if (textui::input.MouseMode) platform::MouseHide();
    const int top = FirstItemRow + ItemPitch * index;
    for (int r = 0; r < ItemRows; ++r)
        std::memcpy(Pixel(0, top + r), menu.ItemBackup[r].data(), ItemColumns);
    if (textui::input.MouseMode) platform::MouseShow();
}

void DrawSongStrip(std::uint8_t song) {
    const std::uint8_t* strip = archive::reader.SongStrips.get() + (song - 1) * StripBytes;
    for (int i = 0; i < StripHeight; ++i)
        std::memcpy(Pixel(StripLeft, StripTop + i), strip + i * StripWidth, StripWidth);
}

void DrawPlayStatus() {
    DrawPlayInfo(sound::QueryPlayerStatus(), sound::playback.CurrentModule.SongLength);
}

void DrawPlayInfo(const platform::PlayInfo& info, std::uint16_t songLength) {
    double bar = std::round(static_cast<double>(info.Position) / songLength * BarLength);
    // Past the end (or no length at all) reads as the start.
    if (!(bar <= BarLength)) bar = 0;
    const int lit = static_cast<int>(bar);
    for (int r = 0; r < BarRows; ++r) {
        std::uint8_t* row = Pixel(BarLeft, BarTop + r);
        std::fill(row, row + lit, MeterColour);
        std::fill(row + lit, row + BarLength, std::uint8_t{0});
    }
    // Only the panel's meters: more channels would run past it.
    const int meters = std::min<int>(info.ChannelCount, PanelMeters);
    for (int c = 0; c < meters; ++c) DrawChannelMeter(static_cast<std::uint8_t>(c), info.Level[c]);
}

void DrawChannelMeter(std::uint8_t channel, std::uint8_t level) {
    // level / 1.5 to the nearest row; there are no halves.
    const int lit = (2 * level + 1) / 3;
    const int x = MeterLeft + MeterPitch * channel;
    for (int y = MeterTop; y <= MeterBottom; ++y) {
        const std::uint8_t colour = y > MeterBottom - lit ? MeterColour : 0;
        Pixel(x, y)[0] = colour;
        Pixel(x, y)[1] = colour;
    }
}

} // namespace screen
