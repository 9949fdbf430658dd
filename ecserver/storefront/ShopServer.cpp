#include "ecserver/storefront/ShopServer.h"

#include <httplib.h>

#include <cstdio>
#include <functional>
#include <optional>

#include "ecserver/store/EcStore.h"
#include "ecserver/store/ShopCatalog.h"
#include "ecserver/storefront/ShopJson.h"
#include "ecserver/storefront/ShopOffer.h"
#include "ecserver/storefront/ShopPages.h"
#include "ecserver/storefront/ShopPictures.h"
#include "ecserver/storefront/WebText.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"

namespace nubra::shop {

namespace {

constexpr char kHtml[] = "text/html; charset=utf-8";
constexpr char kJson[] = "application/json; charset=utf-8";
// The pages hold no script and load nothing from elsewhere; should a text ever slip
// through unescaped, the browser still runs none of it.
constexpr char kPagePolicy[] =
    "default-src 'none'; img-src 'self'; style-src 'self'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

// The kind in the address, when it is a 16-bit number.
std::optional<int16_t> KindOf(const httplib::Request& req) {
  if (req.matches.size() < 2) return std::nullopt;
  const long v = std::strtol(req.matches[1].str().c_str(), nullptr, 10);
  if (v < INT16_MIN || v > INT16_MAX) return std::nullopt;
  return static_cast<int16_t>(v);
}

void SendHtml(httplib::Response& res, int status, const std::string& page) {
  res.status = status;
  res.set_header("Content-Security-Policy", kPagePolicy);
  res.set_header("Cache-Control", "no-cache");
  res.set_content(page, kHtml);
}

void SendJson(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-cache");
  res.set_content(body, kJson);
}

void NotFound(httplib::Response& res, const std::string& what, bool api) {
  if (api)
    SendJson(res, 404, ErrorJson(what));
  else
    SendHtml(res, 404, NotFoundPage(what));
}

}  // namespace

struct ShopServer::Impl {
  ec::StoreAddress address;
  httplib::Server server;

  // Runs `serve` with a fresh catalog of the store; a store that cannot be read is a 500.
  void WithCatalog(httplib::Response& res, bool api,
                   const std::function<void(ec::ShopCatalog&)>& serve) {
    try {
      ec::ShopCatalog catalog(address);
      serve(catalog);
    } catch (const ComError& e) {
      std::fprintf(stderr, "nubra-storefront: %s\n", ToUtf8(e.Description()).c_str());
      const std::string text = "商店資料暫時無法讀取，請稍後再試。";
      if (api)
        SendJson(res, 500, ErrorJson(text));
      else
        SendHtml(res, 500, NotFoundPage(text));
    }
  }

  void Routes() {
    server.Get("/", [this](const httplib::Request&, httplib::Response& res) {
      WithCatalog(res, false, [&](ec::ShopCatalog& c) { SendHtml(res, 200, HomePage(c.Kinds())); });
    });
    server.Get("/shop.css", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Cache-Control", "max-age=3600");
      res.set_content(StyleSheet(), "text/css; charset=utf-8");
    });
    server.Get(R"(/kind/(-?\d{1,6})/?)",
               [this](const httplib::Request& req, httplib::Response& res) {
                 const auto kind = KindOf(req);
                 if (!kind) return NotFound(res, "沒有這個 EC 類型。", false);
                 WithCatalog(res, false, [&](ec::ShopCatalog& c) {
                   SendHtml(res, 200, ListPage(*kind, c.Products(*kind), Today()));
                 });
               });
    server.Get(R"(/kind/(-?\d{1,6})/product)",
               [this](const httplib::Request& req, httplib::Response& res) {
                 ProductRequest(req, res, false);
               });
    server.Get(R"(/api/kinds/(-?\d{1,6})/product)",
               [this](const httplib::Request& req, httplib::Response& res) {
                 ProductRequest(req, res, true);
               });
    server.Get(
        R"(/kind/(-?\d{1,6})/picture)",
        [this](const httplib::Request& req, httplib::Response& res) { PictureRequest(req, res); });
    server.Get(R"(/api/kinds/(-?\d{1,6})/products)",
               [this](const httplib::Request& req, httplib::Response& res) {
                 const auto kind = KindOf(req);
                 if (!kind) return NotFound(res, "沒有這個 EC 類型。", true);
                 WithCatalog(res, true, [&](ec::ShopCatalog& c) {
                   SendJson(res, 200, ProductsJson(*kind, c.Products(*kind), Today()));
                 });
               });
    server.Get("/api/bill-statuses", [this](const httplib::Request&, httplib::Response& res) {
      WithCatalog(res, true, [&](ec::ShopCatalog& c) {
        SendJson(res, 200, BillStatusesJson(c.BillStatuses()));
      });
    });
  }

