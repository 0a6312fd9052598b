#pragma once
// What the desktop remembers between sessions beyond any project: the
// recent projects, the height the information pane was given. An INI file
// in the user's configuration folder, so that tests can point it at a
// folder of their own (QSettings::setPath for the INI format).

#include <QSettings>
#include <QStringList>

namespace koral {

class AppSettings : public QSettings {
 public:
  AppSettings()
      : QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("koral"),
                  QStringLiteral("koral")) {}
};

// The recent projects, newest first: at most kRecentProjectCount absolute
// paths, each once.
inline constexpr int kRecentProjectCount = 8;
QStringList RecentProjects();
// The path goes to the head of the list; the oldest beyond the count drops off.
void RememberRecentProject(const QString& path);
void ForgetRecentProject(const QString& path);

}  // namespace koral
