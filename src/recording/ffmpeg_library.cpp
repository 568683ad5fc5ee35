#include "recording/ffmpeg_library.hpp"

#include <optional>
#include <string>

#include <dlfcn.h>

namespace kelvo {

namespace {

#define KELVO_TEXT(x) #x
#define KELVO_SONAME(lib, major) ("lib" lib ".so." KELVO_TEXT(major))

// The libraries this build was compiled against, by their major version: another major
// version has another interface.
void* open(const char* soname) {
  return ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
}

std::optional<FfmpegLibrary> load() {
  // libavformat brings libavcodec and libavutil with it; a look-up through its handle
  // searches them too.
  void* const libraries[] = {open(KELVO_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR)),
                             open(KELVO_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR)),
                             open(KELVO_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR)),
                             open(KELVO_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR))};
  auto find = [&](const char* name) -> void* {
    for (void* library : libraries) {
      if (library == nullptr) continue;
      if (void* found = ::dlsym(library, name)) return found;
    }
    return nullptr;
  };
  FfmpegLibrary functions;
  bool complete = true;
#define KELVO_FFMPEG_FUNCTION(name)                                  \
  functions.name = reinterpret_cast<decltype(&::name)>(find(#name)); \
  complete = complete && functions.name != nullptr;
#include "recording/ffmpeg_functions.inc"
#undef KELVO_FFMPEG_FUNCTION
  if (!complete) return std::nullopt;
  return functions;
}

}  // namespace

const FfmpegLibrary* FfmpegLibrary::get() {
  static const std::optional<FfmpegLibrary> loaded = load();
  return loaded ? &*loaded : nullptr;
}

}  // namespace kelvo
