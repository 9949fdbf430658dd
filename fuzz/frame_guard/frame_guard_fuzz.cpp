// Feeds the frame guard (ecserver/comserver/FrameGuard.h) both directions of a
// connection in pieces: each piece is one byte (bit 7: from gRPC, else from the
// client; bits 0-6: its length) and that many bytes. The client's bytes start
// with the connection preface, gRPC's with a SETTINGS frame. A guard that
// fails says why. While it has not failed, what it sends on is checked by a
// plain reading of the frames: gRPC gets no frame inside a header block, a
// stream whose message prefix declares more than the limit is reset right
// after the frame that holds the prefix, and no stream gets DATA after it was
// reset or the client ended it.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "ecserver/comserver/FrameGuard.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr const char* kTarget = "fuzz_frame_guard";
constexpr uint32_t kLimit = 64;
using nubra::comserver::FrameGuard;
using nubra::fuzz::Fail;

uint32_t Be(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// The frames gRPC got, read as a gRPC server reads them.
void CheckToServer(const std::string& bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t pos = 24;  // the preface
  struct Stream {
    uint8_t prefix[5];
    int have = 0;
    uint64_t remaining = 0;
  };
  std::map<uint32_t, Stream> streams;
  std::set<uint32_t> ended;  // reset, or ended by the client
  uint32_t mustReset = 0, block = 0;
  while (pos + 9 <= bytes.size()) {
    const uint32_t length = Be(p + pos, 3), stream = Be(p + pos + 5, 4) & 0x7fffffff;
    const uint8_t type = p[pos + 3], flags = p[pos + 4];
    if (pos + 9 + length > bytes.size()) return;  // the last frame is not whole yet
    if (mustReset && !(type == 3 && stream == mustReset))
      Fail(kTarget, "an oversized message's frame was not followed by its reset");
    mustReset = 0;
    if (block && !(type == 9 && stream == block)) Fail(kTarget, "a frame inside a header block");
    if (type == 1 || type == 9) block = (flags & 0x4) ? 0 : stream;
    if (type == 0 && ended.count(stream)) Fail(kTarget, "DATA on a stream that was reset or ended");
    if (type == 3 || ((type == 0 || type == 1) && (flags & 0x1))) ended.insert(stream);
    if (type == 0) {
      const uint8_t* d = p + pos + 9;
      uint32_t n = length;
      if (flags & 0x8) {
        if (n == 0 || d[0] >= n) Fail(kTarget, "padding the guard should have refused");
        n -= 1 + d[0];
        ++d;
      }
      Stream& s = streams[stream];
      for (uint32_t i = 0; i < n && !mustReset; ++i) {
        if (s.remaining > 0) {
          --s.remaining;
          continue;
        }
        s.prefix[s.have++] = d[i];
        if (s.have < 5) continue;
        s.have = 0;
        s.remaining = Be(s.prefix + 1, 4);
        if (s.remaining > kLimit) mustReset = stream;
      }
    }
    pos += 9 + length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FrameGuard guard(kLimit);
  FrameGuard::Output toServer, toClient;
  std::string server, client;
  auto feed = [&](bool fromGrpc, std::string_view bytes) {
    const bool ok = fromGrpc ? guard.FromServer(bytes, toClient, toServer)
                             : guard.FromClient(bytes, toServer, toClient);
    server += toServer.Text();
    client += toClient.Text();
    toServer.Clear(), toClient.Clear();
    if (!ok && guard.Problem().empty()) Fail(kTarget, "the guard failed without a reason");
    return ok;
  };
  bool ok = feed(false, std::string_view("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 24)) &&
            feed(true, std::string_view("\0\0\0\4\0\0\0\0\0", 9));
  for (size_t pos = 0; ok && pos < size;) {
    const uint8_t head = data[pos++];
    const size_t length = std::min<size_t>(head & 0x7f, size - pos);
    ok = feed(head & 0x80, std::string_view(reinterpret_cast<const char*>(data + pos), length));
    pos += length;
  }
  if (ok) CheckToServer(server);
  return 0;
}
