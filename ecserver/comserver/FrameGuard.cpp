/*
 * Parses an HTTP/2 connection in both directions, passes its frames on as ranges of the input, and
 * refuses a gRPC message by the length it declares. Feed is the loop behind both entry points:
 * StartFrame judges a frame once its 9-byte header is whole, Payload follows its bytes, and
 * EndFrame updates the stream's state. StartFrame must come first, since it sets the drop flag and
 * pad length that the payload step relies on. The two Side parsers share the stream map, and a
 * frame on one side may queue work on the other, which Flush sends at that side's next frame
 * boundary.
 */
#include "ecserver/comserver/FrameGuard.h"

#include <algorithm>
#include <cstring>

namespace nubra::comserver {

namespace {

constexpr std::string_view kPreface("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 24);

// The frame types the guard acts on; others, such as SETTINGS or PING, take the default branches
// and pass unchanged unless they cut a header block.
enum : uint8_t {
  kData = 0,
  kHeaders = 1,
  kRstStream = 3,
  kPushPromise = 5,
  kWindowUpdate = 8,
  kContinuation = 9,
};
enum : uint8_t { kEndStream = 0x1, kEndHeaders = 0x4, kPadded = 0x8 };

uint32_t Be32(const uint8_t* p) {
  // Widening the first byte before the shift keeps its top bit out of a signed int; 00 00 03 e9
  // gives 1001.
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void PutBe32(std::string& out, uint32_t value) {
  for (int shift : {24, 16, 8, 0}) out += static_cast<char>(value >> shift & 0xff);
}

std::string FrameHeader(uint32_t length, uint8_t type, uint8_t flags, uint32_t stream) {
  std::string out;
  for (int shift : {16, 8, 0}) out += static_cast<char>(length >> shift & 0xff);
  out += static_cast<char>(type);
  out += static_cast<char>(flags);
  PutBe32(out, stream & 0x7fffffff);
  return out;
}

// An HPACK integer with a 7-bit prefix and the high bit (Huffman) clear.
void PutLength(std::string& out, size_t value) {
  // 127 itself takes the long form, since a full prefix means that more bytes follow: 127 becomes
  // 7f 00, and 300 becomes 7f ad 01 (173 is left, sent as its low 7 bits with the continue bit,
  // then 1).
  if (value < 127) {
    out += static_cast<char>(value);
    return;
  }
  out += static_cast<char>(127);
  value -= 127;
  while (value >= 128) {
    out += static_cast<char>(0x80 | (value & 0x7f));
    value >>= 7;
  }
  out += static_cast<char>(value);
}

// A literal header field without indexing, with a literal name: it touches no
// dynamic table.
void PutField(std::string& block, std::string_view name, std::string_view value) {
  block += '\0';
  PutLength(block, name.size());
  block += name;
  PutLength(block, value.size());
  block += value;
}

// Takes auto because Side is a private type of FrameGuard, which a free function cannot name.
bool AtBoundary(const auto& side) { return !side.inFrame && side.headerHave == 0; }

}  // namespace

size_t FrameGuard::Output::Size() const noexcept {
  size_t size = 0;
  for (size_t i = first_; i < pieces_.size(); ++i) size += pieces_[i].size;
  return size;
}

// Sent pieces are skipped through first_ rather than erased, and a partly sent one is shortened in
// place: with pieces of 10 and 5 bytes, Consume(12) leaves the last 3 of the second.
void FrameGuard::Output::Consume(size_t bytes) {
  while (bytes > 0 && first_ < pieces_.size()) {
    Piece& piece = pieces_[first_];
    const size_t take = std::min(bytes, piece.size);
    piece.data += take;
    piece.size -= take;
    bytes -= take;
    if (piece.size == 0) ++first_;
  }
  // Empty() looks at pieces_ alone, so it turns true only through this Clear, which also frees the
  // guard's own frames now that no piece points into them.
  if (first_ == pieces_.size()) Clear();
}

void FrameGuard::Output::Clear() {
  pieces_.clear();
  first_ = 0;
  made_.clear();
}

std::string FrameGuard::Output::Text() const {
  std::string text;
  for (size_t i = first_; i < pieces_.size(); ++i) text.append(pieces_[i].data, pieces_[i].size);
  return text;
}

void FrameGuard::Output::Pass(const char* data, size_t size) {
  if (size == 0) return;
  // Adjacent ranges of one input grow into a single piece; the check against first_ keeps a piece
  // already sent from being extended.
  if (pieces_.size() > first_ && pieces_.back().data + pieces_.back().size == data) {
    pieces_.back().size += size;
    return;
  }
  pieces_.push_back({data, size});
}

void FrameGuard::Output::Make(std::string bytes) {
  if (bytes.empty()) return;
  // Store first, then take the address: moving a short string moves its characters too. A deque
  // leaves its earlier strings in place when it grows, so older pieces stay valid.
  made_.push_back(std::move(bytes));
  pieces_.push_back({made_.back().data(), made_.back().size()});
}

FrameGuard::FrameGuard(uint32_t maxMessageBytes) : max_(maxMessageBytes) {}

bool FrameGuard::Fail(std::string why) {
  // The first reason is kept, and the false result lets callers fail and return in one statement.
  if (problem_.empty()) problem_ = std::move(why);
  return false;
}

bool FrameGuard::FromClient(std::string_view bytes, Output& toServer, Output& toClient) {
  return Feed(client_, server_, bytes, toServer, toClient);
}

bool FrameGuard::FromServer(std::string_view bytes, Output& toClient, Output& toServer) {
  return Feed(server_, client_, bytes, toClient, toServer);
}

bool FrameGuard::Feed(Side& side, Side& other, std::string_view bytes, Output& out, Output& back) {
  // Both directions share problem_, so a failure in one stops the other as well.
  if (!problem_.empty()) return false;
  size_t pos = 0;
  const size_t n = bytes.size();
  if (side.fromClient && side.prefaceHave < kPreface.size()) {
    // Compared as it arrives, so a wrong first byte fails at once. If 10 bytes come and then 20,
    // the second call takes 14 here and leaves 6 for the first frame header.
    const size_t take = std::min(kPreface.size() - side.prefaceHave, n);
    if (bytes.substr(0, take) != kPreface.substr(side.prefaceHave, take))
      return Fail("the client did not open with the HTTP/2 connection preface");
    out.Pass(bytes.data(), take);
    side.prefaceHave += take;
    pos = take;
  }
  while (pos < n) {
    if (!side.inFrame) {
      // The last chance to insert waiting frames before this frame's header goes out; StartFrame
      // may then open a header block, which nothing may enter.
      if (side.headerHave == 0) Flush(side, out);
      const size_t take = std::min(sizeof side.header - side.headerHave, n - pos);
      // A header that lies wholly in this input is passed as a range. One split over calls must be
      // copied, because its first bytes were in a buffer the caller may no longer hold.
      const bool whole = side.headerHave == 0 && take == sizeof side.header;
      std::memcpy(side.header + side.headerHave, bytes.data() + pos, take);
      side.headerHave += take;
      pos += take;
      if (side.headerHave < sizeof side.header) break;
      side.headerHave = 0;
      const uint8_t* h = side.header;
      side.length = uint32_t{h[0]} << 16 | uint32_t{h[1]} << 8 | h[2];
      side.type = h[3];
      side.flags = h[4];
      side.stream = Be32(h + 5) & 0x7fffffff;
      side.done = 0;
      if (!StartFrame(side)) return false;
      if (!side.drop) {
        if (whole)
          out.Pass(bytes.data() + pos - sizeof side.header, sizeof side.header);
        else
          out.Make(std::string(reinterpret_cast<const char*>(side.header), sizeof side.header));
      }
      side.inFrame = true;
    } else {
      const size_t take = std::min<size_t>(side.length - side.done, n - pos);
      if (!side.drop) out.Pass(bytes.data() + pos, take);
      if (!Payload(side, reinterpret_cast<const uint8_t*>(bytes.data()) + pos, take)) return false;
      side.done += take;
      pos += take;
    }
    // Tested after the header branch too, so that a frame of length 0, such as an empty DATA with
    // END_STREAM, ends without waiting for another byte.
    if (side.inFrame && side.done == side.length) {
      side.inFrame = false;
      side.started = true;
      if (!EndFrame(side)) return false;
    }
  }
  if (AtBoundary(side)) Flush(side, out);
  // This side's frame may have queued an answer or window for the other direction, which may be
  // idle, so it is sent now unless that side is inside a frame.
  if (AtBoundary(other)) Flush(other, back);
  return true;
}

FrameGuard::Stream* FrameGuard::Find(uint32_t id) {
  auto it = streams_.find(id);
  return it == streams_.end() ? nullptr : &it->second;
}

bool FrameGuard::StartFrame(Side& side) {
  side.drop = false;
  side.padLength = -1;
  if (side.inHeaderBlock && (side.type != kContinuation || side.stream != side.headerBlockStream))
    return Fail("a header block was cut by another frame");
  switch (side.type) {
    case kData: {
      if (side.stream == 0) return Fail("a DATA frame on stream 0");
      if (!(side.flags & kPadded)) side.padLength = 0;
      if ((side.flags & kPadded) && side.length == 0)
        return Fail("a padded DATA frame without its pad length");
      const Stream* s = Find(side.stream);
      // A forgotten stream is missing from the map as well; comparing with lastOpened_ keeps late
      // DATA from opening it again.
      if (side.fromClient && !s && side.stream > lastOpened_) {
        // DATA on a stream never opened is followed too: what gRPC makes of
        // it is no concern of the limit.
        if (!Open(side.stream)) return false;
        s = Find(side.stream);
      }
      // A client's DATA on a stream it has ended or reset goes nowhere.
      side.drop = side.fromClient ? !s || s->refused || s->clientDone : s && s->refused;
      // The sender spent connection window on what is dropped: give it back.
      if (side.drop) (side.fromClient ? server_ : client_).giveBack += side.length;
      return true;
    }
    case kHeaders:
    case kPushPromise:
      if (side.stream == 0) return Fail("a header block on stream 0");
      // A new stream's number is above all before it; an old one's HEADERS
      // open nothing here (gRPC refuses them).
      if (side.fromClient && side.type == kHeaders && !Find(side.stream) &&
          side.stream > lastOpened_ && !Open(side.stream))
        return false;
      if (!(side.flags & kEndHeaders)) {
        side.inHeaderBlock = true;
        side.headerBlockStream = side.stream;
      }
      return true;
    case kContinuation:
      if (!side.inHeaderBlock) return Fail("a CONTINUATION frame outside a header block");
      return true;
    case kRstStream: {
      if (side.stream == 0 || side.length != 4) return Fail("a malformed RST_STREAM frame");
      // A refused stream is reset towards gRPC already, and answered towards the client.
      const Stream* s = Find(side.stream);
      side.drop = s && s->refused;
      return true;
    }
    default:
      return true;
  }
}

bool FrameGuard::Payload(Side& side, const uint8_t* data, size_t size) {
  if (side.type != kData || side.drop || size == 0) return true;
  uint32_t offset = side.done;  // of data[0] in the payload
  if (side.padLength < 0) {     // the pad length is the payload's first byte
    side.padLength = data[0];
    // The pad length byte takes one byte of the frame itself, so padding equal to the length is
    // already too long: a frame of 4 bytes holds at most 3 of padding.
    if (static_cast<uint32_t>(side.padLength) >= side.length)
      return Fail("a DATA frame's padding is longer than the frame");
    ++data, --size, ++offset;
  }
  // Messages from gRPC are not measured; its DATA is read only to check the padding.
  if (!side.fromClient) return true;
  // In a frame of 13 bytes with 10 of padding, end is 3, and the data is the bytes at offsets 1
  // and 2.
  const uint32_t end = side.length - static_cast<uint32_t>(side.padLength);  // padding after
  if (offset >= end) return true;
  size = std::min<size_t>(size, end - offset);
  if (Stream* s = Find(side.stream)) ClientData(*s, data, size);
  return true;
}

void FrameGuard::ClientData(Stream& s, const uint8_t* data, size_t size) {
  // Alternates between message bodies and prefixes, with the position kept in the stream so that a
  // frame may stop anywhere. A message of length 0 leads straight to the next prefix.
  while (size > 0 && !s.refused) {
    if (s.remaining > 0) {
      const size_t take = static_cast<size_t>(std::min<uint64_t>(s.remaining, size));
      s.remaining -= take;
      data += take;
      size -= take;
      continue;
    }
    const size_t take = std::min<size_t>(sizeof s.prefix - s.have, size);
    std::memcpy(s.prefix + s.have, data, take);
    s.have += take;
    data += take;
    size -= take;
    if (s.have < sizeof s.prefix) break;
    s.have = 0;
    // Byte 0 of the prefix is the flag, so the length starts at byte 1. A length equal to max_ is
    // accepted.
    const uint32_t length = Be32(s.prefix + 1);
    if (length > max_) {
      s.refused = true;
      s.declared = length;
    } else {
      s.remaining = length;
    }
  }
}

bool FrameGuard::EndFrame(Side& side) {
  // This bit means END_STREAM only on DATA and HEADERS (on SETTINGS it is ACK), so the other
  // branches leave it alone.
  const bool endStream = side.flags & kEndStream;
  Stream* s = Find(side.stream);
  switch (side.type) {
    case kData:
      if (!s) return true;
      if (side.fromClient) {
        // Later DATA frames of the refused stream are dropped but still end here; the reset flag
        // keeps them from counting and resetting it again.
        if (s->refused && !s->reset) {
          // The frame that held the prefix has gone on whole; now gRPC lets go
          // of the stream, and the client hears why.
          s->reset = true;
          ++refused_;
          client_.pending += FrameHeader(4, kRstStream, 0, side.stream);
          PutBe32(client_.pending, kCancel);
          // Only the number is queued: the trailers depend on what gRPC has sent by the time they
          // can go out, so Flush builds them.
          server_.refusals.push_back(side.stream);
        }
        if (endStream) s->clientDone = true;
        // If this very frame was refused, its queued number finds no stream in Flush, and no
        // trailers follow.
        if (s->closing) {
          Forget(side.stream);
          return true;
        }
      } else if (endStream) {
        s->serverDone = true;
      }
      break;
    case kHeaders:
      if (side.flags & kEndHeaders) side.inHeaderBlock = false;
      if (!s) return true;
      if (side.fromClient) {
        if (endStream) s->clientDone = true;
      } else {
        s->serverHeaders = true;
        if (endStream) s->serverDone = true;
      }
      break;
    case kPushPromise:
    case kContinuation:
      if (side.flags & kEndHeaders) side.inHeaderBlock = false;
      return true;
    case kRstStream:
      // A stream the client resets is closed, opened or not.
      if (side.fromClient) lastOpened_ = std::max(lastOpened_, side.stream);
      if (!s) return true;
      if (side.fromClient || !s->refused) {
        // A client's DATA frame of the stream under way is followed to its end.
        if (!side.fromClient && client_.inFrame && client_.type == kData &&
            client_.stream == side.stream)
          s->closing = true;
        else
          Forget(side.stream);
        return true;
      }
      s->serverDone = true;
      break;
    default:
      return true;
  }
  Settle(side.stream);
  return true;
}

bool FrameGuard::Open(uint32_t id) {
  // Streams forgotten in the meantime do not count: 1024 may be followed at once, and the next one
  // fails the connection.
  if (streams_.size() >= kMaxStreams)
    return Fail("more than " + std::to_string(kMaxStreams) + " streams open");
  streams_.emplace(id, Stream{});
  lastOpened_ = std::max(lastOpened_, id);
  return true;
}

void FrameGuard::Settle(uint32_t id) {
  const Stream* s = Find(id);
  if (!s) return;
  if (s->refused ? s->answered && s->clientDone : s->clientDone && s->serverDone) Forget(id);
}

void FrameGuard::Flush(Side& side, Output& out) {
  // Frames go between whole frames, never into a header block, and never
  // before the receiver has had the sender's first frame (the preface's SETTINGS).
  if (side.inHeaderBlock || !side.started) return;
  // A moved-from string has no specified content, hence the clear on the next line.
  std::string frames = std::move(side.pending);
  side.pending.clear();
  for (uint32_t id : side.refusals) {
    Stream* s = Find(id);
    if (!s) continue;
    // gRPC may have ended the stream already; then the client has its status.
    if (!s->serverDone) frames += Trailers(id, *s);
    s->answered = true;
    // The client may have ended its stream before the answer went out, so this is checked again
    // here. Settle may erase the stream, and s must not be used after it.
    Settle(id);
  }
  side.refusals.clear();
  // One WINDOW_UPDATE carries at most 2^31 - 1, so a larger sum is split; the credit of several
  // dropped frames otherwise goes out as one.
  while (side.giveBack > 0) {
    const uint32_t increment = static_cast<uint32_t>(std::min<uint64_t>(side.giveBack, 0x7fffffff));
    frames += FrameHeader(4, kWindowUpdate, 0, 0);
    PutBe32(frames, increment);
    side.giveBack -= increment;
  }
  out.Make(std::move(frames));
}

std::string FrameGuard::Trailers(uint32_t id, const Stream& s) const {
  std::string block;
  // A trailers-only response unless gRPC has sent the stream's headers.
  if (!s.serverHeaders) {
    // HTTP/2 wants pseudo-header fields before the regular ones, so ":status" comes first.
    PutField(block, ":status", "200");
    PutField(block, "content-type", "application/grpc");
  }
  PutField(block, "grpc-status", "8");  // RESOURCE_EXHAUSTED
  PutField(block, "grpc-message",
           "Received message larger than max (" + std::to_string(s.declared) + " vs. " +
               std::to_string(max_) + ")");
  return FrameHeader(static_cast<uint32_t>(block.size()), kHeaders, kEndStream | kEndHeaders, id) +
         block;
}

}  // namespace nubra::comserver
