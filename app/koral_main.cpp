// The desktop application: the main window, maximised, until it closes.
// Every project named on the command line opens in a workbook window.

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTranslator>
#include <memory>
#include <vector>

#include "ui/main_form.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("koral"));
  QApplication::setWindowIcon(koral::ApplicationIcon());

  // Qt's own texts (standard buttons, file dialogs) in Chinese.
  std::vector<std::unique_ptr<QTranslator>> translators;
  const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  for (const char* catalogue : {"qtbase", "qt"}) {
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QString::fromLatin1(catalogue),
                         QStringLiteral("_"), translations)) {
      QApplication::installTranslator(translator.get());
      translators.push_back(std::move(translator));
    }
  }

  koral::TMainForm form;
  // Without a window manager nothing maximises the window; it is given the
  // screen's size first.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    form.setGeometry(screen->availableGeometry());
  form.showMaximized();

  const QStringList arguments = QApplication::arguments();
  for (qsizetype i = 1; i < arguments.size(); ++i) form.OpenProject(arguments[i], true);
  return QApplication::exec();
}
