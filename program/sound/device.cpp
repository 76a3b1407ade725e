#include "program/sound/device.h"

#include <cstring>
#include <vector>

#include "platform/sound.h"
#include "program/main/fail.h"
#include "program/sound/playback.h"
#include "program/sound/system.h"
#include "program/textui/dialog.h"
#include "program/textui/input.h"
#include "program/textui/textui.h"

namespace sound {

namespace {

namespace failure = program::failure;

constexpr std::uint8_t CardLeft = 15, CardWidth = 50;
constexpr std::uint8_t ListLeft = 20, ListWidth = 40;
constexpr std::uint8_t RateRow44100 = 7;
constexpr int LastChosenDevice = 3; // the silent device is never offered

struct CardRow {
    int device;
    std::uint16_t cardType;
};

void SetItem(int row, const std::string& text) {
    textui::dialog.ChoiceItems[static_cast<std::size_t>(row)] =
        text.substr(0, textui::ChoiceItemLength);
}

// Shows the list and takes the answer; Esc ends the program.
void AskList(std::uint8_t left, std::uint8_t width, int rows, const char* title) {
    // Every dialog of the chain is centred, in the system's dialog colours.
    textui::ChooseFromList(textui::CentredTop, left, width, textui::DialogFrameAttribute,
                           textui::DialogTitleAttribute, textui::DialogItemAttribute,
                           textui::DialogBarAttribute, static_cast<std::uint8_t>(rows), title,
                           textui::dialog.DialogChoice);
    if (textui::dialog.DialogChoice == textui::ChoiceCancelled) program::Fail(failure::Aborted);
}

// A list of numbers with a prefix; the bar starts on the record's value when it is the same
// device's.
template <std::size_t N>
std::uint8_t AskNumber(const std::array<std::uint8_t, N>& choices, const char* prefix,
                       bool sameDevice, std::uint8_t current, const char* title) {
    ClearChoiceItems();
    for (std::size_t i = 0; i < N; ++i) {
        const int row = static_cast<int>(i) + 1;
        SetItem(row, prefix + textui::NumberText(choices[i], 0, ' '));
        if (sameDevice && choices[i] == current)
            textui::dialog.DialogChoice = static_cast<std::uint8_t>(row);
    }
    AskList(ListLeft, ListWidth, static_cast<int>(N), title);
    return choices[textui::dialog.DialogChoice - 1];
}

} // namespace

void ClearChoiceItems() {
    for (std::string& item : textui::dialog.ChoiceItems) item.clear();
    textui::dialog.DialogChoice = 1;
}

std::string CStringToText(const char* text) {
    return std::string(text, strnlen(text, textui::MaxTextLength));
}

void ChooseSoundDevice() {
    platform::SoundSettingsRecord& settings = platform::SoundSettings;
    const int detected = settings.DeviceNumber;
    playback.ActiveDevice = platform::CurrentDevice();
    // No card row stands for the silent device, nor for none at all.
    const bool detectedCardDevice = detected >= 0 && detected <= LastChosenDevice;
    const std::uint16_t detectedCard =
        detectedCardDevice ? platform::SoundDevices[static_cast<std::size_t>(detected)].CardType
                           : 0;

    // 1. The card: one row per card name of the devices that make sound.
    ClearChoiceItems();
    std::vector<CardRow> cards;
    for (int device = 0; device <= LastChosenDevice; ++device) {
        const platform::SoundDevice& record =
            platform::SoundDevices[static_cast<std::size_t>(device)];
        for (std::uint16_t type = 1; type <= record.CardTypeCount; ++type) {
            cards.push_back({device, type});
            const int row = static_cast<int>(cards.size());
            SetItem(row, CStringToText(record.CardNames[type - 1u].c_str()));
            if (device == detected && type == detectedCard)
                textui::dialog.DialogChoice = static_cast<std::uint8_t>(row);
        }
    }
    AskList(CardLeft, CardWidth, static_cast<int>(cards.size()), "Choose sound card!");
    const CardRow card = cards[textui::dialog.DialogChoice - 1u];
    settings.DeviceNumber = static_cast<std::int16_t>(card.device);
    settings.CardType = static_cast<std::int16_t>(card.cardType);
    platform::SetCurrentDevice(card.device);
    playback.ActiveDevice = card.device;
    const bool sameDevice = card.device == detected;
    const platform::SoundDevice& chosen =
        platform::SoundDevices[static_cast<std::size_t>(card.device)];

    // 2. The port, from the device's own list.
    ClearChoiceItems();
    for (std::size_t i = 0; i < chosen.PortCount; ++i) {
        const int row = static_cast<int>(i) + 1;
        SetItem(row, textui::HexText(chosen.Ports[i], 4) + "h");
        if (sameDevice && chosen.Ports[i] == chosen.Port)
            textui::dialog.DialogChoice = static_cast<std::uint8_t>(row);
    }
    AskList(ListLeft, ListWidth, chosen.PortCount, "Select Port");
    settings.Port = static_cast<std::int16_t>(chosen.Ports[textui::dialog.DialogChoice - 1u]);

    // 3 and 4. IRQ and DMA.
    settings.Irq = AskNumber(IrqChoices, "IRQ", sameDevice, chosen.Irq, "Select IRQ Number");
    settings.Dma = AskNumber(DmaChoices, "DMA", sameDevice, chosen.Dma, "Select DMA Number");

    // 5. The mixing rate, always offered at its highest.
    ClearChoiceItems();
    textui::dialog.DialogChoice = RateRow44100;
    for (std::size_t i = 0; i < RateChoices.size(); ++i)
        SetItem(static_cast<int>(i) + 1, textui::NumberText(RateChoices[i], 5, ' ') + " Hz");
    AskList(ListLeft, ListWidth, static_cast<int>(RateChoices.size()), "Select Mixing Rate");
    settings.MixRate = RateChoices[textui::dialog.DialogChoice - 1u];

    // 6. The output mode: the modes of the chosen record's mask as detection left it (narrowed
    // to the detected card type on the detected device), the last mono one preselected.
    ClearChoiceItems();
    const std::uint16_t mask = chosen.ModeMask;
    std::vector<std::uint16_t> modes;
    for (const ModeChoice& mode : ModeChoices) {
        if ((mode.bits & mask) != mode.bits) continue;
        modes.push_back(mode.bits);
        SetItem(static_cast<int>(modes.size()), mode.name);
        if (mode.bits & platform::ModeMono)
            textui::dialog.DialogChoice = static_cast<std::uint8_t>(modes.size());
    }
    AskList(ListLeft, ListWidth, static_cast<int>(modes.size()), "Select Output Mode");
    settings.OutputMode = static_cast<std::int16_t>(modes[textui::dialog.DialogChoice - 1u]);
}

void InitSoundDevice() {
    SetSoundDefaults();
    DetectSoundCard();
    if (textui::ParameterIs(1, "/MC") || textui::ParameterIs(2, "/MC")) ChooseSoundDevice();
    StartSoundSystem();
    playback.ActiveDevice = platform::CurrentDevice();
}

} // namespace sound
