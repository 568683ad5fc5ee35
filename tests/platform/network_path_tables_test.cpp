#include "platform/network_path_tables.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

namespace kelvo::platform {
namespace {

constexpr std::uint32_t kSeq = 7;
constexpr unsigned kLowerUp = 1u << 16;
constexpr unsigned kUpRunning = IFF_UP | IFF_RUNNING;

// Builds a buffer of netlink messages as the kernel sends them.
class Messages {
 public:
  Messages& link(int index, unsigned flags, std::uint32_t seq = kSeq) {
    ifinfomsg info{};
    info.ifi_index = index;
    info.ifi_flags = flags;
    return message(RTM_NEWLINK, seq, &info, sizeof info, {});
  }
  Messages& address(int index, unsigned scope, std::uint32_t flags = 0) {
    ifaddrmsg info{};
    info.ifa_family = AF_INET;
    info.ifa_index = static_cast<std::uint32_t>(index);
    info.ifa_scope = static_cast<std::uint8_t>(scope);
    info.ifa_flags = static_cast<std::uint8_t>(flags);
    // The full flags travel as an attribute; the header keeps the low 8 bits.
    return message(RTM_NEWADDR, kSeq, &info, sizeof info, attribute(IFA_FLAGS, &flags, 4));
  }
  Messages& route(unsigned dstLen, unsigned type, std::vector<int> interfaces,
                  bool multipath = false) {
    rtmsg info{};
    info.rtm_family = AF_INET;
    info.rtm_dst_len = static_cast<std::uint8_t>(dstLen);
    info.rtm_type = static_cast<std::uint8_t>(type);
    std::vector<std::uint8_t> attrs;
    if (multipath) {
      std::vector<std::uint8_t> hops;
      for (int index : interfaces) {
        rtnexthop hop{};
        hop.rtnh_len = sizeof hop;
        hop.rtnh_ifindex = index;
        append(hops, &hop, sizeof hop);
      }
      attrs = attribute(RTA_MULTIPATH, hops.data(), hops.size());
    } else {
      for (int index : interfaces) {
        const auto oif = static_cast<std::uint32_t>(index);
        const auto one = attribute(RTA_OIF, &oif, sizeof oif);
        attrs.insert(attrs.end(), one.begin(), one.end());
      }
    }
    return message(RTM_NEWROUTE, kSeq, &info, sizeof info, attrs);
  }
  Messages& done(std::uint32_t seq = kSeq) { return message(NLMSG_DONE, seq, nullptr, 0, {}); }
  Messages& error() {
    nlmsgerr err{};
    err.error = -EBUSY;
    return message(NLMSG_ERROR, kSeq, &err, sizeof err, {});
  }

  std::vector<std::uint8_t> bytes;

