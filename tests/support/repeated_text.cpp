#include "support/repeated_text.hpp"

#include <cstring>
#include <new>
#include <stdexcept>

#include <sys/mman.h>
#include <unistd.h>

namespace kelvo::testing {

namespace {

constexpr std::size_t kRun = std::size_t{1} << 20;
// Room for the string's own header in front of its characters.
constexpr std::size_t kHeaderRoom = 4096;

}  // namespace

RepeatedText::RepeatedText(std::size_t length, char fill) : length_(length), fill_(fill) {
  const int fd = ::memfd_create("kelvo-repeated-text", MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error("memfd_create failed");
  if (::ftruncate(fd, kRun) != 0) {
    ::close(fd);
    throw std::runtime_error("ftruncate failed");
  }
  void* run = ::mmap(nullptr, kRun, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (run == MAP_FAILED) {
    ::close(fd);
    throw std::runtime_error("mmap failed");
  }
  std::memset(run, fill, kRun);
  ::munmap(run, kRun);

  mapped_ = (length + kHeaderRoom + kRun) / kRun * kRun;
  void* region =
      ::mmap(nullptr, mapped_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) {
    ::close(fd);
    throw std::runtime_error("mmap failed");
  }
  region_ = static_cast<char*>(region);
  for (std::size_t at = 0; at < mapped_; at += kRun) {
    if (::mmap(region_ + at, kRun, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0) ==
        MAP_FAILED) {
      ::munmap(region_, mapped_);
      ::close(fd);
      throw std::runtime_error("mmap failed");
    }
  }
  ::close(fd);
}

RepeatedText::~RepeatedText() {
  if (region_ != nullptr) ::munmap(region_, mapped_);
}

boost::json::string RepeatedText::take() {
  boost::json::string text(storage());
  text.reserve(length_);
  text.grow(length_);                // the characters already there are the mapped ones
  if (length_ > 0) text[0] = fill_;  // where reserve() put the terminator of the empty text
  return text;
}

void* RepeatedText::do_allocate(std::size_t bytes, std::size_t align) {
  if (bytes < kRun) return ::operator new(bytes, std::align_val_t(align));
  // The one large block: the mapping. Another means the text is being copied.
  if (handedOut_ || bytes > mapped_) throw std::bad_alloc();
  handedOut_ = true;
  return region_;
}

void RepeatedText::do_deallocate(void* p, std::size_t bytes, std::size_t align) {
  if (p == region_) return;
  ::operator delete(p, bytes, std::align_val_t(align));
}

}  // namespace kelvo::testing
