// The list-choice dialog: a framed, shadowed list with a title and a highlight bar moved with
// Up and Down; Enter takes the row, Esc cancels. The screen under it is restored at the end.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace textui {

constexpr int ChoiceItemCount = 12;
constexpr std::size_t ChoiceItemLength = 45;
constexpr std::uint8_t ChoiceCancelled = 255;

// A top of 0 centres the window vertically.
constexpr std::uint8_t CentredTop = 0;
// The colours of every dialog of the system: yellow on blue with a white title, grey items and a
// white-on-black bar.
constexpr std::uint8_t DialogFrameAttribute = 30;
constexpr std::uint8_t DialogTitleAttribute = 31;
constexpr std::uint8_t DialogItemAttribute = 23;
constexpr std::uint8_t DialogBarAttribute = 15;

struct DialogState {
    // Entries 1 to 12 (slot 0 unused): the row texts, at most 45 characters each.
    std::array<std::string, ChoiceItemCount + 1> ChoiceItems;
    // In: the row the bar starts on; out: the row taken, or ChoiceCancelled.
    std::uint8_t DialogChoice = 0;
};
extern DialogState dialog;

// The record as at load time.
void ResetDialog();

// top CentredTop centres the window vertically.
void ChooseFromList(std::uint8_t top, std::uint8_t left, std::uint8_t width,
                    std::uint8_t frameAttribute, std::uint8_t titleAttribute,
                    std::uint8_t itemAttribute, std::uint8_t barAttribute, std::uint8_t count,
                    const std::string& title, std::uint8_t& selection);

} // namespace textui
