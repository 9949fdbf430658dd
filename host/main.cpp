// nubra-host: the stand-alone host. It registers libnubra (from ../lib beside it) in a
// private registry, opens its product database and shows its main window, from which a
// person deploys the EC components, opens the product listing, pushes a bill status and
// sees what the EC side holds. Without a display it runs its demonstration instead.

#include <stdlib.h>

#include <QApplication>
#include <QDateTime>
#include <iostream>
#include <optional>
#include <string>

#include "host/Demo.h"
#include "host/EcKinds.h"
#include "host/HostData.h"
#include "host/HostRegistry.h"
#include "host/MainWindow.h"
#include "ecserver/store/EcStore.h"
#include "platform/automation/CreateObject.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/forms/UiLanguage.h"

namespace {

constexpr const char* kUsage =
    "usage: nubra-host [--registry-dir DIR] [--data DIR] [--connection TEXT] [--create-sample]\n"
    "                  [--window | --demo] [--shots DIR]\n"
    "  Registers libnubra (from ../lib beside this program) in a private registry,\n"
    "  DIR/registry (default $XDG_DATA_HOME/nubra-host), shows the EC kinds, opens the\n"
    "  product database and starts the host's main window.\n"
    "  --data DIR        the data folder (default $XDG_DATA_HOME/nubra-host/data, for the\n"
    "                    demonstration a new $XDG_DATA_HOME/nubra-host/demo-<time>): the\n"
    "                    listing's store, sample pictures, and shop.sqlite, the SQLite\n"
    "                    product database made with sample products on first start\n"
    "  --connection TEXT a PostgreSQL database instead, \"Provider=PostgreSQL;Host=..;\n"
    "                    Database=..;User ID=..\"; the password comes from the setting\n"
    "                    Database/Password of nubra-host.ini, never from the command line\n"
    "  --create-sample   create the sample tables in that database when they are missing\n"
    "  --window          the main window, also where no display is found\n"
    "  --demo            the demonstration: the windows offscreen, driven through the\n"
    "                    work, printing what the EC side received (the default without\n"
    "                    a display); its registry (unless --registry-dir) and the EC\n"
    "                    side's store (<data>/ec) stay in its data folder\n"
    "  --shots DIR       where the demonstration puts its PNG pictures (default\n"
    "                    <data>/screenshots)\n";

struct Options {
  std::optional<std::filesystem::path> registryDir, dataDir, shots;
  std::optional<std::u16string> connection;
  bool createSample = false;
  std::optional<bool> demo;
};

// The offscreen window system says, for every window shown, that it cannot pass size
// hints on; the demonstration leaves that out of its output.
QtMessageHandler defaultHandler = nullptr;
void DemoMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.contains(QLatin1String("propagateSizeHints"))) return;
  defaultHandler(type, context, text);
}

bool HasDisplay() {
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* d = getenv(v); d && *d) return true;
  return false;
}

void ShowKinds(const nubra::ObjectRef& ec) {
  std::cout << "EC kinds:\n";
  for (const auto& k : nubra::host::ReadEcKinds(ec)) {
    std::cout << "  " << k.code << "  " << nubra::ToUtf8(k.name) << "\n";
    if (!k.hasFunctions) {
      std::cout << "      no functions\n";
      continue;
    }
    std::string yes, no;
    for (int i : k.available) yes += " " + std::to_string(i);
    for (int i : k.unavailable) no += " " + std::to_string(i);
    std::cout << "      available:" << (yes.empty() ? " none" : yes)
              << "    not available:" << (no.empty() ? " none" : no) << "\n";
  }
}

// Parses the arguments; nullopt after printing usage (exit code in `exit`).
std::optional<Options> Parse(int argc, char** argv, int& exit) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      exit = 0;
      return std::nullopt;
    } else if (a == "--registry-dir" && (v = value())) {
      o.registryDir = v;
    } else if (a == "--data" && (v = value())) {
      o.dataDir = v;
    } else if (a == "--shots" && (v = value())) {
      o.shots = v;
    } else if (a == "--connection" && (v = value())) {
      o.connection = nubra::FromUtf8(v);
    } else if (a == "--create-sample") {
      o.createSample = true;
    } else if (a == "--window") {
      o.demo = false;
    } else if (a == "--demo") {
      o.demo = true;
    } else {
      // The argument is not repeated: it may be a connection string with a password.
      std::cerr << "nubra-host: unexpected or incomplete argument " << i << "\n" << kUsage;
      exit = 2;
      return std::nullopt;
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  int exit = 0;
  std::optional<Options> options = Parse(argc, argv, exit);
  if (!options) return exit;
  const bool demo = options->demo.value_or(!HasDisplay());
  if (demo) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    defaultHandler = qInstallMessageHandler(DemoMessages);
  }
  try {
    // Each demonstration without --data starts from a data folder of its own, so that every
    // run plays the same round on an empty listing.
    auto data = demo && !options->dataDir
                    ? nubra::host::HostDataDir(std::nullopt).parent_path() /
                          ("demo-" + QDateTime::currentDateTimeUtc()
                                         .toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"))
                                         .toStdString())
                    : nubra::host::HostDataDir(options->dataDir);
    // A demonstration keeps to its folder: its registry and the EC side's store are its
    // own, so that nothing it lists shows up in the user's next real run.
    if (demo) setenv("NUBRA_EC_DATADIR", (data / "ec").c_str(), 1);
    auto dir = demo && !options->registryDir ? data
                                             : nubra::host::HostRegistryDir(options->registryDir);
    auto library = nubra::host::LibraryBesideProgram();
    nubra::host::UsePrivateRegistry(dir, library);
    std::cout << "Nubra.clsECObject from " << library.string() << " (registry "
              << (dir / "registry").string() << ")\n";
    ShowKinds(nubra::CreateObject(u"Nubra.clsECObject"));

    QApplication app(argc, argv);
    // The host's language (nubra-host's UI/Language), for our texts and Qt's dialogs alike.
    nubra::UseUiLanguage("nubra-host");
    nubra::host::MainWindowSetup setup;
    setup.data = nubra::host::OpenHostData(data, options->connection, options->createSample);
    setup.componentSource = library.parent_path() / "ec";
    setup.componentDest = data / "ec-components";
    setup.ecFolder = nubra::ec::EcStore::DefaultFolder();
    std::cout << "Data folder " << data.string() << ", database "
              << nubra::ToUtf8(setup.data.description) << "\n";
    nubra::host::MainWindow window(std::move(setup));
    if (demo) {
      std::cout << "No display: the demonstration runs with the windows offscreen.\n";
      return nubra::host::RunDemo(window, options->shots.value_or(data / "screenshots"),
                                  std::cout);
    }
    window.show();
    return app.exec();
  } catch (const std::exception& e) {  // ComError prints as "error N: description"
    std::cout.flush();
    std::cerr << e.what() << "\n";
    return 1;
  }
}
