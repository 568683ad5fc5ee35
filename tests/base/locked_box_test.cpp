#include "base/locked_box.hpp"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(LockedBox, HoldsItsInitialValueAndAWriteFromAnotherThread) {
  LockedBox<std::string> box("initial");
  EXPECT_EQ(box.value(), "initial");
  std::thread writer([&] { box.set("written"); });
  writer.join();
  EXPECT_EQ(box.value(), "written");
}

// Readers on other threads only ever see whole values that were written.
TEST(LockedBox, ReadersNeverSeeAHalfWrittenValue) {
  LockedBox<std::vector<int>> box({});
  std::atomic<bool> done = false;
  std::atomic<int> torn = 0;
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done) {
        const std::vector<int> seen = box.value();
        for (int element : seen) {
          if (element != static_cast<int>(seen.size())) ++torn;
        }
      }
    });
  }
  for (int n = 1; n <= 2000; ++n) box.set(std::vector<int>(static_cast<std::size_t>(n), n));
  done = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(box.value().size(), 2000u);
}

// A change from the one writing thread loses nothing while others read.
TEST(LockedBox, ChangeFromOneWriterKeepsEveryChange) {
  LockedBox<std::vector<int>> box({});
  std::atomic<bool> done = false;
  std::thread reader([&] {
    while (!done) (void)box.value();
  });
  for (int i = 0; i < 1000; ++i) box.change([&](std::vector<int>& v) { v.push_back(i); });
  done = true;
  reader.join();
  const auto held = box.value();
  ASSERT_EQ(held.size(), 1000u);
  EXPECT_EQ(held.back(), 999);
}

// Several threads changing the value at once lose none of their changes.
TEST(LockedBox, UpdatesFromSeveralWritersKeepEveryChange) {
  LockedBox<int> box(0);
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) box.update([](int& n) { ++n; });
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(box.value(), 20000);
  EXPECT_EQ(box.update([](int& n) { return n * 2; }), 40000);
}

TEST(LockedBox, SetReleasesTheOldValue) {
  auto old = std::make_shared<int>(1);
  std::weak_ptr<int> watch = old;
  LockedBox<std::shared_ptr<int>> box(std::move(old));
  box.set(std::make_shared<int>(2));
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(*box.value(), 2);
}

}  // namespace
}  // namespace kelvo
