#include "service/http_client.hpp"

#include <algorithm>
#include <cctype>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "service/connect_step.hpp"
#include "service/network_context.hpp"
#include "service/network_failure.hpp"
#include "service/network_target.hpp"
#include "service/tls_context.hpp"

namespace kelvo {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using boost::system::error_code;

constexpr auto kNoThrow = net::as_tuple(net::use_awaitable);
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
// 1xx answers skipped before the final one; more means a broken peer.
constexpr int kMaxInterimResponses = 8;
// Longer time-outs are cut to this, so deadline arithmetic cannot overflow.
constexpr platform::Duration kLongestTimeout = std::chrono::hours(24 * 365);

HttpResult failure(HttpErrorKind kind, std::string message) {
  return Unexpected(HttpError{kind, std::move(message)});
}

using Target = NetworkTarget;

// A method or header name: RFC 9110 token characters only.
bool isToken(std::string_view s) {
  static constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           kExtra.find(c) != std::string_view::npos;
  });
}

// A header value that cannot end the header early or smuggle another one.
bool isCleanValue(std::string_view s) {
  return std::none_of(s.begin(), s.end(),
                      [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

namespace detail {

class HttpExchange;

// What a client and its exchanges share; exchanges keep it alive after the
// client is gone.
struct HttpClientShared {
  HttpClientShared(NetworkContext& n, HttpClientOptions o) : network(n), options(std::move(o)) {}

  NetworkContext& network;
  HttpClientOptions options;

  // Made on first use, not with the client: reading the system's trust store takes tens of
  // milliseconds, which a program start should not wait for. Null when it could not be set up,
  // with the reason in `why`.
  ssl::context* tls(std::string& why) {
    std::call_once(tlsMade, [this] { tlsContext = makeTlsContext(options.extraCaFile, tlsWhy); });
    why = tlsWhy;
    return tlsContext.get();
  }

  std::mutex mutex;
  std::vector<std::weak_ptr<HttpExchange>> inFlight;  // guarded by mutex
  // Exchanges holding one of the options.maxInFlight slots, and those waiting for one in order.
  std::size_t running = 0;                          // guarded by mutex
  std::deque<std::weak_ptr<HttpExchange>> waiting;  // guarded by mutex

 private:
  std::once_flag tlsMade;
  std::shared_ptr<ssl::context> tlsContext;
  std::string tlsWhy;

 public:
  void track(const std::shared_ptr<HttpExchange>& exchange) {
    std::lock_guard lock(mutex);
    std::erase_if(inFlight, [](const auto& weak) { return weak.expired(); });
    inFlight.push_back(exchange);
  }
};

// One request and its response on a connection of its own. run() and abort()
// run on `strand`.
class HttpExchange : public std::enable_shared_from_this<HttpExchange> {
 public:
  HttpExchange(std::shared_ptr<HttpClientShared> shared, HttpRequest request)
      : strand(net::make_strand(shared->network.executor())),
        shared_(std::move(shared)),
        request_(std::move(request)),
        resolver_(strand),
        socket_(strand),
        steadyDeadline_(strand),
        slotWait_(strand) {}

  ~HttpExchange() {
    if (clockDeadline_) clockDeadline_->cancel();
  }

  net::awaitable<void> run() {
    const auto self = shared_from_this();  // alive until the last step, whoever holds it
    // A cancelled caller makes the pending operation fail; report that as a
    // result instead of an exception.
    co_await net::this_coro::throw_if_cancelled(false);
    HttpResult outcome = co_await exchange();
    releaseSlot();
    result.emplace(std::move(outcome));
    finished_ = true;
    stopDeadline();
    error_code ignored;
    socket_.close(ignored);
  }

  // Ends the exchange with `kind` unless it already finished.
  void abort(HttpErrorKind kind) {
    if (finished_ || aborted_) return;
    aborted_ = kind;
    stopDeadline();
    slotWait_.cancel();
    resolver_.cancel();
    error_code ignored;
    socket_.close(ignored);
  }

  net::strand<platform::Executor> strand;
  std::optional<HttpResult> result;
  // Set by HttpClient::cancel() for every exchange it ends, before their aborts run on their
  // strands. Guarded by the shared mutex.
  bool cancelRequested = false;

 private:
  net::awaitable<HttpResult> exchange() {
    std::string why;
    const std::optional<Target> target = parseNetworkTarget(request_.url, TargetSchemes::http, why);
    if (!target) co_return failure(HttpErrorKind::invalidAddress, "address: " + why);
    if (!isToken(request_.method)) {
      co_return failure(HttpErrorKind::invalidRequest, "unusable method");
    }
    for (const auto& [name, value] : request_.headers) {
      if (!isToken(name) || !isCleanValue(value)) {
        co_return failure(HttpErrorKind::invalidRequest,
                          "header with an unusable name or a line break");
      }
    }
    if (!request_.bodyFile.empty()) {
      if (!request_.body.empty()) {
        co_return failure(HttpErrorKind::invalidRequest, "both a body and a body file");
      }
      error_code ec;
      bodyFile_.emplace();
      bodyFile_->open(request_.bodyFile.c_str(), beast::file_mode::scan, ec);
      if (ec) {
        co_return failure(HttpErrorKind::invalidRequest,
                          "cannot open the body file: " + ec.message());
      }
    }
    std::string tlsWhy;
    ssl::context* tlsContext = target->tls ? shared_->tls(tlsWhy) : nullptr;
    if (target->tls && tlsContext == nullptr) {
      co_return failure(HttpErrorKind::tlsFailure, tlsWhy);
    }
    // The time-out bounds the wait for a slot too: the caller waits no longer than it said.
    startDeadline();
    if (!co_await takeSlot()) co_return abortedResult("waiting for a free connection");
    if (aborted_) co_return abortedResult("before connecting");

    std::optional<ssl::stream<tcp::socket&>> tls;
    if (target->tls) tls.emplace(socket_, *tlsContext);
    const ConnectResult connected =
        co_await connectStep(resolver_, socket_, tls ? &*tls : nullptr, *target,
                             [this] { return aborted_.has_value(); });
    if (connected.error && connected.stage == ConnectStage::address) {
      co_return failure(HttpErrorKind::invalidAddress, "address: " + connected.error.message());
    }
    if (connected.error || aborted_) {
      co_return ioFailure(
          connected.error, toString(connected.stage),
          connected.stage == ConnectStage::handshake ? HttpStage::handshake : HttpStage::connect);
    }
    if (!tls) co_return co_await transfer(socket_, *target);
    co_return co_await transfer(*tls, *target);
  }

  template <class Body>
  http::request<Body> makeRequest(const Target& target, typename Body::value_type body) {
    http::request<Body> req;
    req.version(11);
    req.method_string(request_.method);
    req.target(target.path);
    for (const auto& [name, value] : request_.headers) req.insert(name, value);
    if (req.find(http::field::host) == req.end()) req.set(http::field::host, target.hostHeader);
    // One connection per request.
    req.keep_alive(false);
    req.body() = std::move(body);
    // The body's real size decides, whatever the caller's headers said.
    req.erase(http::field::content_length);
    req.erase(http::field::transfer_encoding);
    const std::uint64_t size = *req.payload_size();
    const http::verb verb = req.method();
    if (size > 0 || verb == http::verb::post || verb == http::verb::put ||
        verb == http::verb::patch) {
      req.content_length(size);
    }
    return req;
  }

  template <class Stream>
  net::awaitable<HttpResult> transfer(Stream& stream, const Target& target) {
    error_code writeError;
    if (bodyFile_) {
      auto req = makeRequest<http::file_body>(target, std::move(*bodyFile_));
      std::tie(writeError, std::ignore) = co_await http::async_write(stream, req, kNoThrow);
    } else {
      auto req = makeRequest<http::string_body>(target, std::move(request_.body));
      std::tie(writeError, std::ignore) = co_await http::async_write(stream, req, kNoThrow);
    }
    if (aborted_) co_return ioFailure(writeError, "write", HttpStage::exchange);
    // A peer may answer and close before taking the whole body (e.g. a refused
    // upload): its answer, when readable, beats the write error.
    beast::flat_buffer buffer;
    for (int interim = 0;; ++interim) {
      http::response_parser<http::string_body> parser;
      parser.header_limit(kMaxHeaderBytes);
      parser.body_limit(shared_->options.maxBodyBytes);
      if (request_.method == "HEAD") parser.skip(true);
      auto [readError, bytes] = co_await http::async_read(stream, buffer, parser, kNoThrow);
      if (readError) {
        if (writeError) co_return ioFailure(writeError, "write", HttpStage::exchange);
        co_return ioFailure(readError, "read", HttpStage::exchange);
      }
      auto& message = parser.get();
      const int status = static_cast<int>(message.result_int());
      if (status >= 100 && status < 200 && status != 101) {
        if (interim >= kMaxInterimResponses) {
          co_return failure(HttpErrorKind::badResponse, "read: too many interim responses");
        }
        continue;
      }
      HttpResponse response;
      response.status = status;
      response.body = std::move(message.body());
      for (const auto& field : message) {
        response.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
      }
      co_return response;
    }
  }

  HttpResult abortedResult(std::string_view stage) const {
    const bool timedOut = *aborted_ == HttpErrorKind::timedOut;
    return failure(*aborted_, std::string(stage) + (timedOut ? ": timed out" : ": cancelled"));
  }

  HttpResult ioFailure(const error_code& ec, std::string_view stage, HttpStage where) const {
    if (aborted_) return abortedResult(stage);
    return failure(httpErrorKind(ec, where), std::string(stage) + ": " + ec.message());
  }

  // --- Slots -------------------------------------------------------------------

  // Takes one of the client's slots, waiting in line while all are taken. False when the exchange
  // was aborted (or its caller cancelled) first; it then holds none.
  net::awaitable<bool> takeSlot() {
    {
      std::lock_guard lock(shared_->mutex);
      if (cancelRequested) {
        if (!aborted_) aborted_ = HttpErrorKind::cancelled;
        co_return false;
      }
      if (shared_->running < std::max<std::size_t>(shared_->options.maxInFlight, 1)) {
        ++shared_->running;
        holdsSlot_ = true;
        co_return true;
      }
      shared_->waiting.push_back(weak_from_this());
    }
    for (;;) {
      const bool cancelled =
          (co_await net::this_coro::cancellation_state).cancelled() != net::cancellation_type::none;
      {
        std::lock_guard lock(shared_->mutex);
        // A slot handed over counts even when the exchange ends now: it is given back at the end.
        if (holdsSlot_) co_return true;
        if (aborted_ || cancelled || cancelRequested) {
          std::erase_if(shared_->waiting, [this](const auto& weak) {
            const auto exchange = weak.lock();
            return !exchange || exchange.get() == this;
          });
          if (!aborted_) aborted_ = HttpErrorKind::cancelled;
          co_return false;
        }
      }
      // releaseSlot() of another exchange, abort() and the caller's cancellation wake it.
      slotWait_.expires_at(net::steady_timer::time_point::max());
      co_await slotWait_.async_wait(kNoThrow);
    }
  }

  // Gives the slot to the first exchange still waiting, or back to the client.
  void releaseSlot() {
    std::shared_ptr<HttpExchange> next;
    {
      std::lock_guard lock(shared_->mutex);
      if (!std::exchange(holdsSlot_, false)) return;
      // One the client's cancel() has reached is passed over, even before its abort has run: the
      // slots that the cancel frees must not start what it cancels.
      while (!next && !shared_->waiting.empty()) {
        next = shared_->waiting.front().lock();
        shared_->waiting.pop_front();
        if (next && next->cancelRequested) next.reset();
      }
      if (next) {
        next->holdsSlot_ = true;
      } else {
        --shared_->running;
      }
    }
    if (next) net::post(next->strand, [next] { next->slotWait_.cancel(); });
  }

  // --- Time-out ----------------------------------------------------------------

  void startDeadline() {
    const platform::Duration timeout =
        std::clamp(request_.timeout, platform::Duration::zero(), kLongestTimeout);
    std::weak_ptr<HttpExchange> weak = weak_from_this();
    auto expired = [weak] {
      if (auto self = weak.lock()) self->abort(HttpErrorKind::timedOut);
    };
    if (shared_->options.clock) {
      clockDeadline_ = shared_->options.clock->makeTimer(strand);
      clockDeadline_->wait(timeout, [expired](bool cancelled) {
        if (!cancelled) expired();
      });
      return;
    }
    steadyDeadline_.expires_after(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout));
    steadyDeadline_.async_wait([expired](error_code ec) {
      if (!ec) expired();
    });
  }

  void stopDeadline() {
    if (clockDeadline_) clockDeadline_->cancel();
    steadyDeadline_.cancel();
  }

  std::shared_ptr<HttpClientShared> shared_;
  HttpRequest request_;
  tcp::resolver resolver_;
  tcp::socket socket_;
  net::steady_timer steadyDeadline_;
  std::shared_ptr<platform::TimerImpl> clockDeadline_;
  // Wakes an exchange waiting for a slot.
  net::steady_timer slotWait_;
  bool holdsSlot_ = false;  // guarded by shared_->mutex

  std::optional<http::file_body::value_type> bodyFile_;
  std::optional<HttpErrorKind> aborted_;
  bool finished_ = false;
};

}  // namespace detail

std::string HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return {};
}

std::string_view toString(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::invalidAddress:
      return "invalid address";
    case HttpErrorKind::invalidRequest:
      return "invalid request";
    case HttpErrorKind::cannotConnect:
      return "cannot connect";
    case HttpErrorKind::offline:
      return "offline";
    case HttpErrorKind::tlsFailure:
      return "TLS failure";
    case HttpErrorKind::timedOut:
      return "timed out";
    case HttpErrorKind::connectionLost:
      return "connection lost";
    case HttpErrorKind::badResponse:
      return "bad response";
    case HttpErrorKind::tooLarge:
      return "too large";
    case HttpErrorKind::cancelled:
      return "cancelled";
  }
  return "unknown";
}

