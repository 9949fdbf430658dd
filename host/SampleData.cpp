#include "host/SampleData.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>
#include <array>

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/providers/Provider.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"

namespace nubra::host {

namespace {

struct Category {
  char16_t letter;
  const char* name;
  std::vector<const char*> items;
  std::vector<const char*> variants;
  double basePrice;
};

// Five categories, each with items and variants: 5 x 12 x 5 = 300 products.
const std::vector<Category>& Categories() {
  static const std::vector<Category> kCategories = {
      {u'A', "文具",
       {"原子筆", "自動鉛筆", "螢光筆", "修正帶", "筆記本", "便利貼", "釘書機", "剪刀", "膠水",
        "資料夾", "橡皮擦", "直尺"},
       {"黑色", "藍色", "紅色", "綠色", "粉紅"},
       15},
      {u'B', "生活",
       {"保溫杯", "竹製筷子", "陶瓷碗", "玻璃杯", "毛巾", "收納盒", "衣架", "雨傘", "拖鞋",
        "枕頭套", "香皂", "牙刷"},
       {"小", "中", "大", "特大", "家庭號"},
       60},
      {u'C', "食品",
       {"烏龍茶葉", "高山咖啡豆", "鳳梨酥", "牛軋糖", "芒果乾", "花生醬", "米粉", "醬油",
        "蜂蜜", "麻油", "黑糖", "綠豆糕"},
       {"100g", "250g", "500g", "禮盒", "經濟包"},
       80},
      {u'D', "3C",
       {"行動電源", "充電線", "藍牙耳機", "滑鼠", "鍵盤", "隨身碟", "記憶卡", "螢幕保護貼",
        "手機殼", "延長線", "網路線", "讀卡機"},
       {"白色", "黑色", "灰色", "銀色", "金色"},
       250},
      {u'E', "服飾",
       {"棉質T恤", "運動襪", "帽子", "圍巾", "手套", "休閒褲", "背心", "襯衫", "外套", "短褲",
        "腰帶", "髮帶"},
       {"S", "M", "L", "XL", "XXL"},
       180},
  };
  return kCategories;
}

std::u16string Number(char16_t letter, int n) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", n);
  return std::u16string(1, letter) + FromUtf8(digits);
}

}  // namespace

const std::vector<SampleProduct>& SampleProducts() {
  static const std::vector<SampleProduct> kProducts = [] {
    std::vector<SampleProduct> out;
    for (const Category& c : Categories()) {
      int n = 0;
      for (size_t i = 0; i < c.items.size(); ++i) {
        for (size_t v = 0; v < c.variants.size(); ++v) {
          ++n;
          SampleProduct p;
          p.number = Number(c.letter, n);
          p.nameSpec = FromUtf8(std::string(c.items[i]) + " " + c.variants[v]);
          // Whole dollars, growing with the item and the variant.
          p.price = c.basePrice + static_cast<double>(i * 10 + v * 5);
          p.category = FromUtf8(c.name);
          p.quantity = static_cast<int32_t>((i * 37 + v * 11 + 7) % 150);
          out.push_back(std::move(p));
        }
      }
    }
    return out;
  }();
  return kProducts;
}

std::u16string SampleDescription(const SampleProduct& p, char16_t code) {
  switch (code) {
    case u'A':
      return p.nameSpec + U8("，嚴選品質，") + p.category + U8("類熱銷商品。");
    case u'B':
      return U8("規格：") + p.nameSpec + U8("；建議售價 ") +
             FromUtf8(std::to_string(static_cast<int>(p.price))) + U8(" 元。");
    case u'C':
      return U8("使用前請詳閱包裝說明，置於孩童不易取得之處。");
    case u'D':
      return U8("保固及退換貨：收到商品七日內可辦理退換。");
    case u'E':
      return U8("產地：台灣。由本公司門市與網路商店同步販售。");
    default:
      return {};
  }
}

bool HasSampleTables(ADODB::Connection& conn) {
  for (const char16_t* table : {u"comProduct", u"comProdDetail"}) {
    try {
      conn.Execute(u"Select 1 From " + std::u16string(table) + u" Where 1=0");
    } catch (const ComError&) {
      return false;
    }
  }
  return true;
}

