// A Qt plug-in for the host's tests under a real X server: loaded into an unchanged
// program by QT_QPA_GENERIC_PLUGINS=nubraprobe (found through QT_PLUGIN_PATH), it writes
// every 100 ms what the program shows to the file NUBRA_PROBE_FILE, replaced whole each
// time. Per visible window: its X window, class, object name, modality and title, then
// the texts a user reads in it (labels, buttons and their tool tips, group titles, table
// headings, multi-line text), and the widget that has the focus. With NUBRA_PROBE_SHOTS
// set to a folder, it also saves the screen there as shot-<n>-<class>.png once each new
// window has been shown for a moment.

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScreen>
#include <QSet>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

namespace {

QString OneLine(QString text) {
  text.replace(QLatin1Char('\n'), QLatin1String("\\n"))
      .replace(QLatin1Char('\r'), QLatin1String("\\r"));
  return text;
}

QString Hex(WId id) { return QStringLiteral("0x") + QString::number(quint64(id), 16); }

void WriteTexts(QWidget* top, QTextStream& out) {
  auto line = [&](const QWidget* w, const char* kind, const QString& text) {
    if (!text.isEmpty())
      out << "  " << kind << ' ' << w->metaObject()->className() << ' ' << w->objectName() << " = "
          << OneLine(text) << '\n';
  };
  for (QWidget* w : top->findChildren<QWidget*>()) {
    if (!w->isVisible() || w->window() != top) continue;  // a dialog is listed on its own
    if (auto* l = qobject_cast<QLabel*>(w)) line(w, "text", l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) line(w, "text", b->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) line(w, "text", g->title());
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) line(w, "multiline", p->toPlainText());
    if (auto* t = qobject_cast<QTextEdit*>(w)) line(w, "multiline", t->toPlainText());
    if (auto* h = qobject_cast<QHeaderView*>(w); h && h->model()) {
      for (int i = 0; i < h->count(); ++i)
        if (!h->isSectionHidden(i))
          line(w, "heading", h->model()->headerData(i, h->orientation()).toString());
    }
    line(w, "tooltip", w->toolTip());
  }
}

void WriteProbe(const QString& path) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return;
  QTextStream out(&file);
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible() || !top->windowHandle()) continue;
    out << "window " << Hex(top->windowHandle()->winId()) << ' ' << top->metaObject()->className()
        << ' ' << top->objectName() << " modal=" << int(top->isModal())
        << " active=" << int(top->isActiveWindow()) << " title=" << OneLine(top->windowTitle())
        << '\n';
    WriteTexts(top, out);
  }
  if (QWidget* f = QApplication::focusWidget()) {
    const QRect r(f->mapTo(f->window(), QPoint(0, 0)), f->size());
    out << "focus " << f->metaObject()->className() << ' ' << f->objectName() << " in "
        << Hex(f->window()->windowHandle() ? f->window()->windowHandle()->winId() : 0) << " at "
        << r.x() << ',' << r.y() << ' ' << r.width() << 'x' << r.height() << '\n';
  }
  out << "end\n";
  out.flush();
  file.commit();
}

class WidgetProbe final : public QObject {
 public:
  explicit WidgetProbe(QString path)
      : path_(std::move(path)), shots_(qEnvironmentVariable("NUBRA_PROBE_SHOTS")) {
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] {
      if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
      WriteProbe(path_);
      if (!shots_.isEmpty()) Shoot();
    });
    timer->start(100);
  }

 private:
  // A window counts as shown after three ticks, so that it has been drawn.
  void Shoot() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (!top->isVisible() || !top->windowHandle() || top->windowType() == Qt::Popup) continue;
      const WId id = top->windowHandle()->winId();
      if (shot_.contains(id) || ++ticks_[id] < 3) continue;
      shot_.insert(id);
      const QString name = QStringLiteral("%1/shot-%2-%3.png")
                               .arg(shots_)
                               .arg(shot_.size(), 2, 10, QLatin1Char('0'))
                               .arg(QString::fromLatin1(top->metaObject()->className())
                                        .section(QLatin1String("::"), -1));
      QGuiApplication::primaryScreen()->grabWindow(0).save(name);
    }
  }

  QString path_, shots_;
  QSet<WId> shot_;
  QHash<WId, int> ticks_;
};

class WidgetProbePlugin final : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "WidgetProbe.json")

 public:
  QObject* create(const QString& key, const QString&) override {
    const QString path = qEnvironmentVariable("NUBRA_PROBE_FILE");
    if (key.compare(QLatin1String("nubraprobe"), Qt::CaseInsensitive) != 0 || path.isEmpty())
      return nullptr;
    return new WidgetProbe(path);
  }
};

}  // namespace

#include "WidgetProbe.moc"
