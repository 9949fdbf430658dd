#pragma once
// The storefront's front door: it accepts the connections and reads each request whole
// (head and body) on one thread, without blocking, before a worker thread serves it. A
// client that sends slowly, or sends too much, costs a buffer of bounded size and a place
// among `maxConnections`, never a worker; a worker only ever answers a request already here.
//
// Bounds (FrontLimits): the request's size and header count (RequestLimits: 431, 413, 411
// or 400 beyond them), the time a whole request may take to arrive from when the connection
// waits for it (`requestTimeout`: 408 when some of it came, silence for an idle kept-alive
// connection), the connections open at once in all (`maxConnections`) and from one client
// address (`maxConnectionsPerAddress`; 503 beyond either), the requests one connection
// carries, and the time each write of a reply may wait for the client (`writeTimeout`).
// The requests of one address get at most all workers but one, so clients of one address
// that read their replies slowly cannot hold every worker: another address finds one free.
// A refused client's reply is sent and its further bytes drained (briefly, bounded) so the
// reply is not lost to a reset.
//
// Threads: Bind, then Run on a thread of its own (it serves until Stop, from any thread).
// `serve` runs on the workers, `workers` of them at once.

#include <httplib.h>

#include <functional>
#include <memory>
#include <string>

#include "ecserver/storefront/FrontLimits.h"

namespace nubra::shop {

class RequestFront {
 public:
  // Serves the one whole request at the start of `stream`; `last` says the reply must close
  // the connection. True when the connection may carry another request.
  using Serve = std::function<bool(httplib::Stream& stream, bool last)>;

  RequestFront(FrontLimits limits, Serve serve);
  ~RequestFront();
  RequestFront(const RequestFront&) = delete;
  RequestFront& operator=(const RequestFront&) = delete;

  // Binds `host`:`port` (0: a free port); returns the port, or -1 when it cannot bind.
  int Bind(const std::string& host, int port);
  // Serves until Stop; false when not bound.
  bool Run();
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace nubra::shop
