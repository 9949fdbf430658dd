// draw-forms [out.png]: draws a form with every control kind of the window
// system (laid out in twips as the listing window's side panel is) to a PNG
// file, and prints each control's place in twips and in pixels.

#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/forms/App.h"
#include "platform/forms/CommandButton.h"
#include "platform/forms/Form.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/Image.h"
#include "platform/forms/Label.h"
#include "platform/forms/Picture.h"
#include "platform/forms/PictureBox.h"
#include "platform/forms/Screen.h"
#include "platform/forms/TextBox.h"
#include "platform/forms/TzDate.h"
#include "platform/forms/TzNumber.h"

namespace {

using namespace nubra;

class frmSample : public Form {
 public:
  frmSample() : Form(u"frmSample") {
    SetCaption(u"產品上架作業");
    SetClientSize(9330, 5445);
    auto place = [](Label& l, const char16_t* caption, int left, int top) {
      l.SetCaption(caption);
      l.Move(left, top, 780, 255);
    };
    place(lblDate, u"異動日期", 4260, 150);
    datModify.Move(5040, 90, 1575, 300);
    datModify.SetValue(u"20001231");
    place(lblEnd, u"下架日期", 6900, 150);
    datEnd.Move(7680, 90, 1575, 300);
    datEnd.SetDisplayFormat(1, 1, u"yyy/mm/dd");
    datEnd.SetValue(u"20011010");
    place(lblPrice, u"售價", 4620, 510);
    numPrice.Move(5040, 450, 1575, 300);
    numPrice.SetFormat(u"#,##0.00");
    numPrice.SetValue(1234.5);
    place(lblQty, u"上架數量", 4260, 870);
    numQty.Move(5040, 810, 1605, 300);
    numQty.SetFormat(u"#,##0");
    numQty.SetValue(25);
    place(lblPic, u"圖示", 4620, 1200);
    imgPic.Move(5040, 1170, 1815, 1710);
    imgPic.SetStretch(true);
    imgPic.SetBorderStyle(1);
    lblGraphic.Move(6960, 1260, 2200, 700);
    place(lblDetail, u"產品描述", 4260, 3000);
    txtProdDetail.SetMultiLine(true);
    txtProdDetail.Move(5040, 2940, 4215, 1275);
    txtProdDetail.SetText(u"純棉短袖上衣，尺寸齊全。\r\n可機洗，不可漂白。");
    place(lblUser, u"異動人員", 4260, 4980);
    lblUserName.SetBorderStyle(1);
    lblUserName.SetCaption(u"王小明");
    lblUserName.Move(5040, 4920, 1560, 300);
    txtCode.Move(120, 120, 2400, 300);
    txtCode.SetText(u"P-0001 產品編號");
    cmdSure.SetCaption(u"確定 (&Y)");
    cmdSure.Move(6660, 5010, 1275, 345);
    cmdAbort.SetCaption(u"取消 (&C)");
    cmdAbort.Move(7950, 5010, 1275, 345);
    cmdSure.SetEnabled(false);
  }

  // The tip window as the grid binder draws it: captions and values
  // right-aligned, the second line highlighted.
  void DrawTip() {
    PictureBox& tip = Controls().Add<PictureBox>(u"picShowMsg");
    tip.SetAppearance(0);
    tip.SetBorderStyle(1);
    tip.SetBackColor(vbInfoBackground);
    tip.SetForeColor(vbInfoText);
    tip.SetAutoRedraw(true);
    tip.SetTabStop(false);
    tip.SetTag(u"RS(N/A)");
    tip.ZOrder(0);
    const char16_t* lines[][2] = {{u"庫存", u"120"}, {u"安全存量", u"1,500"}, {u"單位", u"件"}};
    float capW = 0, valW = 0;
    for (auto& l : lines) {
      capW = std::max(capW, tip.TextWidth(std::u16string(l[0]) + u"："));
      valW = std::max(valW, tip.TextWidth(l[1]));
    }
    float lineH = tip.TextHeight(u"A") + 60;
    tip.Move(300, 600, valW + capW + 180, 3 * lineH + 60);
    int step = TwipsToPixelsY(lineH);
    PixelRect cap{TwipsToPixelsX(60), TwipsToPixelsY(30), TwipsToPixelsX(capW + 60),
                  TwipsToPixelsY(lineH)};
    PixelRect val{TwipsToPixelsX(capW + 120), TwipsToPixelsY(30), TwipsToPixelsX(tip.Width() - 60),
                  TwipsToPixelsY(lineH)};
    tip.Cls();
    for (auto& l : lines) {
      tip.DrawText(std::u16string(l[0]) + u"：", cap, DT_RIGHT);
      tip.DrawText(l[1], val, DT_RIGHT);
      OffsetRect(cap, 0, step);
      OffsetRect(val, 0, step);
    }
    tip.SetDrawMode(vbXorPen);
    tip.Line(60, lineH, 60 + tip.Width() - 120, 2 * lineH, vbHighlight, LineShape::BoxFill);
    tip.SetDrawMode(vbCopyPen);
  }

