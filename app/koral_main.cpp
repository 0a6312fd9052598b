// The desktop application: the main window, maximised, until it closes.

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "ui/main_form.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("koral"));
  QApplication::setWindowIcon(koral::ApplicationIcon());

  // Qt's own texts (standard buttons, dialogs) in Chinese where installed.
  QTranslator qtTexts;
  if (qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                   QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&qtTexts);
  }

  koral::TMainForm form;
  form.showMaximized();
  return QApplication::exec();
}