  void ProductRequest(const httplib::Request& req, httplib::Response& res, bool api) {
    const auto kind = KindOf(req);
    if (!kind || !req.has_param("id")) return NotFound(res, "找不到這項商品。", api);
    WithCatalog(res, api, [&](ec::ShopCatalog& c) {
      const std::optional<ec::ShopProduct> p = c.Product(*kind, req.get_param_value("id"));
      if (!p) return NotFound(res, "找不到這項商品，它可能已經下架。", api);
      if (api)
        SendJson(res, 200, ProductJson(*p, Today()) + "\n");
      else
        SendHtml(res, 200, ProductPage(*p, Today()));
    });
  }

  void PictureRequest(const httplib::Request& req, httplib::Response& res) {
    const auto kind = KindOf(req);
    const std::string role = req.get_param_value("role");
    if (!kind || !req.has_param("id") || (role != "large" && role != "small")) {
      return NotFound(res, "找不到這張圖片。", false);
    }
    WithCatalog(res, false, [&](ec::ShopCatalog& c) {
      const std::string id = req.get_param_value("id");
      const ec::PictureRole which =
          role == "large" ? ec::PictureRole::kLarge : ec::PictureRole::kSmall;
      std::optional<StoredPicture> picture;
      if (c.PicturesInDatabase()) {
        if (auto stored = c.PictureInDatabase(*kind, id, which)) {
          picture = PictureFromBytes(std::move(stored->bytes), stored->arrived);
        }
      } else if (const auto file = c.PictureFile(*kind, id, which)) {
        picture = ReadPicture(*file);
      }
      if (!picture) return NotFound(res, "找不到這張圖片。", false);
      res.set_header("ETag", picture->etag);
      res.set_header("Last-Modified", HttpDate(picture->modified));
      // A product keeps its address when its picture changes: ask again each time.
      res.set_header("Cache-Control", "no-cache");
      if (NotModified(*picture, req.get_header_value("If-None-Match"),
                      req.get_header_value("If-Modified-Since"))) {
        res.status = 304;
        return;
      }
      res.status = 200;
      res.set_content(picture->bytes, picture->contentType.c_str());
    });
  }
};

ShopServer::ShopServer(std::filesystem::path storeFolder)
    : ShopServer(ec::StoreAddress{std::move(storeFolder), {}, {}}) {}

ShopServer::ShopServer(ec::StoreAddress store) : impl_(std::make_unique<Impl>()) {
  impl_->address = std::move(store);
  httplib::Server& s = impl_->server;
  s.set_default_headers(
      {{"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "same-origin"}});
  // Only SO_REUSEADDR (a restart binds again at once): the library's default also sets
  // SO_REUSEPORT, with which a second process could listen on the same port and take half
  // of the requests.
  s.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  s.set_payload_max_length(64 * 1024);
  s.set_read_timeout(10);
  s.set_write_timeout(30);
  s.set_keep_alive_timeout(5);
  s.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "GET" || req.method == "HEAD")
      return httplib::Server::HandlerResponse::Unhandled;
    res.set_header("Allow", "GET, HEAD");
    SendHtml(res, 405, NotFoundPage("這個商店只供瀏覽。"));
    return httplib::Server::HandlerResponse::Handled;
  });
  // Addresses no route knows get a page too (the routes' own 404s already have one).
  s.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty() || res.status != 404) {
          return httplib::Server::HandlerResponse::Unhandled;
        }
        SendHtml(res, 404, NotFoundPage("找不到這個網頁。"));
        return httplib::Server::HandlerResponse::Handled;
      }));
  impl_->Routes();
}

ShopServer::~ShopServer() { Stop(); }

int ShopServer::Bind(const std::string& host, int port) {
  httplib::Server& s = impl_->server;
  if (port == 0) return s.bind_to_any_port(host);
  return s.bind_to_port(host, port) ? port : -1;
}

bool ShopServer::Run() { return impl_->server.listen_after_bind(); }

void ShopServer::Stop() { impl_->server.stop(); }

}  // namespace nubra::shop
