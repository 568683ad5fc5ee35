#include "x_screen_support.hpp"

#include <algorithm>
#include <functional>
#include <memory>

#include <png.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kelvo::testing {
namespace {

constexpr int kMinRun = 30;  // wider than any letter, narrower than any button
constexpr int kMinRows = 3;  // taller than a line, lower than any button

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

std::optional<ScreenPoint> filledButtonCentre(int x, int y, int width, int height) {
  const ImagePtr image = rootImage(x, y, width, height);
  if (!image) return std::nullopt;
  const unsigned long background = XGetPixel(image.get(), 0, height - 1);
  // From the bottom up: the lowest row crossing the button, then the rows above it that hold as
  // much of its colour (its words break its runs, not its rows). A band only a row or two tall is
  // a line (a divider, a button's edge drawn apart from its fill), not the button: the search goes
  // on above it.
  const auto holds = [&](int row, unsigned long colour) {
    int count = 0;
    for (int column = 0; column < image->width; ++column) {
      count += XGetPixel(image.get(), column, row) == colour ? 1 : 0;
    }
    return count >= kMinRun;
  };
  for (int bottom = height - 1; bottom >= 0; --bottom) {
    const Run run = widestRun(image.get(), bottom, background);
    if (run.length < kMinRun) continue;
    int top = bottom;
    while (top > 0 && holds(top - 1, run.colour)) --top;
    if (bottom - top + 1 < kMinRows) {
      bottom = top;
      continue;
    }
    return ScreenPoint{x + run.start + run.length / 2, y + (top + bottom) / 2};
  }
  return std::nullopt;
}

std::vector<ScreenPoint> linkCentres(int x, int y, int width, int height) {
  const ImagePtr image = rootImage(x, y, width, height);
  if (!image) return {};
  // Blue well above red: a link's ink, or its anti-aliased edge; never grey text or ground.
  const auto blue = [&](int column, int row) {
    const unsigned long pixel = XGetPixel(image.get(), column, row);
    const auto r = static_cast<int>((pixel >> 16U) & 0xffU);
    const auto b = static_cast<int>(pixel & 0xffU);
    return b >= 140 && b - r >= 70;
  };
  std::vector<ScreenPoint> centres;
  int top = -1;
  int left = width;
  int right = -1;
  const auto close = [&](int bottom) {
    if (top >= 0) centres.push_back({x + (left + right) / 2, y + (top + bottom) / 2});
    top = -1;
    left = width;
    right = -1;
  };
  for (int row = 0; row < image->height; ++row) {
    bool any = false;
    for (int column = 0; column < image->width; ++column) {
      if (!blue(column, row)) continue;
      any = true;
      left = std::min(left, column);
      right = std::max(right, column);
    }
    if (any && top < 0) top = row;
    if (!any && top >= 0) close(row - 1);
  }
  close(image->height - 1);
  return centres;
}

// Pixels of `rgb` in a PNG's picture; none when it does not decode.
std::optional<long> pngPixelsOf(const std::vector<std::uint8_t>& bytes, std::uint32_t rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return std::nullopt;
  long count = 0;
  for (std::size_t at = 0; at + 2 < pixels.size(); at += 3) {
    const std::uint32_t pixel =
        (std::uint32_t{pixels[at]} << 16) | (std::uint32_t{pixels[at + 1]} << 8) | pixels[at + 2];
    count += pixel == rgb ? 1 : 0;
  }
  return count;
}

}  // namespace kelvo::testing
