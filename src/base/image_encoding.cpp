#include "base/image_encoding.hpp"

#include <algorithm>
#include <limits>

#include <turbojpeg.h>

namespace kelvo::platform {

namespace {

bool fitsTurboJpeg(const PixelImage& image) {
  return !image.empty() &&
         image.stride <= static_cast<std::size_t>(std::numeric_limits<int>::max()) &&
         image.byteCount() >= image.stride * static_cast<std::size_t>(image.height);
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
  const int rc = tjCompress2(handle, image.data(), image.width, static_cast<int>(image.stride),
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

}  // namespace kelvo::platform