HttpClient::HttpClient(NetworkContext& network, HttpClientOptions options)
    : shared_(std::make_shared<detail::HttpClientShared>(network, std::move(options))) {}

HttpClient::~HttpClient() {
  cancel();
}

net::awaitable<HttpResult, platform::Executor> HttpClient::send(HttpRequest request) {
  // The trust store is read here, on the caller's thread, rather than on the network thread
  // that every socket shares.
  std::string ignored;
  shared_->tls(ignored);
  auto exchange = std::make_shared<detail::HttpExchange>(shared_, std::move(request));
  shared_->track(exchange);
  // The exchange runs on its strand of the network thread; co_spawn resumes
  // this coroutine on the caller's executor.
  // Built outside the co_await expression: GCC 12 destroys a closure made
  // inside it twice, dropping one reference too many.
  auto work = [exchange]() { return exchange->run(); };
  auto running = net::co_spawn(exchange->strand, std::move(work), net::use_awaitable);
  co_await std::move(running);
  if (!exchange->result) co_return failure(HttpErrorKind::cancelled, "abandoned");
  co_return std::move(*exchange->result);
}

void HttpClient::cancel() {
  std::vector<std::shared_ptr<detail::HttpExchange>> running;
  {
    std::lock_guard lock(shared_->mutex);
    for (const auto& weak : shared_->inFlight) {
      if (auto exchange = weak.lock()) {
        exchange->cancelRequested = true;
        running.push_back(std::move(exchange));
      }
    }
  }
  for (auto& exchange : running) {
    net::post(exchange->strand, [exchange] { exchange->abort(HttpErrorKind::cancelled); });
  }
}

}  // namespace kelvo
