#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "rest_schema/machines.hpp"
#include "rest_schema/rest_model.hpp"

// Orders, quotes and records of hosted computers.
namespace kelvo::rest {

enum class CloudHardware {
  macMiniM4,
  macMiniM4Pro,
  macMiniM5Pro,
  macMiniM6,
  macPro,
  macStudioM1Max,
  macStudioM1Ultra,
  macStudioM2Max,
  macStudioM2Ultra,
  macStudioM3Ultra,
  macStudioM4Max,
  macStudioM5Max,
  macStudioM5Ultra,
};

constexpr auto rawValues(CloudHardware) {
  return std::to_array<std::string_view>(
      {"mac_mini_m4", "mac_mini_m4_pro", "mac_mini_m5_pro", "mac_mini_m6", "mac_pro",
       "mac_studio_m1_max", "mac_studio_m1_ultra", "mac_studio_m2_max", "mac_studio_m2_ultra",
       "mac_studio_m3_ultra", "mac_studio_m4_max", "mac_studio_m5_max", "mac_studio_m5_ultra"});
}

// Tools installed before hand-over; these raw values use hyphens.
enum class Preinstall { claudeCode, node, xcodeCLI };

constexpr auto rawValues(Preinstall) {
  return std::to_array<std::string_view>({"claude-code", "node", "xcode-cli"});
}

enum class CloudTerm { day, month, week };

constexpr auto rawValues(CloudTerm) {
  return std::to_array<std::string_view>({"day", "month", "week"});
}

enum class CloudMACQuoteStatus { quoteRequested };

constexpr auto rawValues(CloudMACQuoteStatus) {
  return std::to_array<std::string_view>({"quote_requested"});
}

enum class CloudMACStatus { awaitingPayment, ended, provisioning, queued, ready };

constexpr auto rawValues(CloudMACStatus) {
  return std::to_array<std::string_view>(
      {"awaiting_payment", "ended", "provisioning", "queued", "ready"});
}

// The order of a hosted computer.
struct CreateCloudMACRequest {
  std::optional<std::string> chip;
  std::optional<std::string> contactEmail;
  bool developerUseAcknowledged;
  CloudHardware hardware;
  std::optional<std::string> note;
  std::optional<std::vector<Preinstall>> preinstall;
  std::optional<std::int64_t> ramGB;  // gigabytes
  std::optional<std::int64_t> ssdGB;  // gigabytes
  CloudTerm term;
  std::optional<std::string> xcodeVersion;

  enum class CodingKeys {
    chip,
    contactEmail,
    developerUseAcknowledged,
    hardware,
    note,
    preinstall,
    ramGB,
    ssdGB,
    term,
    xcodeVersion,
  };
  friend constexpr auto rawValues(CodingKeys) {
    return std::to_array<std::string_view>({"chip", "contactEmail", "developerUseAcknowledged",
                                            "hardware", "note", "preinstall", "ramGb", "ssdGb",
                                            "term", "xcodeVersion"});
  }
  static constexpr auto jsonFields() {
    using R = CreateCloudMACRequest;
    return std::tuple{
        rest::field(CodingKeys::chip, &R::chip),
        rest::field(CodingKeys::contactEmail, &R::contactEmail),
        rest::field(CodingKeys::developerUseAcknowledged, &R::developerUseAcknowledged),
        rest::field(CodingKeys::hardware, &R::hardware),
        rest::field(CodingKeys::note, &R::note),
        rest::field(CodingKeys::preinstall, &R::preinstall),
        rest::field(CodingKeys::ramGB, &R::ramGB),
        rest::field(CodingKeys::ssdGB, &R::ssdGB),
        rest::field(CodingKeys::term, &R::term),
        rest::field(CodingKeys::xcodeVersion, &R::xcodeVersion)};
  }
};

// The hardware a quote is for: chip, memory and disk.
struct Spec {
  std::optional<std::string> chip;
  std::int64_t ramGB;  // gigabytes
  std::int64_t ssdGB;  // gigabytes