void CreateSampleTables(ADODB::Connection& conn) {
  conn.BeginTrans();
  try {
    conn.Execute(
        U8("CREATE TABLE comProduct (產品編號 VARCHAR(40) NOT NULL PRIMARY KEY, "
           "品名規格 VARCHAR(60), 建議售價 DOUBLE PRECISION, 類別編號 VARCHAR(10), "
           "現有數量 INTEGER NOT NULL DEFAULT 0)"));
    conn.Execute(
        U8("CREATE TABLE comProdDetail (產品編號 VARCHAR(40) NOT NULL, 描述編號 CHAR(1) NOT NULL, "
           "描述內容 VARCHAR(500), PRIMARY KEY (產品編號, 描述編號))"));
    auto& s = conn.Session();
    auto p = [&](int i) { return s.Placeholder(i); };
    const std::u16string insertProduct =
        U8("INSERT INTO comProduct (產品編號, 品名規格, 建議售價, 類別編號, 現有數量) VALUES (") +
        p(1) + u", " + p(2) + u", " + p(3) + u", " + p(4) + u", " + p(5) + u")";
    const std::u16string insertDetail =
        U8("INSERT INTO comProdDetail (產品編號, 描述編號, 描述內容) VALUES (") + p(1) + u", " +
        p(2) + u", " + p(3) + u")";
    for (const SampleProduct& r : SampleProducts()) {
      Variant values[] = {Variant(r.number), Variant(r.nameSpec), Variant(r.price),
                          Variant(r.category), Variant(r.quantity)};
      conn.Guarded([&] { s.Run(insertProduct, values, false); });
      for (char16_t code = u'A'; code <= u'E'; ++code) {
        Variant detail[] = {Variant(r.number), Variant(std::u16string(1, code)),
                            Variant(SampleDescription(r, code))};
        conn.Guarded([&] { s.Run(insertDetail, detail, false); });
      }
    }
    conn.CommitTrans();
  } catch (...) {
    conn.RollbackTrans();
    throw;
  }
}

namespace {

// One picture: a coloured card with the product's number and name, a simple drawing of
// its category, and a frame.
QImage DrawCard(const SampleProduct& p, int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour.lighter(170));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(colour.darker(150), std::max(2, width / 80)));
  painter.setBrush(colour);
  const int s = std::min(width, height);
  painter.drawEllipse(QRect(width / 2 - s / 4, height / 6, s / 2, s / 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(image.rect().adjusted(2, 2, -3, -3));
  QFont font(QStringLiteral("AR PL UMing TW"));
  font.setPixelSize(std::max(10, height / 9));
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::black);
  const QRect text(0, height * 2 / 3, width, height / 3);
  painter.drawText(text, Qt::AlignHCenter | Qt::AlignTop,
                   QString::fromStdU16String(p.number) + QLatin1Char('\n') +
                       QString::fromStdU16String(p.nameSpec));
  return image;
}

}  // namespace

std::vector<std::filesystem::path> DrawSamplePictures(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    Raise(errc::kPathFileAccessError,
          u"Path/File access error: cannot make the picture folder " + FromUtf8(folder.string()));
  }
  static const std::array<QColor, 5> kColours = {QColor(70, 130, 200), QColor(90, 170, 90),
                                                 QColor(220, 150, 60), QColor(150, 100, 190),
                                                 QColor(200, 80, 90)};
  std::vector<std::filesystem::path> large, small;
  const auto& products = SampleProducts();
  // The first four products of each category (products are grouped by category, 60 each).
  for (size_t c = 0; c < 5; ++c) {
    for (size_t k = 0; k < 4; ++k) {
      const SampleProduct& p = products.at(c * 60 + k);
      const std::string stem = ToUtf8(p.number);
      const struct {
        std::filesystem::path path;
        int w, h;
        const char* format;
        std::vector<std::filesystem::path>* list;
      } files[] = {{folder / (stem + "-large.jpg"), 480, 360, "JPG", &large},
                   {folder / (stem + "-small.bmp"), 160, 120, "BMP", &small}};
      for (const auto& f : files) {
        f.list->push_back(f.path);
        if (std::filesystem::exists(f.path, ec)) continue;
        QImage image = DrawCard(p, f.w, f.h, kColours[c]);
        if (!image.save(QString::fromStdString(f.path.string()), f.format, 90)) {
          Raise(errc::kPathFileAccessError,
                u"Path/File access error: cannot write " + FromUtf8(f.path.string()));
        }
      }
    }
  }
  large.insert(large.end(), small.begin(), small.end());
  return large;
}

}  // namespace nubra::host
