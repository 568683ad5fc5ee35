#pragma once

namespace kelvo {

// How the brand mark is drawn in the menu bar and the status header.
enum class KelvoMarkState { idle, working, paused };

}  // namespace kelvo
