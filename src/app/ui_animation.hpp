#pragma once

#include <algorithm>
#include <chrono>

#include "platform/clock.hpp"

namespace kelvo {

// One animated change of an observable value: the curve, when it began on the model's clock and
// how long it runs. Views sample progress(now) and interpolate; the model holds only the target.
struct UiAnimation {
  enum class Curve { linear, easeIn, easeOut };

  Curve curve = Curve::linear;
  platform::Duration start{};
  platform::Duration length{};  // zero: the change is immediate

  // 0 at the start, 1 once the animation has run (and for an immediate change), eased.
  double progress(platform::Duration now) const {
    if (length <= platform::Duration::zero() || now >= start + length) return 1;
    if (now <= start) return 0;
    const double t =
        std::chrono::duration<double>(now - start) / std::chrono::duration<double>(length);
    switch (curve) {
      case Curve::easeIn:
        return t * t;
      case Curve::easeOut:
        return 1 - (1 - t) * (1 - t);
      case Curve::linear:
        break;
    }
    return t;
  }
  bool running(platform::Duration now) const { return progress(now) < 1; }
};

}  // namespace kelvo