  enum class CodingKeys { chip, ramGB, ssdGB };
  friend constexpr auto rawValues(CodingKeys) {
    return std::to_array<std::string_view>({"chip", "ramGb", "ssdGb"});
  }
  static constexpr auto jsonFields() {
    return std::tuple{rest::field(CodingKeys::chip, &Spec::chip),
                      rest::field(CodingKeys::ramGB, &Spec::ramGB),
                      rest::field(CodingKeys::ssdGB, &Spec::ssdGB)};
  }
};

// A quote record.
struct CloudMACQuote {
  std::optional<std::string> contactEmail;
  std::string createdAt;
  std::optional<std::int64_t> estimateCents;
  CloudHardware hardware;
  std::string id;
  std::string message;
  std::optional<std::string> note;
  std::optional<Spec> spec;
  CloudMACQuoteStatus status;
  CloudTerm term;

  enum class CodingKeys {
    contactEmail,
    createdAt,
    estimateCents,
    hardware,
    id,
    message,
    note,
    spec,
    status,
    term,
  };
  friend constexpr auto rawValues(CodingKeys) {
    return std::to_array<std::string_view>({"contactEmail", "createdAt", "estimateCents",
                                            "hardware", "id", "message", "note", "spec", "status",
                                            "term"});
  }
  static constexpr auto jsonFields() {
    using Q = CloudMACQuote;
    return std::tuple{rest::field(CodingKeys::contactEmail, &Q::contactEmail),
                      rest::field(CodingKeys::createdAt, &Q::createdAt),
                      rest::field(CodingKeys::estimateCents, &Q::estimateCents),
                      rest::field(CodingKeys::hardware, &Q::hardware),
                      rest::field(CodingKeys::id, &Q::id),
                      rest::field(CodingKeys::message, &Q::message),
                      rest::field(CodingKeys::note, &Q::note),
                      rest::field(CodingKeys::spec, &Q::spec),
                      rest::field(CodingKeys::status, &Q::status),
                      rest::field(CodingKeys::term, &Q::term)};
  }
};

// The price of a hosted computer: the shape of PriceValue, a type of its own.
using CloudMACPrice = detail::PriceRecord<struct CloudMACPriceTag>;

// A hosted-computer record.
struct CloudMAC {
  std::optional<std::string> checkoutURL;  // the payment page
  CloudHardware hardware;
  std::string id;
  std::optional<std::string> leaseEndsAt;
  std::optional<std::string> leaseStartedAt;
  std::optional<std::string> paidAt;
  CloudMACPrice price;
  std::optional<std::string> readyBy;
  CloudMACStatus status;
  CloudTerm term;

  enum class CodingKeys {
    checkoutURL,
    hardware,
    id,
    leaseEndsAt,
    leaseStartedAt,
    paidAt,
    price,
    readyBy,
    status,
    term,
  };
  friend constexpr auto rawValues(CodingKeys) {
    return std::to_array<std::string_view>({"checkoutUrl", "hardware", "id", "leaseEndsAt",
                                            "leaseStartedAt", "paidAt", "price", "readyBy",
                                            "status", "term"});
  }
  static constexpr auto jsonFields() {
    return std::tuple{rest::field(CodingKeys::checkoutURL, &CloudMAC::checkoutURL),
                      rest::field(CodingKeys::hardware, &CloudMAC::hardware),
                      rest::field(CodingKeys::id, &CloudMAC::id),
                      rest::field(CodingKeys::leaseEndsAt, &CloudMAC::leaseEndsAt),
                      rest::field(CodingKeys::leaseStartedAt, &CloudMAC::leaseStartedAt),
                      rest::field(CodingKeys::paidAt, &CloudMAC::paidAt),
                      rest::field(CodingKeys::price, &CloudMAC::price),
                      rest::field(CodingKeys::readyBy, &CloudMAC::readyBy),
                      rest::field(CodingKeys::status, &CloudMAC::status),
                      rest::field(CodingKeys::term, &CloudMAC::term)};
  }
};

}  // namespace kelvo::rest
