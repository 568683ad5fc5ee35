#include "platform/image_encoding.hpp"

#include <png.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <limits>

namespace kelvo::platform {

namespace {

bool fitsTurboJpeg(const PixelImage& image) {
  return !image.empty() &&
         image.stride <= static_cast<std::size_t>(std::numeric_limits<int>::max()) &&
         image.pixels.size() >= image.stride * static_cast<std::size_t>(image.height);
}

}  // namespace

Expected<EncodedBytes, std::string> encodeJpeg(const PixelImage& image, std::int64_t quality) {
  if (!fitsTurboJpeg(image)) return Unexpected(std::string("nothing to encode"));
  tjhandle handle = tjInitCompress();
  if (handle == nullptr) return Unexpected(std::string("cannot start the JPEG encoder"));
  const int format = image.format == PixelFormat::rgb ? TJPF_RGB : TJPF_BGRX;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int q = static_cast<int>(std::clamp<std::int64_t>(quality, 1, 100));
  const int rc =
      tjCompress2(handle, image.pixels.data(), image.width, static_cast<int>(image.stride),
                  image.height, format, &out, &size, TJSAMP_420, q, TJFLAG_FASTDCT);
  Expected<EncodedBytes, std::string> result = Unexpected(std::string());
  if (rc != 0) {
    result = Unexpected(std::string(tjGetErrorStr2(handle)));
  } else {
    result = EncodedBytes(out, out + size);
  }
  tjFree(out);
  tjDestroy(handle);
  return result;
}

namespace {

struct PngSink {
  EncodedBytes bytes;
  std::string error;
};

void writeToSink(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->bytes.insert(sink->bytes.end(), data, data + length);
}

void flushSink(png_structp) {}

void pngError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  sink->error = message != nullptr ? message : "PNG encoding failed";
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Everything between setjmp and the end of the encoding lives in this function, which owns no
// object with a destructor, so the longjmp of an error skips nothing.
bool writePng(png_structp png, png_infop info, const PixelImage& image,
              std::vector<png_bytep>& rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, png_get_error_ptr(png), writeToSink, flushSink);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 1);
  png_set_compression_strategy(png, Z_RLE);
  png_write_info(png, info);
  if (image.format == PixelFormat::bgrx) {
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
  }
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

Expected<EncodedBytes, std::string> encodePng(const PixelImage& image) {
  if (image.empty() ||
      image.pixels.size() < image.stride * static_cast<std::size_t>(image.height)) {
    return Unexpected(std::string("nothing to encode"));
  }
  PngSink sink;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, pngError, pngWarning);
  if (png == nullptr) return Unexpected(std::string("cannot start the PNG encoder"));
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return Unexpected(std::string("cannot start the PNG encoder"));
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(image.row(y));
  }
  sink.bytes.reserve(image.pixels.size() / 4);
  const bool written = writePng(png, info, image, rows);
  png_destroy_write_struct(&png, &info);
  if (!written)
    return Unexpected(sink.error.empty() ? std::string("PNG encoding failed") : sink.error);
  return std::move(sink.bytes);
}

}  // namespace kelvo::platform
