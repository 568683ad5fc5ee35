#pragma once

#include <chrono>

namespace kelvo::testing {

// How long a window of the program that grants something must have been wholly visible before a
// press there counts (the program's answer hold).
inline constexpr std::chrono::milliseconds kAnswerHold{1000};

}  // namespace kelvo::testing
