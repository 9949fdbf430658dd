#pragma once
// The HTTP/2 frames of one client connection, watched on their way between the
// client and gRPC, so that a message larger than the server takes is refused at
// its 5-byte gRPC prefix instead of being held whole by gRPC's transport (it
// opens its flow-control window for the length a prefix declares and applies
// its size limit only once the message is whole).
//
// Client to server: the connection preface, then frames. The DATA of each
// stream is followed through its gRPC message prefixes (a flag byte and a
// 32-bit big-endian length; a prefix may straddle frames, a stream may carry
// several messages). A prefix declaring more than `maxMessageBytes` refuses its
// stream: the rest of that frame still goes to gRPC (so the framing holds),
// then RST_STREAM(CANCEL) for the stream; the client gets a trailers-only
// HEADERS frame with grpc-status RESOURCE_EXHAUSTED and a message holding
// "larger than"; the stream's further DATA is dropped and the connection's
// flow-control window the client spent on it is given back (WINDOW_UPDATE on
// stream 0), so the connection's other calls go on (the trailers say
// RESOURCE_EXHAUSTED only where gRPC has not ended the stream itself, and carry
// no ":status" where gRPC has sent the stream's headers). gRPC's DATA for a
// refused stream is dropped likewise, and given back to gRPC; its HEADERS
// still pass, since their HPACK state is the connection's. A client's DATA on
// a stream it has ended or reset (or one numbered below a newer stream, and
// never opened) is dropped and given back too. The guard's HEADERS use HPACK
// literals without indexing only, so neither side's dynamic table changes.
// Frames are placed only at frame boundaries, never inside a header block.
//
// A malformed frame sequence (a wrong preface, DATA or HEADERS on stream 0,
// padding longer than its frame, a wrong RST_STREAM length, a header block cut
// by another frame) or more than kMaxStreams streams open ends the guard:
// FromClient and FromServer return false, Problem() says why, and the
// connection must close.
//
// Pure: bytes in, pieces to send out. Not thread-safe: one connection's pump
// calls it from one thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nubra::comserver {

class FrameGuard {
 public:
  static constexpr size_t kMaxStreams = 1024;
  static constexpr uint32_t kCancel = 0x8;  // RST_STREAM error code CANCEL

  // What to send on in one direction, in order: ranges of the bytes just given
  // (valid while the caller keeps those bytes) and frames the guard made.
  class Output {
   public:
    struct Piece {
      const char* data;
      size_t size;
    };
    // The pieces still to send.
    std::span<const Piece> Pieces() const noexcept {
      return std::span<const Piece>(pieces_).subspan(first_);
    }
    bool Empty() const noexcept { return pieces_.empty(); }
    size_t Size() const noexcept;
    // Drops the first `bytes` bytes (sent).
    void Consume(size_t bytes);
    void Clear();
    // All pieces as one text (tests).
    std::string Text() const;

   private:
    friend class FrameGuard;
    void Pass(const char* data, size_t size);
    void Make(std::string bytes);
    std::vector<Piece> pieces_;
    size_t first_ = 0;              // pieces_[0.. first_) are sent
    std::deque<std::string> made_;  // stable storage of the guard's own frames
  };

  explicit FrameGuard(uint32_t maxMessageBytes);

  // Bytes from the client: what goes on to gRPC lands in `toServer`, frames
  // for the client in `toClient`. False when the connection must close.
  bool FromClient(std::string_view bytes, Output& toServer, Output& toClient);
  // Bytes from gRPC: what goes on to the client lands in `toClient`, frames
  // for gRPC in `toServer`. False when the connection must close.
  bool FromServer(std::string_view bytes, Output& toClient, Output& toServer);

  const std::string& Problem() const noexcept { return problem_; }
  // Streams refused so far (tests, log).
  uint64_t Refused() const noexcept { return refused_; }
  // Streams followed now.
  size_t Streams() const noexcept { return streams_.size(); }

 private:
  struct Stream {
    uint8_t prefix[5] = {};
    uint8_t have = 0;        // prefix bytes seen
    uint64_t remaining = 0;  // bytes of the current message still to come
    uint32_t declared = 0;   // the refused message's declared length
    bool refused = false;
    bool reset = false;       // RST_STREAM went to gRPC
    bool answered = false;    // the refusal's trailers went to the client
    bool clientDone = false;  // END_STREAM from the client
    bool serverHeaders = false;
    bool serverDone = false;  // END_STREAM from gRPC
    bool closing = false;     // reset by gRPC; forgotten once the client's frame ends
  };
  // One direction's parser.
  struct Side {
    explicit Side(bool client) : fromClient(client) {}
    bool fromClient;
    size_t prefaceHave = 0;  // client only: preface bytes seen
    uint8_t header[9] = {};
    size_t headerHave = 0;
    bool inFrame = false;
    bool started = false;  // a whole frame has gone through
    uint32_t length = 0, done = 0, stream = 0;
    uint8_t type = 0, flags = 0;
    bool drop = false;   // this frame is not sent on
    int padLength = -1;  // DATA: -1 until known (PADDED), else its padding
    bool inHeaderBlock = false;
    uint32_t headerBlockStream = 0;
    uint64_t giveBack = 0;           // connection window to give this side's receiver
    std::string pending;             // frames for this side's receiver, placed at its next boundary
    std::vector<uint32_t> refusals;  // streams whose trailers wait (client-bound side only)
  };

  bool Feed(Side& side, Side& other, std::string_view bytes, Output& out, Output& back);
  bool StartFrame(Side& side);
  bool Payload(Side& side, const uint8_t* data, size_t size);
  bool EndFrame(Side& side);
  // At a boundary of `side`: its waiting frames go to `out`.
  void Flush(Side& side, Output& out);
  void ClientData(Stream& stream, const uint8_t* data, size_t size);
  Stream* Find(uint32_t id);
  // Starts following a stream; false (failed) past kMaxStreams.
  bool Open(uint32_t id);
  // Forgets a stream that neither side will speak of again.
  void Settle(uint32_t id);
  std::string Trailers(uint32_t id, const Stream& stream) const;
  bool Fail(std::string why);
  void Forget(uint32_t id) { streams_.erase(id); }

  uint32_t max_;
  Side client_{true};
  Side server_{false};
  std::map<uint32_t, Stream> streams_;
  uint32_t lastOpened_ = 0;  // the highest stream the client opened (new ones count up)
  uint64_t refused_ = 0;
  std::string problem_;
};

}  // namespace nubra::comserver
