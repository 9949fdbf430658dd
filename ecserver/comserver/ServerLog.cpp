/*
 * Builds each event as one string and writes it to standard error in a single call, with a prefix
 * settled once per process. RouteGrpcLog makes GrpcLog gRPC's sink, so the library's messages take
 * the same path.
 */
#include "ecserver/comserver/ServerLog.h"

#include <grpc/support/log.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace nubra::comserver {

namespace {

bool UnderJournal() {
  static const bool journal = std::getenv("JOURNAL_STREAM") != nullptr;
  return journal;
}

void GrpcLog(gpr_log_func_args* args) {
  const LogLevel level = args->severity == GPR_LOG_SEVERITY_ERROR  ? LogLevel::kError
                         : args->severity == GPR_LOG_SEVERITY_INFO ? LogLevel::kInfo
                                                                   : LogLevel::kWarning;
  Log(level, std::string("grpc: ") + args->message);
}

}  // namespace

void Log(LogLevel level, std::string_view text) {
  // Log(kWarning, "a\nb") writes "<4>a b" and a line end under the journal; the enum's values are
  // the priorities themselves.
  std::string line = UnderJournal() ? "<" + std::to_string(static_cast<int>(level)) + ">"
                                    : std::string("nubra-comserver: ");
  for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';
  // One write a line: lines of different threads never interleave.
  [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

void RouteGrpcLog() { gpr_set_log_function(GrpcLog); }

}  // namespace nubra::comserver
