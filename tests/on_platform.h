// Test bodies run on a started headless platform, where they are expected to return normally.
// A header of its own, as it speaks GoogleTest: the headless benchmarks share the harness too.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "platform/headless/headless.h"
#include "program/textui/textui.h"

namespace testing_support {

// Runs `body` on a started headless platform; the run must end by `body` returning.
inline void OnPlatform(const std::function<void()>& body, platform::HeadlessConfig config = {}) {
    EXPECT_EQ(platform::RunHeadless(config, body), platform::StatusReturned);
}

// The same with the text interface started first, as the program starts it.
inline void OnTextUi(const std::function<void()>& body, platform::HeadlessConfig config = {}) {
    OnPlatform(
        [&] {
            textui::InitTextUi();
            body();
        },
        config);
}

} // namespace testing_support
