// The clients of the TLS front by gRPC's peer name: a connection's entry
// outlives the removal of an older connection that had the same number.

#include "ecserver/comserver/ClientPeers.h"

#include <gtest/gtest.h>

namespace nubra::comserver {
namespace {

ClientPeer At(const std::string& address) {
  ClientPeer peer;
  peer.address = address;
  return peer;
}

TEST(ClientPeersTest, ANumberReusedKeepsTheNewerConnection) {
  ClientPeers peers;
  const uint64_t old = peers.Add(7, At("ipv4:10.0.0.1:1000"));
  ASSERT_TRUE(peers.Find("fd:7"));
  EXPECT_EQ(peers.Find("fd:7")->address, "ipv4:10.0.0.1:1000");
  // gRPC closed its end 7; a new connection got the number before the old
  // connection's removal ran.
  const uint64_t newer = peers.Add(7, At("ipv4:10.0.0.2:2000"));
  peers.Remove(7, old);
  ASSERT_TRUE(peers.Find("fd:7"));
  EXPECT_EQ(peers.Find("fd:7")->address, "ipv4:10.0.0.2:2000");
  peers.Remove(7, newer);
  EXPECT_FALSE(peers.Find("fd:7"));
}

TEST(ClientPeersTest, OnlyPeerNamesOfSocketPairEndsAreFound) {
  ClientPeers peers;
  peers.Add(12, At("ipv4:10.0.0.1:1000"));
  for (const char* name :
       {"ipv4:10.0.0.1:1000", "fd:", "fd:12x", "fd:-12", "fd:1", "fd:120", "unix:/tmp/x", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(peers.Find(name));
  }
  EXPECT_TRUE(peers.Find("fd:12"));
}

}  // namespace
}  // namespace nubra::comserver
