#include "platform/network_path_tables.hpp"

#include <algorithm>
#include <cstring>

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

namespace kelvo::platform {
namespace {

// The carrier is up (IFF_LOWER_UP of linux/if.h, which clashes with net/if.h).
constexpr unsigned kLowerUp = 1u << 16;

template <typename T>
T readAt(const std::uint8_t* data) {
  T value;
  std::memcpy(&value, data, sizeof value);  // netlink data need not be aligned for T
  return value;
}

// Calls `each(type, payload, length)` for every well-formed attribute in
// [data, data + length); false when one overruns the buffer.
template <typename Each>
bool forEachAttribute(const std::uint8_t* data, std::size_t length, Each each) {
  while (length >= sizeof(rtattr)) {
    const auto attribute = readAt<rtattr>(data);
    if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > length) return false;
    each(attribute.rta_type, data + RTA_LENGTH(0), attribute.rta_len - RTA_LENGTH(0));
    const std::size_t step = RTA_ALIGN(attribute.rta_len);
    if (step >= length) break;
    data += step;
    length -= step;
  }
  return true;
}

bool readLink(const std::uint8_t* body, std::size_t length, NetworkTables& tables) {
  if (length < sizeof(ifinfomsg)) return false;
  const auto info = readAt<ifinfomsg>(body);
  tables.links.push_back({info.ifi_index, info.ifi_flags});
  return true;
}

bool readAddress(const std::uint8_t* body, std::size_t length, NetworkTables& tables) {
  if (length < sizeof(ifaddrmsg)) return false;
  const auto info = readAt<ifaddrmsg>(body);
  NetworkTables::Address address{static_cast<int>(info.ifa_index), info.ifa_scope, info.ifa_flags};
  const std::size_t head = NLMSG_ALIGN(sizeof(ifaddrmsg));
  if (length > head) {
    const bool ok = forEachAttribute(
        body + head, length - head, [&](unsigned type, const std::uint8_t* data, std::size_t size) {
          // The full flags; the header has the low 8 bits only.
          if (type == IFA_FLAGS && size >= sizeof(std::uint32_t)) {
            address.flags = readAt<std::uint32_t>(data);
          }
        });
    if (!ok) return false;
  }
  tables.addresses.push_back(address);
  return true;
}

bool readRoute(const std::uint8_t* body, std::size_t length, NetworkTables& tables) {
  if (length < sizeof(rtmsg)) return false;
  const auto info = readAt<rtmsg>(body);
  NetworkTables::Route route{info.rtm_dst_len, info.rtm_type, {}};
  bool ok = true;
  const std::size_t head = NLMSG_ALIGN(sizeof(rtmsg));
  if (length > head) {
    ok = forEachAttribute(
        body + head, length - head, [&](unsigned type, const std::uint8_t* data, std::size_t size) {
          if (type == RTA_OIF && size >= sizeof(std::uint32_t)) {
            route.interfaces.push_back(static_cast<int>(readAt<std::uint32_t>(data)));
          } else if (type == RTA_MULTIPATH) {
            while (size >= sizeof(rtnexthop)) {
              const auto hop = readAt<rtnexthop>(data);
              if (hop.rtnh_len < sizeof(rtnexthop) || hop.rtnh_len > size) {
                ok = false;
                return;
              }
              route.interfaces.push_back(hop.rtnh_ifindex);
              const std::size_t step = RTNH_ALIGN(hop.rtnh_len);
              if (step >= size) break;
              data += step;
              size -= step;
            }
          }
        });
  }
  if (!ok) return false;
  tables.routes.push_back(std::move(route));
  return true;
}

}  // namespace

NetlinkDumpStep readNetlinkDump(std::span<const std::uint8_t> buffer, std::uint32_t sequence,
                                NetworkTables& tables) {
  const std::uint8_t* data = buffer.data();
  std::size_t left = buffer.size();
  while (left >= sizeof(nlmsghdr)) {
    const auto header = readAt<nlmsghdr>(data);
    if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > left) {
      return NetlinkDumpStep::failed;
    }
    const std::uint8_t* body = data + NLMSG_HDRLEN;
    const std::size_t bodyLength = header.nlmsg_len - NLMSG_HDRLEN;
    if (header.nlmsg_seq == sequence) {
      bool ok = true;
      switch (header.nlmsg_type) {
        case NLMSG_DONE:
          return NetlinkDumpStep::done;
        case NLMSG_ERROR:
          return NetlinkDumpStep::failed;
        case RTM_NEWLINK:
          ok = readLink(body, bodyLength, tables);
          break;
        case RTM_NEWADDR:
          ok = readAddress(body, bodyLength, tables);
          break;
        case RTM_NEWROUTE:
          ok = readRoute(body, bodyLength, tables);
          break;
        default:
          break;
      }
      if (!ok) return NetlinkDumpStep::failed;
    }
    const std::size_t step = NLMSG_ALIGN(header.nlmsg_len);
    if (step >= left) break;
    data += step;
    left -= step;
  }
  return NetlinkDumpStep::more;
}

bool networkPathUsable(const NetworkTables& tables) {
  return std::any_of(tables.links.begin(), tables.links.end(), [&](const auto& link) {
    if ((link.flags & IFF_LOOPBACK) != 0 || (link.flags & IFF_UP) == 0) return false;
    if ((link.flags & (IFF_RUNNING | kLowerUp)) == 0) return false;
    const bool global =
        std::any_of(tables.addresses.begin(), tables.addresses.end(), [&](const auto& address) {
          return address.index == link.index && address.scope == RT_SCOPE_UNIVERSE &&
                 (address.flags & (IFA_F_TENTATIVE | IFA_F_DADFAILED)) == 0;
        });
    if (global) return true;
    return std::any_of(tables.routes.begin(), tables.routes.end(), [&](const auto& route) {
      return route.destinationLength == 0 && route.type == RTN_UNICAST &&
             std::find(route.interfaces.begin(), route.interfaces.end(), link.index) !=
                 route.interfaces.end();
    });
  });
}

}  // namespace kelvo::platform
