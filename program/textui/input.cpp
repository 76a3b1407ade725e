// The input state: the mouse as last polled, pending input, the command line's switches.
#include "program/textui/input.h"

#include "platform/pc.h"
#include "program/textui/textui.h"

namespace textui {

bool MouseMode = false;
MouseStateRecord MouseState;

void ResetInput() {
    MouseMode = false;
    MouseState = {};
}

bool InputPending() {
    if (MouseMode) platform::MousePoll(MouseState.buttons, MouseState.column, MouseState.row);
    if ((MouseState.buttons & 3) != 0 || KeyWaiting()) {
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
