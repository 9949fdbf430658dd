// The frame guard on hand-made HTTP/2 byte sequences: what reaches gRPC and
// what the client is told, fed whole and one byte at a time.

#include "ecserver/comserver/FrameGuard.h"

#include <gtest/gtest.h>

#include <optional>

namespace nubra::comserver {
namespace {

// Small enough for the tests to send a whole message of the limit; 1001 is the lowest length that
// is refused.
constexpr uint32_t kLimit = 1000;
const std::string kPreface("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 24);

// The length is taken from the payload, so the header is right by construction: type 0, flags 1,
// stream 1 and "abc" give 00 00 03 00 01 00 00 00 01 61 62 63.
std::string Frame(uint8_t type, uint8_t flags, uint32_t stream, const std::string& payload) {
  std::string f;
  const size_t n = payload.size();
  f += static_cast<char>(n >> 16), f += static_cast<char>(n >> 8), f += static_cast<char>(n);
  f += static_cast<char>(type), f += static_cast<char>(flags);
  for (int shift : {24, 16, 8, 0}) f += static_cast<char>(stream >> shift);
  return f + payload;
}
std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
// A gRPC message prefix declaring `length` bytes.
std::string Prefix(uint32_t length) { return std::string(1, '\0') + Be32(length); }
// A body of 'm' betrays a parser that loses its place: read as a prefix it would declare
// 0x6d6d6d6d bytes, far over the limit, and the stream would be refused.
std::string Message(uint32_t length) { return Prefix(length) + std::string(length, 'm'); }
std::string Data(uint32_t stream, const std::string& bytes, bool end = false) {
  return Frame(0, end ? 0x1 : 0, stream, bytes);
}
// The frame's length is 1 + the data + the padding, so two bytes padded by 10 make 13. Padding of
// 0xff taken for a prefix would declare 4294967295 bytes and be refused.
std::string Padded(uint32_t stream, const std::string& bytes, uint8_t pad) {
  return Frame(0, 0x8, stream,
               std::string(1, static_cast<char>(pad)) + bytes + std::string(pad, '\xff'));
}
// The guard does not read the header block, so its two bytes are only filler; the stream number
// and the two flags are what the tests vary.
std::string Headers(uint32_t stream, bool end = false, bool endHeaders = true) {
  return Frame(1, (end ? 0x1 : 0) | (endHeaders ? 0x4 : 0), stream, "\x82\x84");
}
// Error code 8 is CANCEL, which makes this equal byte for byte to the reset the guard sends, so it
// also serves as the expected output.
std::string Rst(uint32_t stream) { return Frame(3, 0, stream, Be32(8)); }
// A side must have passed one whole frame before the guard places its own frames there. Steps that
// expect an answer to the client therefore send gRPC's SETTINGS first.
const std::string kSettings = Frame(4, 0, 0, "");

struct Parsed {
  uint8_t type, flags;
  uint32_t stream;
  std::string payload;
};
// The frames of `bytes`; nullopt when they do not end on a frame boundary.
std::optional<std::vector<Parsed>> Frames(std::string bytes) {
  if (bytes.rfind(kPreface, 0) == 0) bytes.erase(0, kPreface.size());
  std::vector<Parsed> frames;
  size_t pos = 0;
  while (pos < bytes.size()) {
    // A rest of fewer than 9 bytes cannot be a frame header; together with the length check below,
    // this makes a cut or badly measured frame fail the test.
    if (bytes.size() - pos < 9) return std::nullopt;
    const auto* h = reinterpret_cast<const uint8_t*>(bytes.data() + pos);
    const uint32_t length = uint32_t{h[0]} << 16 | uint32_t{h[1]} << 8 | h[2];
    if (bytes.size() - pos - 9 < length) return std::nullopt;
    const uint32_t stream =
        (uint32_t{h[5]} << 24 | uint32_t{h[6]} << 16 | uint32_t{h[7]} << 8 | h[8]) & 0x7fffffff;
    frames.push_back({h[3], h[4], stream, bytes.substr(pos + 9, length)});
    pos += 9 + length;
  }
  return frames;
}
// The fields of a header block made of literals without indexing, with
// literal names of under 127 bytes; nullopt for any other form.
std::optional<std::map<std::string, std::string>> Fields(const std::string& block) {
  std::map<std::string, std::string> fields;
  size_t pos = 0;
  // Reads one length byte and that many characters. A byte of 127 or more is either the long
  // length form or a Huffman string, and both are rejected; the longest value expected here, the
  // grpc-message, has 48 characters.
  auto text = [&](std::string& out) {
    if (pos >= block.size() || static_cast<uint8_t>(block[pos]) >= 127) return false;
    const size_t n = static_cast<uint8_t>(block[pos++]);
    if (block.size() - pos < n) return false;
    out = block.substr(pos, n);
    pos += n;
    return true;
  };
  while (pos < block.size()) {
    if (block[pos++] != '\0') return std::nullopt;
    std::string name, value;
    if (!text(name) || !text(value)) return std::nullopt;
    fields[name] = value;
  }
  return fields;
}

struct Outcome {
  bool ok = true;
  std::string toServer, toClient, problem;
  uint64_t refused = 0;
  size_t streams = 0;
};

// Feeds the client's and gRPC's bytes in turn (each step one direction), in
// pieces of `piece` bytes (0: whole).
Outcome Drive(const std::vector<std::pair<bool, std::string>>& steps, size_t piece) {
  FrameGuard guard(kLimit);
  FrameGuard::Output toServer, toClient;
  Outcome run;
  for (const auto& [fromClient, bytes] : steps) {
    const size_t step = piece ? piece : std::max<size_t>(bytes.size(), 1);
    for (size_t pos = 0; pos < bytes.size() && run.ok; pos += step) {
      const std::string_view part = std::string_view(bytes).substr(pos, step);
      // The first output belongs to the direction the bytes travel in and the second to the way
      // back, so the two calls take them in opposite order.
      run.ok = fromClient ? guard.FromClient(part, toServer, toClient)
                          : guard.FromServer(part, toClient, toServer);
      // The ranges point into `bytes`: take them now.
      run.toServer += toServer.Text();
      run.toClient += toClient.Text();
      toServer.Clear(), toClient.Clear();
    }
    if (!run.ok) break;
  }
  // Read after the loop even when a call failed, since the malformed cases look for the reason
  // here.
  run.problem = guard.Problem();
  run.refused = guard.Refused();
  run.streams = guard.Streams();
  return run;
}

constexpr bool kClient = true, kServer = false;

// Runs each row whole and then byte by byte against the same expectations, so a result that
// depends on how the bytes were split fails. The order of a row's steps matters: what gRPC has
// sent before the refusal decides whether the client is answered, and with which fields.
TEST(FrameGuardTest, MessagesOverTheLimitAreRefusedAtTheirPrefix) {
  const std::string open = kPreface + kSettings;
  // Declares 1001 bytes but carries two, so a refusal can come only from the declared length and
  // not from counting the body.
  const std::string over = Prefix(kLimit + 1) + "xx";
  struct Case {
    const char* what;
    // Each step names its sender, true for the client, and the steps are fed in this order to one
    // guard.
    std::vector<std::pair<bool, std::string>> steps;
    uint64_t refused;
    // Where a stream is refused, the expected reset stands right after the frame that completed
    // the prefix, ahead of the client's later frames on other streams.
    std::string toServer;  // what gRPC gets, "" for the client's bytes unchanged
    // The client's frames: HEADERS answering the refusal ("" none), with
    // :status or without.
    bool statusAnswered, withStatus;
    // Counts dropped frames only. The frame holding the large prefix still goes to gRPC and adds
    // nothing, while 300 bytes of DATA and then a padded frame of 1 + 2 + 10 bytes give 313.
    uint32_t givenBack;  // WINDOW_UPDATE on stream 0 to the client
    // A stream ended by one side alone is still followed, hence 1 in the first row, where gRPC has
    // not finished. A refused stream goes once it is answered and the client has ended or reset
    // it.
    size_t streams;      // followed at the end
  } cases[] = {
      {"exactly the limit",
       {{kServer, kSettings}, {kClient, open + Headers(1) + Data(1, Message(kLimit), true)}},
       0,
       "",
       false,
       false,
       0,
       1},
      {"one over the limit",
       {{kServer, kSettings}, {kClient, open + Headers(1) + Data(1, over)}},
       1,
       open + Headers(1) + Data(1, over) + Rst(1),
       true,
       true,
       0,
       1},
      {"a prefix split over three frames",
       {{kServer, kSettings},
        {kClient, open + Headers(1) + Data(1, over.substr(0, 2)) + Data(1, over.substr(2, 1)) +
                      Data(1, over.substr(3))}},
       1,
       open + Headers(1) + Data(1, over.substr(0, 2)) + Data(1, over.substr(2, 1)) +
           Data(1, over.substr(3)) + Rst(1),
       true,
       true,
       0,
       1},
      {"a second message of a stream over the limit",
       {{kServer, kSettings}, {kClient, open + Headers(1) + Data(1, Message(10) + over)}},
       1,
       open + Headers(1) + Data(1, Message(10) + over) + Rst(1),
       true,
       true,
       0,
       1},
      {"a message of the limit in a padded frame, padding of 0xff bytes",
       {{kServer, kSettings},
        {kClient, open + Headers(1) + Padded(1, Message(kLimit), 200) + Data(1, "", true)}},
       0,
       "",
       false,
       false,
       0,
       1},
      {"a prefix after the padding of a frame",
       {{kServer, kSettings},
        {kClient, open + Headers(1) + Padded(1, Prefix(2).substr(0, 3), 7) +
                      Padded(1, Prefix(2).substr(3) + "ab" + over, 0)}},
       1,
       open + Headers(1) + Padded(1, Prefix(2).substr(0, 3), 7) +
           Padded(1, Prefix(2).substr(3) + "ab" + over, 0) + Rst(1),
       true,
       true,
       0,
       1},
      {"the refused stream's further DATA is dropped and its window given back",
       {{kServer, kSettings},
        {kClient, open + Headers(1) + Data(1, over) + Data(1, std::string(300, 'x')) +
                      Padded(1, "yy", 10) + Data(1, "", true)}},
       1,
       open + Headers(1) + Data(1, over) + Rst(1),
       true,
       true,
       300 + 13,
       0},
      {"other streams go on",
       {{kServer, kSettings},
        {kClient, open + Headers(1) + Headers(3) + Data(1, over) + Data(3, Message(5)) +
                      Data(1, "zz") + Data(3, Message(kLimit), true)}},
       1,
       open + Headers(1) + Headers(3) + Data(1, over) + Rst(1) + Data(3, Message(5)) +
           Data(3, Message(kLimit), true),
       true,
       true,
       2,
       2},
      {"gRPC has sent the stream's headers: trailers without :status",
       {{kClient, open + Headers(1)}, {kServer, kSettings + Headers(1)}, {kClient, Data(1, over)}},
       1,
       open + Headers(1) + Data(1, over) + Rst(1),
       true,
       false,
       0,
       1},
      {"gRPC has ended the stream: no second answer",
       {{kClient, open + Headers(1)},
        {kServer, kSettings + Headers(1, true)},
        {kClient, Data(1, over)}},
       1,
       open + Headers(1) + Data(1, over) + Rst(1),
       false,
       false,
       0,
       1},
      {"the client resets a refused stream: it is forgotten, its reset not passed",
       {{kServer, kSettings}, {kClient, open + Headers(1) + Data(1, over)}, {kClient, Rst(1)}},
       1,
       open + Headers(1) + Data(1, over) + Rst(1),
       true,
       true,
       0,
       0},
      {"DATA after the client's END_STREAM goes nowhere, its window given back",
       {{kServer, kSettings},
        {kClient, open + Headers(1) + Data(1, Message(3), true) + Data(1, "late")}},
       0,
       open + Headers(1) + Data(1, Message(3), true),
       false,
       false,
       4,
       1},
      {"DATA on a stream never opened is followed too",
       {{kServer, kSettings}, {kClient, open + Data(1, over)}},
       1,
       open + Data(1, over) + Rst(1),
       true,
       true,
       0,
       1},
      {"gRPC resets a stream during the client's frame: the frame is followed to its end",
       {{kServer, kSettings},
        {kClient, open + Headers(1) + Data(1, Message(3) + over).substr(0, 11)},
        {kServer, Rst(1)},
        {kClient, Data(1, Message(3) + over).substr(11) + Data(1, "late")}},
       1,
       open + Headers(1) + Data(1, Message(3) + over) + Rst(1),
       false,
       false,
       4,
       0},
      {"END_STREAM both ways and RST_STREAM forget streams",
       {{kServer, kSettings},
        {kClient, open + Headers(1) + Data(1, Message(3), true) + Headers(3) + Rst(3)},
        {kServer, Headers(1) + Data(1, Message(2)) + Headers(1, true)}},
       0,
       "",
       false,
       false,
       0,
       0},
  };
  for (const auto& c : cases) {
    std::string client, server;
    // Joins what each sender sent over all steps: the client's part is the default expectation for
    // gRPC, and gRPC's part must open what the client receives.
    for (const auto& [fromClient, bytes] : c.steps) (fromClient ? client : server) += bytes;
    for (size_t piece : {size_t{0}, size_t{1}}) {
      SCOPED_TRACE(std::string(c.what) + (piece ? ", byte by byte" : ", whole"));
      const Outcome run = Drive(c.steps, piece);
      ASSERT_TRUE(run.ok) << run.problem;
      EXPECT_EQ(run.refused, c.refused);
      EXPECT_EQ(run.streams, c.streams);
      EXPECT_EQ(run.toServer, c.toServer.empty() ? client : c.toServer);
      // gRPC's frames reach the client unchanged, the guard's own after them.
      ASSERT_EQ(run.toClient.rfind(server, 0), 0u);
      // In these rows the guard's frames come after the last of gRPC's bytes, so cutting off that
      // many leaves just the guard's own.
      auto made = Frames(run.toClient.substr(server.size()));
      ASSERT_TRUE(made);
      bool answered = false;
      uint32_t givenBack = 0;
      for (const Parsed& f : *made) {
        if (f.type == 8) {
          EXPECT_EQ(f.stream, 0u);
          // Summed, because the split of the input changes the number of updates: the row of 313
          // gets one update when fed whole, but 300 and then 13 byte by byte.
          givenBack += static_cast<uint32_t>(uint8_t(f.payload[0])) << 24 |
                       uint8_t(f.payload[1]) << 16 | uint8_t(f.payload[2]) << 8 |
                       uint8_t(f.payload[3]);
          continue;
        }
        // Apart from window updates, the guard may tell the client nothing but trailers; a DATA or
        // RST_STREAM frame from it would fail here.
        ASSERT_EQ(f.type, 1);
        // The refused stream is number 1 in every row that has one.
        EXPECT_EQ(f.stream, 1u);
        EXPECT_EQ(f.flags, 0x5) << "END_STREAM and END_HEADERS";
        const auto fields = Fields(f.payload);
        ASSERT_TRUE(fields) << "only literals without indexing";
        EXPECT_EQ(fields->count(":status"), c.withStatus ? 1u : 0u);
        EXPECT_EQ(fields->at("grpc-status"), "8");
        EXPECT_NE(fields->at("grpc-message").find("larger than"), std::string::npos);
        // The message must name the length the client declared, 1001, and not just the limit.
        EXPECT_NE(fields->at("grpc-message").find(std::to_string(kLimit + 1)), std::string::npos);
        EXPECT_FALSE(answered) << "answered twice";
        answered = true;
      }
      EXPECT_EQ(answered, c.statusAnswered);
      EXPECT_EQ(givenBack, c.givenBack);
    }
  }
}

// The guard's frames wait for a boundary: never inside gRPC's frame or header block.
TEST(FrameGuardTest, TheAnswerWaitsForGrpcsFrameAndHeaderBlockToEnd) {
  // A frame of 109 bytes, long enough for the refusal to fall in the middle of its payload.
  const std::string data = Data(1, std::string(100, 'd'));
  // One header block in two frames, 11 bytes of HEADERS without END_HEADERS and 10 of
  // CONTINUATION. The point between them is a frame boundary, yet nothing may be placed there.
  const std::string block = Headers(5, false, false) + Frame(9, 0x4, 5, "\x82");
  const std::string server = kSettings + data + block;
  struct Case {
    const char* what;
    // With 9 bytes of SETTINGS and 109 of DATA, the rows stop at 59 (in the payload), 132 (three
    // bytes into the CONTINUATION header) and 118 (between frames).
    size_t refusedAt;  // of gRPC's bytes when the client's prefix arrives
    // The first boundary open to the guard from there on: 118 after the DATA frame, 139 after the
    // whole header block, and 118 at once when nothing is under way.
    size_t answerAt;   // where the answer goes in
  } cases[] = {
      {"inside a DATA frame", kSettings.size() + 50, kSettings.size() + data.size()},
      {"inside a header block", kSettings.size() + data.size() + 11 + 3, server.size()},
      {"between frames", kSettings.size() + data.size(), kSettings.size() + data.size()},
  };
  // Stream 3 is the one refused, while gRPC's own frames use 1 and 5, so the answer cannot be
  // mistaken for one of them.
  const std::string client =
      kPreface + kSettings + Headers(1) + Headers(3) + Data(3, Prefix(kLimit + 1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FrameGuard guard(kLimit);
    FrameGuard::Output toServer, toClient;
    std::string out;
    ASSERT_TRUE(
        guard.FromServer(std::string_view(server).substr(0, c.refusedAt), toClient, toServer));
    ASSERT_TRUE(guard.FromClient(client, toServer, toClient));
    // Holds gRPC's first part, not collected until now, and in the row between frames the answer
    // as well, since the client's call already places it.
    out += toClient.Text();
    toClient.Clear();
    // The rest goes in byte by byte, so that an answer placed too early would land inside a frame
    // and show up below.
    for (size_t pos = c.refusedAt; pos < server.size(); ++pos) {
      ASSERT_TRUE(guard.FromServer(std::string_view(server).substr(pos, 1), toClient, toServer));
      out += toClient.Text();
      toClient.Clear();
    }
    ASSERT_GT(out.size(), server.size());
    // Whatever exceeds gRPC's bytes is the guard's. The two comparisons below show that taking it
    // out at answerAt leaves gRPC's bytes unchanged and in order.
    const size_t made = out.size() - server.size();
    EXPECT_EQ(out.substr(0, c.answerAt), server.substr(0, c.answerAt));
    EXPECT_EQ(out.substr(c.answerAt + made), server.substr(c.answerAt));
    auto frames = Frames(out.substr(c.answerAt, made));
    ASSERT_TRUE(frames);
    // Nothing was dropped, so no window update comes along with the answer.
    ASSERT_EQ(frames->size(), 1u);
    EXPECT_EQ((*frames)[0].type, 1);
    EXPECT_EQ((*frames)[0].stream, 3u);
  }
}

// Each row feeds one sender's bytes to a new guard, whole and byte by byte, and expects a failure
// whose reason contains the given text.
TEST(FrameGuardTest, AMalformedSequenceEndsTheConnection) {
  const std::string open = kPreface + kSettings;
  std::string manyStreams = open;
  // The loop includes its bound, so it opens 1025 streams, numbered 1, 3 and so on up to 2049; the
  // first 1024 are accepted and the last one fails.
  for (uint32_t i = 0; i <= FrameGuard::kMaxStreams; ++i) manyStreams += Headers(2 * i + 1);
  struct Case {
    const char* what;
    bool fromClient;
    // Client rows start with the preface and SETTINGS, so that the failure comes from the frame
    // after them, except in the row that tests the preface. gRPC's side has no preface to send.
    std::string bytes;
    // A part of the reason, which tells the expected failure from another one that would also end
    // the connection.
    const char* problem;
  } cases[] = {
      {"no preface", kClient, "GET / HTTP/1.1\r\n\r\n", "preface"},
      {"DATA on stream 0", kClient, open + Data(0, "x"), "stream 0"},
      {"HEADERS on stream 0", kClient, open + Headers(0), "stream 0"},
      {"padding as long as the frame", kClient, open + Headers(1) + Frame(0, 0x8, 1, "\x04xyz"),
       "padding"},
      {"a padded frame without pad length", kClient, open + Headers(1) + Frame(0, 0x8, 1, ""),
       "pad length"},
      {"RST_STREAM of 3 bytes", kClient, open + Frame(3, 0, 1, "abc"), "RST_STREAM"},
      {"RST_STREAM on stream 0", kClient, open + Frame(3, 0, 0, Be32(8)), "RST_STREAM"},
      {"CONTINUATION without a header block", kClient, open + Frame(9, 0x4, 1, "\x82"),
       "CONTINUATION"},
      {"a header block cut by DATA", kClient, open + Headers(1, false, false) + Data(1, "x"),
       "cut"},
      {"a header block continued on another stream", kClient,
       open + Headers(1, false, false) + Frame(9, 0x4, 3, "\x82"), "cut"},
      {"too many streams", kClient, manyStreams, "streams open"},
      {"gRPC's header block cut by DATA", kServer,
       kSettings + Headers(2, false, false) + Data(2, ""), "cut"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t piece : {size_t{0}, size_t{1}}) {
      const Outcome run = Drive({{c.fromClient, c.bytes}}, piece);
      EXPECT_FALSE(run.ok);
      EXPECT_NE(run.problem.find(c.problem), std::string::npos) << run.problem;
    }
  }
  // Once failed, the guard passes nothing more.
  FrameGuard guard(kLimit);
  FrameGuard::Output toServer, toClient;
  // The first byte already differs from the preface. The correct preface and gRPC's valid frame
  // below are then refused too, because one failure closes both directions.
  EXPECT_FALSE(guard.FromClient("XYZ", toServer, toClient));
  EXPECT_FALSE(guard.FromClient(kPreface, toServer, toClient));
  EXPECT_FALSE(guard.FromServer(kSettings, toClient, toServer));
}

// Output keeps the order of its pieces as they are sent part by part.
TEST(FrameGuardTest, OutputIsConsumedInOrder) {
  FrameGuard guard(kLimit);
  FrameGuard::Output toServer, toClient;
  // Named strings, not temporaries: the outputs hold ranges into them until the end of the test.
  const std::string server = kSettings;
  ASSERT_TRUE(guard.FromServer(server, toClient, toServer));
  const std::string client = kPreface + kSettings + Headers(1) + Data(1, Prefix(kLimit + 1));
  ASSERT_TRUE(guard.FromClient(client, toServer, toClient));
  const std::string all = toServer.Text();
  // The DATA frame ends with the prefix that is refused, so the reset follows the client's last
  // byte.
  EXPECT_EQ(all, client + Rst(1));
  EXPECT_EQ(toServer.Size(), all.size());
  // The client's bytes lie side by side and may share one piece, but the reset has storage of its
  // own, so there are at least two.
  EXPECT_GE(toServer.Pieces().size(), 2u) << "the client's bytes and the guard's frame";
  std::string sent;
  // Steps of 7 do not fit the pieces: the client's 58 bytes end inside a step, which then runs on
  // into the 13 bytes of the reset, and the last step asks for 7 with 1 of the 71 left.
  while (!toServer.Empty()) {
    sent += toServer.Text().substr(0, 7);
    toServer.Consume(7);
  }
  EXPECT_EQ(sent, all);
}

}  // namespace
}  // namespace nubra::comserver
