#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kelvo::platform {

// What the kernel's routing netlink dumps say about the network: interfaces,
// their addresses and the routes, reduced to what decides whether the network
// can be used.
struct NetworkTables {
  struct Link {
    int index = 0;
    unsigned flags = 0;  // IFF_* of the interface
  };
  struct Address {
    int index = 0;       // the interface's
    unsigned scope = 0;  // RT_SCOPE_*
    unsigned flags = 0;  // IFA_F_*
  };
  struct Route {
    unsigned destinationLength = 0;  // prefix length; 0 is the default route
    unsigned type = 0;               // RTN_*
    std::vector<int> interfaces;     // output interfaces, several for multipath
  };
  std::vector<Link> links;
  std::vector<Address> addresses;
  std::vector<Route> routes;
};

enum class NetlinkDumpStep {
  more,    // the dump goes on in a later buffer
  done,    // its end was read
  failed,  // the kernel refused it, or a message was malformed
};

// Adds the links, addresses and routes of one received buffer of a dump reply
// to `tables`. Messages of another sequence number are skipped.
NetlinkDumpStep readNetlinkDump(std::span<const std::uint8_t> buffer, std::uint32_t sequence,
                                NetworkTables& tables);

// Usable: some interface other than loopback is up and running (or its carrier
// is up) and has either an address of global scope that is not still being
// checked for duplicates, or a default route through it.
bool networkPathUsable(const NetworkTables& tables);

}  // namespace kelvo::platform
