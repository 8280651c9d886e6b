#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "handoff/HalvernAction.h"

namespace halvern::ActionFiles {

// The per-user files through which each file manager offers the actions, all
// calling HalvernFinder by its absolute path with the selection as %F.
enum class FileManager { nautilus, dolphin, nemo, thunar };
const QList<FileManager>& allFileManagers();
QString name(FileManager manager);
std::optional<FileManager> fileManagerNamed(const QString& name);

// Where and for whom the files are written.
struct Environment {
    QString dataHome;             // $XDG_DATA_HOME
    QString configHome;           // $XDG_CONFIG_HOME
    QString finder;               // the absolute path of HalvernFinder
    QString preview;              // the absolute path of HalvernPreview, empty when not installed
    bool nautilusPython = false;  // python3-nautilus is installed
    // The program of the file box's Services bundle while that bundle is installed, else empty:
    // its entry "加入文件盒" is written exactly then.
    QString boxService;
    // A text of "FinderActions" in a language ("zh-Hans", "zh-Hant", "en").
    std::function<QString(const QString& language, const QString& key)> text;
    QString activeLanguage = QStringLiteral("zh-Hans");  // for Nautilus scripts' names
    QStringList searchPath;                              // where the file managers' programs are looked for
};
Environment systemEnvironment();

struct Status {
    bool found = false;      // the file manager's program is installed
    bool installed = false;  // our files are there
    bool current = false;    // and read as install would write them
    QStringList files;       // our files that stand there now (the place a user inspects or removes them)
};

// Each returns an empty text on success, else what went wrong.
QString install(FileManager manager, const Environment& environment);
QString uninstall(FileManager manager, const Environment& environment);
Status status(FileManager manager, const Environment& environment);

// One written file.
struct File {
    QString path;
    QByteArray content;
    bool executable = false;
};
// The files of the file managers that take whole files (all but Thunar).
QList<File> filesFor(FileManager manager, const Environment& environment);

// The single-item title of an action in a language (quick compression has a
// fixed title, as static files cannot name the archive).
QString staticTitle(HalvernAction action, const QString& language, const Environment& environment);

// The title of the file box's entry in a language ("zh-Hans", "zh-Hant", "en").
QString boxTitle(const QString& language);
// Where the file box's Services bundle puts its program under a data folder.
QString boxServiceProgram(const QString& dataHome);

// The title of the archive previewer's entry in a language.
QString previewTitle(const QString& language, const Environment& environment);

// Thunar: our actions merged into uca.xml by their unique-id prefix; every
// other byte kept. nullopt when `original` does not parse.
std::optional<QByteArray> mergeThunar(const QByteArray& original, bool withOurs,
                                      const Environment& environment);
QString thunarFile(const Environment& environment);

}  // namespace halvern::ActionFiles
