// Helpers shared by the test programs: fatal-error matching and the start-up window.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/headless/headless.h"
#include "tests/start_world.h"
#include "walkthrough/app/window.h"
#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/frame_buffers.h"

namespace quvarin::testing_support {

// Matches the shown "System Error <code>. <text>" exactly; any code when `code` is negative.
inline std::string BoxRegex(const std::string& text, long code = -1) {
    std::string escaped;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) escaped += '\\';
        escaped += c;
    }
    const std::string number = code < 0 ? "[0-9]+" : std::to_string(code);
    return "\\[System Error " + number + "\\. " + escaped + "\\]";
}

// Opens the main window on a fresh headless backend, as start-up does: the creation commands
// build the buffers at 472 x 266.
inline void OpenMainWindow() { ASSERT_NE(OpenStartWindow(), nullptr); }

}  // namespace quvarin::testing_support

// Expects the statement to end the program through the fatal-error box with this text (and
// this code).
#define EXPECT_FATAL_CODE(statement, code, text)                                       \
    EXPECT_EXIT(                                                                       \
        {                                                                              \
            ::plat::headless::PrintBoxes(true);                                         \
            statement;                                                                 \
        },                                                                             \
        ::testing::ExitedWithCode(1), ::quvarin::testing_support::BoxRegex(text, code))
#define EXPECT_FATAL(statement, text) EXPECT_FATAL_CODE(statement, -1, text)
