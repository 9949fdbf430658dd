#pragma once
// The component server's log: one line per event on standard error, made for
// the journal. Under systemd (JOURNAL_STREAM set) a line starts with its syslog
// priority ("<4>"), which the journal keeps as the entry's level; elsewhere with
// "nubra-comserver: ". No time stamps: the journal adds its own. A line break
// inside a text becomes a blank, so that an event is never split. Any thread.

#include <string_view>

namespace nubra::comserver {

enum class LogLevel { kError = 3, kWarning = 4, kInfo = 6 };

void Log(LogLevel level, std::string_view text);

// Sends gRPC's own messages through Log, one line each (errors only, unless
// GRPC_VERBOSITY asks for more).
void RouteGrpcLog();

}  // namespace nubra::comserver
