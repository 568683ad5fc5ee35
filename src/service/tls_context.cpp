#include "service/tls_context.hpp"

namespace kelvo {

namespace ssl = boost::asio::ssl;
using boost::system::error_code;

std::shared_ptr<ssl::context> makeTlsContext(const std::string& extraCaFile, std::string& why) {
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                   ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  error_code ec;
  ctx->set_default_verify_paths(ec);  // without a system store only extraCaFile is trusted
  if (!extraCaFile.empty()) {
    ctx->load_verify_file(extraCaFile, ec);
    if (ec) {
      why = "cannot load the CA file: " + ec.message();
      return nullptr;
    }
  }
  ctx->set_verify_mode(ssl::verify_peer);
  return ctx;
}

}  // namespace kelvo