 private:
  static void append(std::vector<std::uint8_t>& to, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    to.insert(to.end(), p, p + size);
    to.resize(NLMSG_ALIGN(to.size()));
  }
  static std::vector<std::uint8_t> attribute(unsigned type, const void* data, std::size_t size) {
    rtattr head{};
    head.rta_type = static_cast<unsigned short>(type);
    head.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    std::vector<std::uint8_t> out;
    append(out, &head, sizeof head);
    append(out, data, size);
    return out;
  }
  Messages& message(unsigned type, std::uint32_t seq, const void* body, std::size_t size,
                    const std::vector<std::uint8_t>& attrs) {
    nlmsghdr header{};
    header.nlmsg_type = static_cast<std::uint16_t>(type);
    header.nlmsg_seq = seq;
    header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_HDRLEN + NLMSG_ALIGN(size) + attrs.size());
    append(bytes, &header, sizeof header);
    if (size > 0) append(bytes, body, size);
    append(bytes, attrs.data(), attrs.size());
    return *this;
  }
};

bool usable(const Messages& messages) {
  NetworkTables tables;
  EXPECT_EQ(readNetlinkDump(messages.bytes, kSeq, tables), NetlinkDumpStep::more);
  return networkPathUsable(tables);
}

TEST(NetworkPath, UsableNeedsAnInterfaceUpWithAGlobalAddressOrADefaultRoute) {
  struct Case {
    const char* what;
    Messages messages;
    bool usable;
  };
  const Case cases[] = {
      {"nothing", Messages{}, false},
      {"loopback only", Messages{}.link(1, kUpRunning | IFF_LOOPBACK).address(1, RT_SCOPE_HOST),
       false},
      {"loopback with a global address",
       Messages{}.link(1, kUpRunning | IFF_LOOPBACK).address(1, RT_SCOPE_UNIVERSE), false},
      {"global address", Messages{}.link(2, kUpRunning).address(2, RT_SCOPE_UNIVERSE), true},
      {"carrier up instead of running",
       Messages{}.link(2, IFF_UP | kLowerUp).address(2, RT_SCOPE_UNIVERSE), true},
      {"link-local address only", Messages{}.link(2, kUpRunning).address(2, RT_SCOPE_LINK), false},
      {"interface down", Messages{}.link(2, IFF_RUNNING).address(2, RT_SCOPE_UNIVERSE), false},
      {"no carrier", Messages{}.link(2, IFF_UP).address(2, RT_SCOPE_UNIVERSE), false},
      {"address being checked for duplicates",
       Messages{}.link(2, kUpRunning).address(2, RT_SCOPE_UNIVERSE, IFA_F_TENTATIVE), false},
      {"duplicate address",
       Messages{}.link(2, kUpRunning).address(2, RT_SCOPE_UNIVERSE, IFA_F_DADFAILED), false},
      {"address on another interface than the one up",
       Messages{}.link(2, kUpRunning).link(3, 0).address(3, RT_SCOPE_UNIVERSE), false},
      {"default route", Messages{}.link(2, kUpRunning).route(0, RTN_UNICAST, {2}), true},
      {"default route through an interface that is down",
       Messages{}.link(2, kUpRunning).link(3, IFF_UP).route(0, RTN_UNICAST, {3}), false},
      {"only a subnet route", Messages{}.link(2, kUpRunning).route(24, RTN_UNICAST, {2}), false},
      {"unreachable default", Messages{}.link(2, kUpRunning).route(0, RTN_UNREACHABLE, {}), false},
      {"multipath default route",
       Messages{}.link(4, kUpRunning).route(0, RTN_UNICAST, {3, 4}, true), true},
  };
  for (const auto& c : cases) EXPECT_EQ(usable(c.messages), c.usable) << c.what;
}

TEST(NetworkPath, DumpReadingStopsAtItsEndOrError) {
  NetworkTables tables;
  // Another request's messages are not this dump's, nor is its end.
  Messages other;
  other.link(9, kUpRunning, kSeq + 1).done(kSeq + 1).link(2, kUpRunning);
  EXPECT_EQ(readNetlinkDump(other.bytes, kSeq, tables), NetlinkDumpStep::more);
  ASSERT_EQ(tables.links.size(), 1u);
  EXPECT_EQ(tables.links[0].index, 2);

  Messages end;
  end.address(2, RT_SCOPE_UNIVERSE).done();
  EXPECT_EQ(readNetlinkDump(end.bytes, kSeq, tables), NetlinkDumpStep::done);
  EXPECT_TRUE(networkPathUsable(tables));

  NetworkTables refused;
  EXPECT_EQ(readNetlinkDump(Messages{}.error().bytes, kSeq, refused), NetlinkDumpStep::failed);
}

TEST(NetworkPath, MalformedBuffersFailWithoutReadingPastTheirEnd) {
  Messages good;
  good.link(2, kUpRunning).route(0, RTN_UNICAST, {2});
  const std::size_t linkLength = NLMSG_ALIGN(NLMSG_LENGTH(sizeof(ifinfomsg)));

  // Every truncation of the buffer: no crash (ASan watches), never a route
  // read from beyond the cut.
  for (std::size_t cut = 0; cut < good.bytes.size(); ++cut) {
    std::vector<std::uint8_t> shorter(good.bytes.begin(), good.bytes.begin() + cut);
    NetworkTables tables;
    readNetlinkDump(shorter, kSeq, tables);
    EXPECT_TRUE(tables.routes.empty()) << cut;
  }

  auto lying = good.bytes;  // a message claiming more bytes than there are
  nlmsghdr header;
  std::memcpy(&header, lying.data(), sizeof header);
  header.nlmsg_len = 1u << 20;
  std::memcpy(lying.data(), &header, sizeof header);
  NetworkTables tables;
  EXPECT_EQ(readNetlinkDump(lying, kSeq, tables), NetlinkDumpStep::failed);

  auto badAttribute = good.bytes;  // the route's attribute overruns its message
  rtattr attr;
  const std::size_t attrAt = linkLength + NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(rtmsg));
  std::memcpy(&attr, badAttribute.data() + attrAt, sizeof attr);
  attr.rta_len = 200;
  std::memcpy(badAttribute.data() + attrAt, &attr, sizeof attr);
  NetworkTables partial;
  EXPECT_EQ(readNetlinkDump(badAttribute, kSeq, partial), NetlinkDumpStep::failed);
  EXPECT_TRUE(partial.routes.empty());

  auto tooShort = good.bytes;  // a link message without room for its header
  std::memcpy(&header, tooShort.data(), sizeof header);
  header.nlmsg_len = NLMSG_HDRLEN + 2;
  std::memcpy(tooShort.data(), &header, sizeof header);
  tooShort.resize(NLMSG_ALIGN(header.nlmsg_len));
  NetworkTables none;
  EXPECT_EQ(readNetlinkDump(tooShort, kSeq, none), NetlinkDumpStep::failed);
}

}  // namespace
}  // namespace kelvo::platform
