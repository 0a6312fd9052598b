/*
 * Keeps a list of recent project paths in the application's settings; both writers start from the
 * cleaned list of RecentProjects, change it and store the whole list back.
 */
#include "ui/app_settings.h"

#include <QFileInfo>

namespace koral {

namespace {

const char* const kRecentKey = "recentProjects";

}  // namespace

QStringList RecentProjects() {
  QStringList list = AppSettings().value(QLatin1String(kRecentKey)).toStringList();
  // Empty entries go before the list is cut to length, so that they take no real path's place.
  list.removeAll(QString());
  list.removeDuplicates();
  if (list.size() > kRecentProjectCount) list.resize(kRecentProjectCount);
  return list;
}

void RememberRecentProject(const QString& path) {
  const QString file = QFileInfo(path).absoluteFilePath();
  QStringList list = RecentProjects();
  list.removeAll(file);
  list.prepend(file);
  if (list.size() > kRecentProjectCount) list.resize(kRecentProjectCount);
  AppSettings().setValue(QLatin1String(kRecentKey), list);
}

void ForgetRecentProject(const QString& path) {
  QStringList list = RecentProjects();
  list.removeAll(QFileInfo(path).absoluteFilePath());
  AppSettings().setValue(QLatin1String(kRecentKey), list);
}

}  // namespace koral
