#include "platform/forms/Dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWindow>

#include "platform/forms/App.h"
#include "platform/forms/Form.h"
#include "platform/forms/FormsTesting.h"

namespace nubra {
namespace {

// The file dialog opened while a form is modal belongs to that form too.
TEST(FileDialogQt, BelongsToTheModalForm) {
  EnsureGuiApplication();
  Form form(u"frmOwner");
  ModalDriver driver;
  QWidget* parent = nullptr;
  QWindow* transient = nullptr;
  std::optional<std::u16string> chosen = u"(not asked)";
  driver.Expect([&](Form& f) {
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      parent = dialog->parentWidget();
      transient = dialog->windowHandle() ? dialog->windowHandle()->transientParent() : nullptr;
      dialog->reject();
    });
    chosen = ShowOpenFileDialog({u"選取圖形檔案", {}, {}});
    f.Hide();
  });
  form.Show(vbModal);
  EXPECT_EQ(chosen, std::nullopt);
  EXPECT_EQ(parent, form.Window());
  EXPECT_EQ(transient, form.Window()->windowHandle());
}

}  // namespace
}  // namespace nubra
