#pragma once
// The storefront's HTTP server: a read-only shop window on the EC store (a folder, or a
// PostgreSQL database).
//
//   GET /                                   the kinds that list products
//   GET /kind/K/                            the product list of kind K
//   GET /kind/K/product?id=P                the page of product P
//   GET /kind/K/picture?id=P&role=large|small   its picture, from the store
//   GET /shop.css                           the pages' style sheet
//   GET /api/kinds/K/products               the listed products of kind K (JSON)
//   GET /api/kinds/K/product?id=P           one product (JSON)
//   GET /api/bill-statuses                  the bill statuses (JSON)
// HEAD works wherever GET does; other methods get 405. Unknown addresses, products that
// are not listed and pictures they lack get 404. A picture is looked up through the
// product's row in the store: nothing of the request names a file. The store is read
// afresh for each request, so what an upload changes shows on the next one; a folder
// without a store yet is an empty shop. A store that cannot be read gives 500 (the
// cause goes to standard error, not to the browser).
//
// Connections are taken by a front door of our own (RequestFront.h), which reads each
// request whole, within bounds of size, header count and time, before one of its worker
// threads has the HTTP library answer it; each reads the store through a catalog of its own
// (ShopCatalog.h). A request for more than one byte range gets the whole resource (200); one
// range gets its 206.

#include <filesystem>
#include <memory>
#include <string>

#include "ecserver/storefront/FrontLimits.h"

namespace nubra::ec {
struct StoreAddress;
}

namespace nubra::shop {

class ShopServer {
 public:
  explicit ShopServer(std::filesystem::path storeFolder);
  // The store at `store`: a folder, or a PostgreSQL database (pictures from the database);
  // `limits` bound what a client may send and hold.
  explicit ShopServer(ec::StoreAddress store, FrontLimits limits = {});
  ~ShopServer();
  ShopServer(const ShopServer&) = delete;
  ShopServer& operator=(const ShopServer&) = delete;

  // Binds `host`:`port` (0: a free port); returns the port, or -1 when it cannot bind.
  int Bind(const std::string& host, int port);
  // Serves until Stop (from another thread); false when it could not serve.
  bool Run();
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace nubra::shop
