#pragma once

// Runs the stripes of an encoding at once: on the calling thread and on up to seven helper
// threads kept for the life of the process (started on first use, then parked on a condition
// variable, so they cost no wake-up while no picture is encoded). Starting threads for every
// picture cost more than encoding a stripe: a stack mapped, faulted in and unmapped again each
// time. One caller at a time; another waits for it. When no helper can be started the calling
// thread runs every stripe. Returns once every stripe is done. `work(i)` must not throw.
#include <cstddef>
#include <type_traits>

namespace kelvo::base {

namespace detail {
void runStripes(std::size_t count, void (*call)(void* work, std::size_t i), void* work);
}  // namespace detail

template <class Work>
void runStripes(std::size_t count, Work&& work) {
  detail::runStripes(
      count, [](void* w, std::size_t i) { (*static_cast<std::remove_reference_t<Work>*>(w))(i); },
      static_cast<void*>(&work));
}

}  // namespace kelvo::base