  Label lblDate{*this, u"lblPrompt", 0};
  Label lblEnd{*this, u"lblPrompt", 1};
  Label lblPrice{*this, u"lblPrompt", 2};
  Label lblDetail{*this, u"lblPrompt", 4};
  Label lblQty{*this, u"lblPrompt", 8};
  Label lblPic{*this, u"lblPrompt", 9};
  Label lblUser{*this, u"lblPrompt", 10};
  Label lblUserName{*this, u"lblPrompt", 11};
  Label lblGraphic{*this, u"lblGraphic", 0};
  TextBox txtCode{*this, u"txtCode"};
  TzDate datModify{*this, u"datModify"};
  TzDate datEnd{*this, u"datEnd"};
  TzNumber numPrice{*this, u"numPrice"};
  TzNumber numQty{*this, u"numQty"};
  Image imgPic{*this, u"imgPic", 0};
  TextBox txtProdDetail{*this, u"txtProdDetail"};
  CommandButton cmdSure{*this, u"cmdSure"};
  CommandButton cmdAbort{*this, u"cmdAbort"};
};

// A small picture made here, so that the image control has something to show.
std::filesystem::path MakeSamplePicture() {
  auto path = std::filesystem::temp_directory_path() / "draw-forms-sample.bmp";
  QImage img(121, 114, QImage::Format_RGB32);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb(40 + x, 80 + y, 200 - x / 2));
  img.save(QString::fromStdString(path.string()), "BMP");
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string arg = argc > 1 ? argv[1] : "";
  if (arg == "--help" || arg == "-h") {
    std::printf(
        "usage: draw-forms [OUT.png]\n"
        "Draws a form with every control kind of the window system to OUT.png\n"
        "(default draw-forms.png) and prints each control's place in twips and pixels.\n");
    return 0;
  }
  if (argc > 2 || (!arg.empty() && arg[0] == '-')) {
    std::fprintf(stderr, "usage: draw-forms [OUT.png]\n");
    return 2;
  }
  std::filesystem::path out = arg.empty() ? "draw-forms.png" : arg;
  try {
    EnsureGuiApplication();
    frmSample form;
    auto picPath = MakeSamplePicture();
    Ref<Picture> pic = LoadPicture(FromUtf8(picPath.string()));
    form.imgPic.SetPicture(pic);
    int w = static_cast<int>(pic->Width() / Screen.TwipsPerPixelX());
    int h = static_cast<int>(pic->Height() / Screen.TwipsPerPixelY());
    form.lblGraphic.SetCaption(u"sample.bmp\r\r[" + FromUtf8(std::to_string(w)) + u", " +
                               FromUtf8(std::to_string(h)) + u"]");
    std::filesystem::remove(picPath);
    form.DrawTip();
    form.Show();
    DoEvents();
    std::printf("font: %s, twips per pixel %.2f x %.2f, client %d x %d twips\n",
                ToUtf8(form.Font().Name).c_str(), Screen.TwipsPerPixelX(), Screen.TwipsPerPixelY(),
                form.ScaleWidth(), form.ScaleHeight());
    for (Control* c : form.Controls()) {
      std::string name = ToUtf8(c->Name());
      if (c->Index() >= 0) name += "(" + std::to_string(c->Index()) + ")";
      std::printf("%-18s %-13s twips %5d %5d %5d %5d  pixels %4d %4d %4d %4d\n", name.c_str(),
                  ToUtf8(c->TypeName()).c_str(), c->Left(), c->Top(), c->Width(), c->Height(),
                  TwipsToPixelsX(c->Left()), TwipsToPixelsY(c->Top()), TwipsToPixelsX(c->Width()),
                  TwipsToPixelsY(c->Height()));
    }
    if (!SaveFormImage(form, out)) {
      std::fprintf(stderr, "cannot write %s\n", out.string().c_str());
      return 1;
    }
    std::printf("wrote %s\n", out.string().c_str());
    form.Hide();
  } catch (const ComError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
