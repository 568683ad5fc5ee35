#pragma once

// Include only from the files that speak TLS: the SSL headers are heavy.

#include <memory>
#include <string>

#include <boost/asio/ssl/context.hpp>

namespace kelvo {

// A client TLS context: TLS 1.2 or later, the peer verified against the system's trust store and
// `extraCaFile` (a PEM file; empty for none). Null, with the reason in `why`, when the file cannot
// be loaded. Host-name checks are the caller's, per connection.
std::shared_ptr<boost::asio::ssl::context> makeTlsContext(const std::string& extraCaFile,
                                                          std::string& why);

}  // namespace kelvo
