/*
 * Judges from the bytes received so far whether a connection holds a whole request, has to wait
 * for more, or is to be refused. ScanRequest keeps nothing between calls, so each call walks the
 * buffer again from its first byte. It reads the head line by line, takes the body's length from
 * there, and only then checks that the body has arrived. Refuse builds the result for the bounds
 * and headers that end the scan early.
 */
#include "ecserver/storefront/RequestHead.h"

#include <cctype>
#include <charconv>
#include <system_error>

namespace nubra::shop {

namespace {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The result is a view into the same buffer, so it lives only as long as the received bytes do.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

HeadScan Refuse(int status, const char* reason) {
  HeadScan scan;
  scan.state = HeadScan::State::kRefused;
  scan.status = status;
  scan.reason = reason;
  return scan;
}

constexpr char kHeadTooLarge[] = "The request's header fields are too large.";

}  // namespace

HeadScan ScanRequest(std::string_view received, const RequestLimits& limits) {
  // Lines end with LF (CR LF, or a bare LF); the head ends at the first empty line after the
  // request line.
  size_t lines = 0;
  size_t start = 0;
  size_t contentLength = 0;
  bool lengthSeen = false;
  for (;;) {
    const size_t end = received.find('\n', start);
    // The bound is on the position of the line feed: with a limit of 100, one at index 99 still
    // fits and one at index 100 is refused. Without a line feed, the request stays incomplete
    // until the buffer itself reaches the limit.
    if (end == std::string_view::npos || end >= limits.maxHeadBytes) {
      if (received.size() >= limits.maxHeadBytes) return Refuse(431, kHeadTooLarge);
      return {};
    }
    std::string_view line = received.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    if (lines++ == 0) continue;  // the request line
    if (line.empty()) break;
    // `lines` already counts this line and the request line, so one less is the number of header
    // lines so far.
    if (lines - 1 > limits.maxHeaderLines) {
      return Refuse(431, "The request has too many header fields.");
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;  // the library refuses it with 400
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = Trimmed(line.substr(colon + 1));
    if (SameName(name, "Transfer-Encoding")) {
      return Refuse(411, "A request body needs a Content-Length.");
    }
    if (SameName(name, "Content-Length")) {
      size_t n = 0;
      const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), n);
      // from_chars takes no sign, and `stop` must reach the end, so "+5", "12a" and "5, 5" are
      // refused, as is a number too large for size_t. A repeated header passes only with the same
      // number.
      if (error != std::errc{} || stop != value.data() + value.size() || value.empty() ||
          (lengthSeen && n != contentLength)) {
        return Refuse(400, "The request's Content-Length is not a number.");
      }
      if (n > limits.maxBodyBytes) return Refuse(413, "The request's body is too large.");
      contentLength = n;
      lengthSeen = true;
    }
  }
  // `start` is now just past the empty line and at most the buffer's size, so the subtraction
  // cannot wrap. Bytes beyond the body stay outside `requestBytes`.
  if (received.size() - start < contentLength) return {};
  HeadScan scan;
  scan.state = HeadScan::State::kComplete;
  scan.requestBytes = start + contentLength;
  return scan;
}

const char* StatusText(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

}  // namespace nubra::shop
