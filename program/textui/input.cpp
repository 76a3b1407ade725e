// The input state: the mouse as last polled, pending input, the command line's switches.
#include "program/textui/input.h"

#include "platform/pc.h"
#include "program/textui/textui.h"

namespace textui {

InputState input;

void ResetInput() {
    input = InputState{};
}

bool InputPending() {
    if (input.MouseMode)
        platform::MousePoll(input.MouseState.buttons, input.MouseState.column,
                            input.MouseState.row);
    if ((input.MouseState.buttons & 3) != 0 || KeyWaiting()) {
        FlushKeyboard();
        return true;
    }
    return false;
}

bool ParameterIs(int index, const std::string& switchText) {
    return platform::ParamCount() >= index &&
           UpperCaseText(platform::ParamStr(index)) == switchText;
}

} // namespace textui
