#pragma once

#include <string>

#include "app/update/feed_update_backend.hpp"

namespace kelvo {

class NetworkContext;

// Fetches update feeds and programs over HTTP(S) on the network thread: one GET per call, a
// 200 answer's body of at most the given size, anything else a failure. `network` must
// outlive every fetch.
FeedUpdateBackend::Fetch httpFetch(NetworkContext& network, std::string extraCaFile);

}  // namespace kelvo
