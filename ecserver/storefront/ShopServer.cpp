#include "ecserver/storefront/ShopServer.h"

#include <httplib.h>

#include <cstdio>
#include <functional>
#include <optional>

#include "ecserver/store/EcStore.h"
#include "ecserver/store/ShopCatalog.h"
#include "ecserver/storefront/RequestFront.h"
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

// The library's request handling, fed by our own front door (RequestFront.h).
class LibraryServer : public httplib::Server {
 public:
  using httplib::Server::process_request;
};

// A request for several ranges gets the whole resource (200): serving each range, as the
// library would, builds a reply as large as their sum, so a short header of overlapping
// ranges makes one reply of gigabytes. Ignoring Range is always a correct answer.
void KeepOneRange(httplib::Request& req) {
  if (req.ranges.size() > 1) req.ranges.clear();
}

}  // namespace

struct ShopServer::Impl {
  explicit Impl(FrontLimits limits)
      : front(std::move(limits), [this](httplib::Stream& stream, bool last) {
          bool clientCloses = false;
          const bool answered = server.process_request(stream, last, clientCloses, KeepOneRange);
          return answered && !clientCloses;
        }) {}

  ec::StoreAddress address;
  LibraryServer server;
  RequestFront front;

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

ShopServer::ShopServer(ec::StoreAddress store, FrontLimits limits)
    : impl_(std::make_unique<Impl>(limits)) {
  impl_->address = std::move(store);
  httplib::Server& s = impl_->server;
  s.set_default_headers(
      {{"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "same-origin"}});
  s.set_payload_max_length(limits.request.maxBodyBytes);
  s.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "GET" || req.method == "HEAD")
      return httplib::Server::HandlerResponse::Unhandled;
    res.set_header("Allow", "GET, HEAD");
    SendHtml(res, 405, NotFoundPage("這個商店只供瀏覽。"));
    return httplib::Server::HandlerResponse::Handled;
  });
  // The library cuts a 200 reply to the one range asked for, but leaves its status as the
  // handler set it: a partial reply must say so (206), or a client keeps it as the whole.
  s.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (res.status == 200 && req.ranges.size() == 1) res.status = 206;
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

int ShopServer::Bind(const std::string& host, int port) { return impl_->front.Bind(host, port); }

bool ShopServer::Run() { return impl_->front.Run(); }

void ShopServer::Stop() { impl_->front.Stop(); }

}  // namespace nubra::shop
