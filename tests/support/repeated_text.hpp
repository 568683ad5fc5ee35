#pragma once

#include <cstddef>
#include <memory>

#include <boost/json/memory_resource.hpp>
#include <boost/json/string.hpp>

namespace kelvo::testing {

// A JSON string of any length made of one repeated character that costs about a megabyte of
// memory whatever its length: its storage is one 1 MiB run of the character mapped again and
// again (copy-on-write), so only the pages written to are real. For inputs whose size is the
// point of a test (the largest uploads) without allocating that size.
//
// The string and every JSON container it is put in must use storage() (a container on other
// storage copies it in, writing every byte). It may be moved but not copied: a second large
// allocation from storage() throws std::bad_alloc. The object must outlive the string.
class RepeatedText final : public boost::json::memory_resource {
 public:
  RepeatedText(std::size_t length, char fill);
  ~RepeatedText() override;
  RepeatedText(const RepeatedText&) = delete;
  RepeatedText& operator=(const RepeatedText&) = delete;

  boost::json::storage_ptr storage() { return boost::json::storage_ptr(this); }
  // The string, once: `length` times `fill`; the caller may change a few characters.
  boost::json::string take();

 private:
  void* do_allocate(std::size_t bytes, std::size_t align) override;
  void do_deallocate(void* p, std::size_t bytes, std::size_t align) override;
  bool do_is_equal(const boost::json::memory_resource& other) const noexcept override {
    return this == &other;
  }

  std::size_t length_;
  char fill_;
  std::size_t mapped_ = 0;
  char* region_ = nullptr;
  bool handedOut_ = false;
};

}  // namespace kelvo::testing
