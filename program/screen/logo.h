// The disk's logo: the word KELVADRA in square letters on a grid of 8 x 8 dots. The closing text
// screen draws it in block characters and the art tools draw the title picture from it, so that
// the disk opens and closes with one logo.
#pragma once

namespace screen {

constexpr int LogoLetterSize = 8; // dots across and down

struct LetterPattern {
    char letter;
    const char* rows[LogoLetterSize];
};

// clang-format off
constexpr LetterPattern LogoLetters[] = {
    {'K', {"##   ###", "##  ### ", "## ###  ", "#####   ", "######  ", "##  ### ", "##   ###",
           "##    ##"}},
    {'E', {"########", "##      ", "##      ", "######  ", "##      ", "##      ", "##      ",
           "########"}},
    {'L', {"##      ", "##      ", "##      ", "##      ", "##      ", "##      ", "##      ",
           "########"}},
    {'V', {"##    ##", "##    ##", "##    ##", "###  ###", " ##  ## ", " ###### ", "  ####  ",
           "   ##   "}},
    {'A', {" ###### ", "##    ##", "##    ##", "##    ##", "########", "##    ##", "##    ##",
           "##    ##"}},
    {'D', {"####### ", "##    ##", "##    ##", "##    ##", "##    ##", "##    ##", "##    ##",
           "####### "}},
    {'R', {"####### ", "##    ##", "##    ##", "##    ##", "####### ", "## ###  ", "##  ### ",
           "##   ###"}},
};
// clang-format on

constexpr const char* LogoWord = "KELVADRA";

} // namespace screen
