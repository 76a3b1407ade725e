// The song menu: ten songs listed on the menu picture, picked with the mouse or the cursor keys,
// the chosen song's strip in the panel on the right, and while it plays a progress bar and one
// level meter per channel. All drawing goes straight into the frame.
#pragma once

#include <array>
#include <cstdint>

#include "platform/sound.h"

namespace screen {

constexpr std::uint8_t MeterColour = 199;
constexpr int MenuItems = 10;
constexpr int ItemRows = 14;
constexpr int ItemColumns = 204;
constexpr int FirstItemRow = 13; // item a covers rows 13 + 15a to 26 + 15a
constexpr int ItemPitch = 15;
// A frame pixel in the middle of item k's band (1 to 10), where the pointer picks it.
constexpr int ItemMiddleColumn = ItemColumns / 2;
constexpr int ItemMiddleRow(int k) {
    return ItemPitch * k + ItemRows / 2 - 3;
}
// The panel is laid out for this many channel meters.
constexpr int PanelMeters = 16;

struct MenuState {
    // The song chosen last (1 to 10), 0 before the first choice.
    std::uint8_t CurrentSong = 0;
    // The highlighted item's index in keyboard mode (0 to 9).
    std::uint8_t MenuCursor = 0;
    // The pixels under the highlighted item: one item at a time.
    std::array<std::array<std::uint8_t, ItemColumns>, ItemRows> ItemBackup{};
};
extern MenuState menu;

// The record as at load time.
void ResetMenu();

// Passes of input, status drawing and a 2 ms wait until Esc or (mouse mode) the right button.
void RunSongMenu();
// The item under the pointer or the cursor, if any, becomes the playing song.
void SelectSong();
void HighlightItem(std::uint8_t index);
// Puts back what HighlightItem found: the index must be the item last highlighted.
void RestoreItem(std::uint8_t index);
void DrawSongStrip(std::uint8_t song);
// The progress bar and the meters of the playing song, from its status now.
void DrawPlayStatus();
// The same from a given status and song length.
void DrawPlayInfo(const platform::PlayInfo& info, std::uint16_t songLength);
void DrawChannelMeter(std::uint8_t channel, std::uint8_t level);

} // namespace screen
