#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include <boost/json/object.hpp>

#include "support/fake_service.hpp"

namespace kelvo::testing {

// Sends a request frame and waits for the reply with `id`, reading each frame once from `next`
// on (which it advances): answers may be large, and re-reading them all would compete with the
// program being measured.
std::optional<boost::json::object> askOnce(
    FakeConnection& connection, std::size_t& next, const std::string& frame, const std::string& id,
    std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace kelvo::testing
