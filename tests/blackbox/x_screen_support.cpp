#include "x_screen_support.hpp"

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

namespace kelvo::testing {
namespace {

constexpr int kMinRun = 30;  // wider than any letter, narrower than any button

struct Run {
  int start = 0;
  int length = 0;
  unsigned long colour = 0;
};

// The widest run of one colour other than `background` in row `y` of `image`.
Run widestRun(XImage* image, int y, unsigned long background) {
  Run best;
  Run current;
  for (int x = 0; x < image->width; ++x) {
    const unsigned long pixel = XGetPixel(image, x, y);
    if (current.length > 0 && pixel == current.colour) {
      ++current.length;
    } else {
      current = {x, pixel == background ? 0 : 1, pixel};
    }
    if (current.length > best.length) best = current;
  }
  return best;
}

using ImagePtr = std::unique_ptr<XImage, decltype([](XImage* image) { XDestroyImage(image); })>;

ImagePtr rootImage(int x, int y, int width, int height) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  ImagePtr image(XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), AllPlanes, ZPixmap));
  XCloseDisplay(display);
  return image;
}

int failures = 0;
int countFailure(Display*, XErrorEvent*) {
  ++failures;
  return 0;
}

// Shows `mode` on `crtc` with `output`, the way a settings tool does; errors counted, not fatal.
bool showMode(Display* display, RRCrtc crtc, RROutput output, RRMode mode) {
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
  if (resources == nullptr) return false;
  RROutput outputs[] = {output};
  const Status status =
      XRRSetCrtcConfig(display, resources, crtc, CurrentTime, 0, 0, mode, RR_Rotate_0, outputs, 1);
  XRRFreeScreenResources(resources);
  return status == RRSetConfigSuccess;
}

// The size of the root window as the server has it now.
std::pair<int, int> rootSize(Display* display) {
  Window root = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  XGetGeometry(display, DefaultRootWindow(display), &root, &x, &y, &width, &height, &border,
               &depth);
  return {static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace

std::optional<std::size_t> pictureOf(int x, int y, int width, int height) {
  const ImagePtr image = rootImage(x, y, width, height);
  if (!image) return std::nullopt;
  std::size_t digest = 0;
  for (int row = 0; row < image->height; ++row) {
    for (int column = 0; column < image->width; ++column) {
      digest = digest * 1000003u ^ std::hash<unsigned long>{}(XGetPixel(image.get(), column, row));
    }
  }
  return digest;
}

ScreenOfSize::ScreenOfSize(int width, int height) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  const int screen = DefaultScreen(display);
  std::tie(previousWidth_, previousHeight_) = rootSize(display);
  previousMmWidth_ = DisplayWidthMM(display, screen);
  previousMmHeight_ = DisplayHeightMM(display, screen);
  if (previousWidth_ == width && previousHeight_ == height) {
    ok_ = true;
    XCloseDisplay(display);
    return;
  }
  const Window root = DefaultRootWindow(display);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  if (resources != nullptr && resources->noutput > 0) {
    output_ = resources->outputs[0];
    if (XRROutputInfo* info = XRRGetOutputInfo(display, resources, output_)) {
      crtc_ = info->crtc;
      if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, info->crtc)) {
        previousMode_ = crtc->mode;
        XRRFreeCrtcInfo(crtc);
      }
      XRRFreeOutputInfo(info);
    }
  }
  XRRFreeScreenResources(resources);
  if (previousMode_ != 0) {
    const auto handler = XSetErrorHandler(countFailure);
    failures = 0;
    std::string name = "kelvo-" + std::to_string(width) + "x" + std::to_string(height);
    XRRModeInfo info{};
    info.width = static_cast<unsigned>(width);
    info.height = static_cast<unsigned>(height);
    info.name = name.data();
    info.nameLength = static_cast<unsigned>(name.size());
    mode_ = XRRCreateMode(display, root, &info);
    XRRAddOutputMode(display, output_, mode_);
    // The picture first, then the root around it, keeping the screen's density.
    const bool shown = showMode(display, crtc_, output_, mode_);
    XRRSetScreenSize(display, root, width, height, previousMmWidth_ * width / previousWidth_,
                     previousMmHeight_ * height / previousHeight_);
    XSync(display, False);
    ok_ = shown && failures == 0 && rootSize(display) == std::pair(width, height);
    XSetErrorHandler(handler);
  }
  XCloseDisplay(display);
}

ScreenOfSize::~ScreenOfSize() {
  if (mode_ == 0) return;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  const auto handler = XSetErrorHandler(countFailure);
  // The root first, so that the larger picture fits in it.
  XRRSetScreenSize(display, DefaultRootWindow(display), previousWidth_, previousHeight_,
                   previousMmWidth_, previousMmHeight_);
  showMode(display, crtc_, output_, previousMode_);
  XRRDeleteOutputMode(display, output_, mode_);
  XRRDestroyMode(display, mode_);
  XSync(display, False);
  XSetErrorHandler(handler);
  XCloseDisplay(display);
}

std::optional<ScreenPoint> filledButtonCentre(int x, int y, int width, int height) {
  const ImagePtr image = rootImage(x, y, width, height);
  if (!image) return std::nullopt;
  const unsigned long background = XGetPixel(image.get(), 0, height - 1);
  // From the bottom up: the lowest row crossing the button, then the rows above it that still do.
  int bottom = height - 1;
  Run run;
  for (; bottom >= 0; --bottom) {
    run = widestRun(image.get(), bottom, background);
    if (run.length >= kMinRun) break;
  }
  if (bottom < 0) return std::nullopt;
  int top = bottom;
  while (top > 0 && XGetPixel(image.get(), run.start + run.length / 2, top - 1) == run.colour) {
    --top;
  }
  return ScreenPoint{x + run.start + run.length / 2, y + (top + bottom) / 2};
}

}  // namespace kelvo::testing
