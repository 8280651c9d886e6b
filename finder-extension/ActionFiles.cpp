/*
 * Generates, installs, removes and checks the menu entries that Nautilus, Dolphin, Nemo and Thunar
 * read from the user's folders. An Environment holds the program paths, folders and titles;
 * filesFor turns it into a list of paths, contents and executable flags. install, uninstall and
 * status work from that list and from presentFiles, which finds the entries already on disk.
 * Thunar takes another path, because its actions share one XML file with the user's own:
 * mergeThunar cuts our actions out of that text and adds the current ones. install and uninstall
 * return an error message, or an empty string on success.
 */
#include "finder-extension/ActionFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QUuid>
#include <QXmlStreamReader>
#include <algorithm>

#include "finder-extension/FinderMenu.h"
#include "finder-extension/FinderSettings.h"
#include "finder-extension/FinderText.h"
#include "handoff/ExecQuoting.h"
#include "protocol/ArchiveFormats.h"

namespace halvern::ActionFiles {

// The Python source whose __HALVERN_ marks nautilusExtension fills in. The extern is needed: a
// const object at namespace scope otherwise has internal linkage and would have to be initialised
// here.
extern const char* const nautilusExtensionTemplate;

namespace {

// Membership in this list decides more than the grouping: nemoAction and thunarAction limit these
// actions to archive suffixes and offer the others for any file. sendToBox is in neither list,
// because the file box has its own entry builders.
const QList<HalvernAction> archiveActions = {HalvernAction::extractHere, HalvernAction::extractTo,
                                             HalvernAction::browse};
const QList<HalvernAction> compressionActions = {HalvernAction::compressQuick, HalvernAction::compressOptions,
                                                 HalvernAction::compressEach};
// Has to stay below the two lists it joins, since globals in one source file are initialised from
// top to bottom. Its order is also the order in which the entries are written.
const QList<HalvernAction> menuActions = archiveActions + compressionActions;

// The archive types of the format table (numbered volumes have none: `send`
// decides for them).
QString archiveMimeTypes() {
    // Every type gets a closing semicolon, the last one too, as lists in desktop entries are
    // written. The result goes into a MimeType= line as it is.
    QString types;
    for (std::string_view type : tessiva::archiveMimeTypes())
        types += QString::fromLatin1(type.data(), qsizetype(type.size())) + QLatin1Char(';');
    return types;
}

// Stands in every Nautilus script we write and is how presentFiles tells ours from the user's.
// With a different text here, scripts installed earlier would no longer be found, replaced or
// removed.
constexpr const char* kScriptMarker = "# orvane-halvern file-manager action";
// Begins the unique-id of each of our Thunar actions. mergeThunar and status recognise our actions
// by this prefix alone.
constexpr const char* kThunarPrefix = "orvane-halvern-";

// A desktop-entry value (locale strings): escapes of the format.
QString entryValue(QString text) {
    // The backslash goes first. In the other order a line break would become \n and its new
    // backslash would then be doubled, so the reader would show a backslash and an n.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return text;
}

QString xmlText(QString text) {
    // The ampersand goes first, or the escapes made below would be escaped again: "<" would end up
    // as "&amp;lt;".
    text.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    text.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    text.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    text.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return text;
}

// Desktop-entry locale keys and Thunar's xml:lang values of each language. A
// file manager takes the value whose tag matches its own locale and the untagged
// one otherwise; Thunar compares the tags with its LC_MESSAGES locale alone
// (never LANGUAGE), so in a session whose locale is C or C.UTF-8, as on a
// desktop without the English locale installed, no tag matches. The untagged
// value is therefore in the language the application shows, and each Chinese
// script carries the tags of the regions that write it.
struct Locale {
    const char* language;
    const char* tag;
};
const Locale localeTags[] = {{"zh-Hans", "zh_CN"}, {"zh-Hans", "zh_SG"}, {"zh-Hant", "zh_TW"},
                             {"zh-Hant", "zh_HK"}, {"zh-Hant", "zh_MO"}, {"en", "en"}};

// The desktop-entry lines of a name: untagged in the active language, then one per tag.
QString entryNames(const Environment& environment, const std::function<QString(const QString&)>& title,
                   const QString& lead) {
    QString out = QStringLiteral("Name=") + entryValue(lead + title(environment.activeLanguage)) + "\n";
    // The title is asked for by language and written under the tag, so zh_TW, zh_HK and zh_MO
    // carry the same zh-Hant text. The lead is escaped together with the title.
    for (const Locale& locale : localeTags)
        out += QStringLiteral("Name[%1]=").arg(QLatin1String(locale.tag)) +
               entryValue(lead + title(QLatin1String(locale.language))) + "\n";
    return out;
}

// Thunar's name elements of an action, in the same way.
QString thunarNames(const Environment& environment, const std::function<QString(const QString&)>& title) {
    QString out = QStringLiteral("\t<name>") + xmlText(title(environment.activeLanguage)) + "</name>\n";
    for (const Locale& locale : localeTags)
        out += QStringLiteral("\t<name xml:lang=\"%1\">").arg(QLatin1String(locale.tag)) +
               xmlText(title(QLatin1String(locale.language))) + "</name>\n";
    return out;
}

// An empty key for sendToBox is deliberate: its titles come from boxTitle, not from the text
// table. Without a default case, a compiler can warn when a new action is missing here.
QString titleKey(HalvernAction action) {
    switch (action) {
        case HalvernAction::extractHere:
            return QStringLiteral("finder.extract_here");
        case HalvernAction::extractTo:
            return QStringLiteral("finder.extract_to");
        case HalvernAction::browse:
            return QStringLiteral("finder.browse_archive");
        case HalvernAction::compressQuick:
            return QStringLiteral("finder.compress_quick");
        case HalvernAction::compressOptions:
            return QStringLiteral("finder.compress_advanced");
        case HalvernAction::compressEach:
            return QStringLiteral("creation.individual.menu");
        case HalvernAction::sendToBox:
            break;
    }
    return {};
}

// The two extracting actions share one image and browsing has its own. Whatever is left falls
// through to the compression image, so a new action gets that one unless it is handled here.
QString imageOf(HalvernAction action) {
    if (archiveActions.contains(action) && action != HalvernAction::browse)
        return QStringLiteral("ArchiveExtraction");
    if (action == HalvernAction::browse) return QStringLiteral("QOLMA");
    return QStringLiteral("ArchiveCompression");
}

// Quotes the program by the rules of a desktop entry's Exec key, which differ from those of a
// shell. %F stands for all selected files as separate arguments, and "--" keeps a name that begins
// with "-" from being taken for an option.
QString desktopCommand(const Environment& environment, HalvernAction action) {
    return ExecQuoting::desktopExecArgument(environment.finder) + QStringLiteral(" send ") +
           rawValue(action) + QStringLiteral(" -- %F");
}

// The same command with shell quoting, for Nemo and Thunar. It is not escaped for XML yet;
// thunarAction does that when it puts the command into its element.
QString shellCommand(const Environment& environment, HalvernAction action) {
    return ExecQuoting::shellArgument(environment.finder) + QStringLiteral(" send ") + rawValue(action) +
           QStringLiteral(" -- %F");
}

QString names(const Environment& environment, HalvernAction action, const QString& lead = {}) {
    return entryNames(
        environment, [&](const QString& language) { return staticTitle(action, language, environment); },
        lead);
}

// The previewer's entry: shown for ZIP, TAR and 7z files, one file at a time,
// the program run directly with the file as its one argument.
constexpr const char* previewMimeTypes = "application/zip;application/x-tar;application/x-7z-compressed;";
// These suffixes and previewMimeTypes describe the same three formats. Dolphin picks files by MIME
// type, Nemo and Thunar by suffix, so a format added to one list has to be added to the other.
const QStringList& previewSuffixes() {
    static const QStringList suffixes = {QStringLiteral("zip"), QStringLiteral("tar"), QStringLiteral("7z")};
    return suffixes;
}

QString previewNames(const Environment& environment, const QString& lead = {}) {
    return entryNames(
        environment, [&](const QString& language) { return previewTitle(language, environment); }, lead);
}

QByteArray dolphinPreview(const Environment& environment) {
    QString out = QStringLiteral("[Desktop Entry]\nType=Service\nMimeType=") +
                  QLatin1String(previewMimeTypes) +
                  QStringLiteral("\nActions=preview;\nX-KDE-Submenu=QOLMA\nIcon=orvane-halvern\n");
    // The word after "Desktop Action" has to equal the one in Actions= above, or the menu finds no
    // group for its entry.
    out += QStringLiteral("\n[Desktop Action preview]\n") + previewNames(environment);
    out += QStringLiteral("Icon=orvane-halvern\n");
    out += QStringLiteral("Exec=") + ExecQuoting::desktopExecArgument(environment.preview) +
           QStringLiteral(" %f\n");
    return out.toUtf8();
}

QByteArray nemoPreview(const Environment& environment) {
    QString out = QStringLiteral("[Nemo Action]\nActive=true\n");
    out += previewNames(environment, QStringLiteral("QOLMA: "));
    out += QStringLiteral("Comment=QOLMA\n");
    out +=
        QStringLiteral("Exec=") + ExecQuoting::shellArgument(environment.preview) + QStringLiteral(" %F\n");
    // Selection=s shows the action for a single selected file only, so the %F in the command
    // expands to one path.
    out += QStringLiteral("Icon-Name=orvane-halvern\nSelection=s\nExtensions=") +
           previewSuffixes().join(QLatin1Char(';')) + QStringLiteral(";\n");
    return out.toUtf8();
}

// Nautilus hands scripts names relative to the shown folder, which may begin with "-":
// "--" keeps the previewer from reading one as an option.
QByteArray nautilusPreviewScript(const Environment& environment) {
    // exec replaces the shell with the previewer. Just "$1" is passed on, so with several files
    // selected the first one opens; the quotes keep a name with spaces in one piece.
    return (QStringLiteral("#!/bin/sh\n") + QLatin1String(kScriptMarker) + QStringLiteral("\nexec ") +
            ExecQuoting::shellArgument(environment.preview) + QStringLiteral(" -- \"$1\"\n"))
        .toUtf8();
}

QString thunarPreview(const Environment& environment) {
    const QString t = QStringLiteral("\t");
    QString out = QStringLiteral("<action>\n");
    out += t + QStringLiteral("<icon>orvane-halvern</icon>\n");
    out += thunarNames(environment,
                       [&](const QString& language) { return previewTitle(language, environment); });
    out += t + QStringLiteral("<submenu>QOLMA</submenu>\n");
    out += t + QStringLiteral("<unique-id>") + QLatin1String(kThunarPrefix) +
           QStringLiteral("preview</unique-id>\n");
    // Shell quoting comes first and XML escaping second, because reading goes the other way: the
    // XML reader undoes its escapes before the command line is split.
    out += t + QStringLiteral("<command>") +
           xmlText(ExecQuoting::shellArgument(environment.preview) + QStringLiteral(" %f")) + "</command>\n";
    out += t + QStringLiteral("<description>QOLMA</description>\n");
    // A range of 1 offers the entry for one selected file only, which matches the single %f of the
    // command.
    out += t + QStringLiteral("<range>1</range>\n");
    QStringList patterns;
    for (const QString& suffix : previewSuffixes()) patterns << QStringLiteral("*.") + suffix;
    out += t + QStringLiteral("<patterns>") + patterns.join(QLatin1Char(';')) + "</patterns>\n";
    // Thunar shows an action only for the kinds of file it names, whatever the patterns say.
    // Archives fall under other files.
    out += t + QStringLiteral("<other-files/>\n");
    out += QStringLiteral("</action>\n");
    return out;
}

// The file box's entry: any files and folders, the bundle's program run directly with them.
QString boxNames(const Environment& environment, const QString& lead = {}) {
    return entryNames(environment, boxTitle, lead);
}

QByteArray dolphinBox(const Environment& environment) {
    // all/all matches folders as well as files, so the box entry appears on both.
    QString out = QStringLiteral(
        "[Desktop Entry]\nType=Service\nMimeType=all/all;\nActions=sendToBox;\nX-KDE-Submenu=QOLMA\n"
        "Icon=orvane-halvern\n");
    out += QStringLiteral("\n[Desktop Action sendToBox]\n") + boxNames(environment);
    out += QStringLiteral("Icon=") + FinderMenu::iconName(QStringLiteral("archivebox")) + "\n";
    out += QStringLiteral("Exec=") + ExecQuoting::desktopExecArgument(environment.boxService) +
           QStringLiteral(" %F\n");
    return out.toUtf8();
}

QByteArray nemoBox(const Environment& environment) {
    QString out = QStringLiteral("[Nemo Action]\nActive=true\n");
    out += boxNames(environment, QStringLiteral("QOLMA: "));
    out += QStringLiteral("Comment=QOLMA\n");
    out += QStringLiteral("Exec=") + ExecQuoting::shellArgument(environment.boxService) +
           QStringLiteral(" %F\n");
    out += QStringLiteral("Icon-Name=") + FinderMenu::iconName(QStringLiteral("archivebox")) + "\n";
    out += QStringLiteral("Selection=notnone\nExtensions=any;\n");
    return out.toUtf8();
}

QByteArray nautilusBoxScript(const Environment& environment) {
    // "$@" hands over each selected item as its own argument, so names with spaces stay whole.
    return (QStringLiteral("#!/bin/sh\n") + QLatin1String(kScriptMarker) + QStringLiteral("\nexec ") +
            ExecQuoting::shellArgument(environment.boxService) + QStringLiteral(" \"$@\"\n"))
        .toUtf8();
}

QString thunarBox(const Environment& environment) {
    const QString t = QStringLiteral("\t");
    QString out = QStringLiteral("<action>\n");
    out += t + QStringLiteral("<icon>orvane-halvern</icon>\n");
    out += thunarNames(environment, boxTitle);
    out += t + QStringLiteral("<submenu>QOLMA</submenu>\n");
    out += t + QStringLiteral("<unique-id>") + QLatin1String(kThunarPrefix) +
           QStringLiteral("sendToBox</unique-id>\n");
    out += t + QStringLiteral("<command>") +
           xmlText(ExecQuoting::shellArgument(environment.boxService) + QStringLiteral(" %F")) +
           "</command>\n";
    out += t + QStringLiteral("<description>QOLMA</description>\n");
    out += t + QStringLiteral("<patterns>*</patterns>\n");
    // The "*" pattern alone is not enough: all six kinds are named so that folders and every kind
    // of file get the entry.
    out += t + QStringLiteral("<directories/>\n") + t + QStringLiteral("<audio-files/>\n") + t +
           QStringLiteral("<image-files/>\n") + t + QStringLiteral("<other-files/>\n") + t +
           QStringLiteral("<text-files/>\n") + t + QStringLiteral("<video-files/>\n");
    out += QStringLiteral("</action>\n");
    return out;
}

QByteArray dolphinMenu(const Environment& environment, const QList<HalvernAction>& actions,
                       const QString& types) {
    QString out =
        QStringLiteral("[Desktop Entry]\nType=Service\nMimeType=") + types + QStringLiteral("\nActions=");
    // Both loops run over the same list, so each id named in Actions= has its own [Desktop Action]
    // group below. An id without a group would give no menu entry.
    for (HalvernAction action : actions) out += rawValue(action) + QLatin1Char(';');
    out += QStringLiteral("\nX-KDE-Submenu=QOLMA\nIcon=orvane-halvern\n");
    for (HalvernAction action : actions) {
        out += QStringLiteral("\n[Desktop Action %1]\n").arg(rawValue(action));
        out += names(environment, action);
        out += QStringLiteral("Icon=") + FinderMenu::iconName(imageOf(action)) + "\n";
        out += QStringLiteral("Exec=") + desktopCommand(environment, action) + "\n";
    }
    return out.toUtf8();
}

QByteArray nemoAction(const Environment& environment, HalvernAction action) {
    QString extensions;
    if (archiveActions.contains(action)) {
        for (const QString& suffix : FinderMenu::archiveExtensions()) extensions += suffix + QLatin1Char(';');
        // Added by hand for the first part of a split archive: a file named a.zip.001 has the
        // suffix 001.
        extensions += QStringLiteral("001;");
    } else {
        extensions = QStringLiteral("any;");
    }
    // Nemo 5.6 has no submenus for actions: the name carries the product.
    QString out = QStringLiteral("[Nemo Action]\nActive=true\n");
    out += names(environment, action, QStringLiteral("QOLMA: "));
    out += QStringLiteral("Comment=QOLMA\n");
    out += QStringLiteral("Exec=") + shellCommand(environment, action) + "\n";
    out += QStringLiteral("Icon-Name=") + FinderMenu::iconName(imageOf(action)) + "\n";
    out += QStringLiteral("Selection=notnone\nExtensions=") + extensions + "\n";
    return out.toUtf8();
}

QByteArray nautilusScript(const Environment& environment, HalvernAction action) {
    // The marker follows directly after the #! line, which has to be the first one. That keeps it
    // within the first 4096 bytes, which is as far as presentFiles looks.
    return (QStringLiteral("#!/bin/sh\n") + QLatin1String(kScriptMarker) + QStringLiteral("\nexec ") +
            ExecQuoting::shellArgument(environment.finder) + QStringLiteral(" send ") + rawValue(action) +
            QStringLiteral(" -- \"$@\"\n"))
        .toUtf8();
}

// A JSON string is a valid Python string literal.
QByteArray pythonString(const QString& value) {
    // A JSON document holds an array or an object at its top, so the string is wrapped in an array
    // and the brackets are cut off again. QOLMA becomes ["QOLMA"], 9 bytes, and the 7 bytes from
    // position 1 are the quoted word.
    const QByteArray literal = QJsonDocument::fromVariant(QVariantList{value}).toJson(QJsonDocument::Compact);
    return literal.mid(1, literal.size() - 2);
}

QByteArray nautilusExtension(const Environment& environment) {
    // The previewer's entry, in the language of the other entries' titles.
    const bool preview = !environment.preview.isEmpty();
    // Each mark and the Python literal that replaces it. The order does not matter, because a mark
    // is compared with its closing underscores: __HALVERN_PREVIEW__ does not match the start of
    // __HALVERN_PREVIEW_TITLE__. Without a previewer its two marks become None.
    const std::pair<QByteArray, QByteArray> values[] = {
        {"__HALVERN_FINDER__", pythonString(environment.finder)},
        {"__HALVERN_PREVIEW_TITLE__",
         preview ? pythonString(previewTitle(environment.activeLanguage, environment)) : QByteArray("None")},
        {"__HALVERN_PREVIEW__", preview ? pythonString(environment.preview) : QByteArray("None")},
        // The file box's entry: [service path, title], a JSON array that Python reads as a list.
        {"__HALVERN_BOX__", QJsonDocument::fromVariant(
                                QVariantList{environment.boxService, boxTitle(environment.activeLanguage)})
                                .toJson(QJsonDocument::Compact)},
    };
    // One pass over the template, so no value is read as a placeholder.
    const QByteArray source(nautilusExtensionTemplate);
    QByteArray text;
    qsizetype from = 0;
    // `from` is the end of what has been copied so far and `at` the next possible mark. The search
    // always goes on in the template and never in the text just inserted, so a path or title
    // containing a mark stays as it is.
    for (qsizetype at = source.indexOf("__HALVERN_"); at >= 0; at = source.indexOf("__HALVERN_", from)) {
        text += source.mid(from, at - from);
        const auto known = std::find_if(std::begin(values), std::end(values), [&](const auto& value) {
            return source.mid(at, value.first.size()) == value.first;
        });
        // Not one of our marks: one character is copied and the search resumes behind it. The rest
        // of the word is copied by a later step, and the loop cannot stop at the same place twice.
        if (known == std::end(values)) {
            text += source.at(at);
            from = at + 1;
            continue;
        }
        text += known->second;
        from = at + known->first.size();
    }
    text += source.mid(from);
    return text;
}

QString nautilusScriptsFolder(const Environment& environment) {
    // Nautilus shows a folder below its scripts folder as a submenu, so the folder's name is the
    // submenu's title. The user may put scripts there too, which is why presentFiles checks the
    // content of each file.
    return environment.dataHome + QStringLiteral("/nautilus/scripts/QOLMA");
}
QString nautilusExtensionFile(const Environment& environment) {
    return environment.dataHome + QStringLiteral("/nautilus-python/extensions/orvane_halvern.py");
}

// Our files that stand on disk now for a file manager (any form, any language).
QStringList presentFiles(FileManager manager, const Environment& environment) {
    // install deletes from this list what it no longer wants and uninstall deletes all of it, so a
    // path may be added here only when it is certainly ours.
    QStringList out;
    const auto add = [&out](const QString& path) {
        if (QFileInfo(path).isFile()) out << path;
    };
    switch (manager) {
        case FileManager::nautilus: {
            add(nautilusExtensionFile(environment));
            const QDir scripts(nautilusScriptsFolder(environment));
            // Scripts are named by their titles, and a title changes with the language. The whole
            // folder is therefore searched for the marker; looking for today's names would miss
            // scripts written in another language.
            for (const QFileInfo& info : scripts.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
                QFile file(info.absoluteFilePath());
                // Reads the start of the file only, so a large script of the user's is not loaded
                // whole. A file that cannot be opened is passed over as not ours.
                if (file.open(QIODevice::ReadOnly) && file.read(4096).contains(kScriptMarker))
                    out << info.absoluteFilePath();
            }
            break;
        }
        case FileManager::dolphin:
        case FileManager::nemo: {
            // Whether or not the previewer is installed now, its entry is ours.
            Environment withPreview = environment;
            // filesFor lists the preview and box entries only for programs with a path, and just
            // the entries' own paths are used from its result. The program path set here is never
            // written to disk.
            if (withPreview.preview.isEmpty()) withPreview.preview = QStringLiteral("/HalvernPreview");
            if (withPreview.boxService.isEmpty())
                withPreview.boxService = QStringLiteral("/TessivaBoxService");
            for (const File& file : filesFor(manager, withPreview)) add(file.path);
            break;
        }
        // Thunar has no file that is ours alone. Its callers handle uca.xml themselves before they
        // would come here, so that the user's file never lands in a list of files to delete.
        case FileManager::thunar:
            break;
    }
    return out;
}

// Tells a file that cannot be opened (none) from one that is empty (an empty array). Comparing the
// result with a wanted content is therefore false for a missing file, even when that content is
// empty.
std::optional<QByteArray> readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

// Stages the content beside the target and renames it over: never written in place.
QString writeFile(const QString& path, const QByteArray& content, bool executable) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) return QStringLiteral("cannot make ") + info.absolutePath();
    // Staged in the target's own folder because a rename works only within one file system. The
    // leading dot hides the file meanwhile, and the UUID keeps two runs from using the same name.
    const QString staged = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') +
                           QUuid::createUuid().toString(QUuid::WithoutBraces);
    QFile file(staged);
    // NewOnly refuses a name that already exists. The flush is part of the check because write()
    // may only fill a buffer, so a full disk can first show up there.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(content) != content.size() ||
        !file.flush()) {
        file.remove();
        return QStringLiteral("cannot write ") + path;
    }
    // Closed and given its mode before the rename, so a file manager watching the folder never
    // finds the entry incomplete or without its executable bit. chmod also sets the exact mode,
    // whatever the umask is.
    file.close();
    ::chmod(QFile::encodeName(staged).constData(), executable ? 0755 : 0644);
    // Replaces an existing file in one step: a reader sees the old content or the new. A symbolic
    // link at the path is itself replaced; its target stays untouched.
    if (::rename(QFile::encodeName(staged).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(staged);
        return QStringLiteral("cannot write ") + path;
    }
    return {};
}

bool isExecutableFile(const QString& path) {
    // X_OK also holds for a folder that may be entered, so the second test is needed to accept
    // files only.
    return ::access(QFile::encodeName(path).constData(), X_OK) == 0 && QFileInfo(path).isFile();
}

bool parses(const QByteArray& xml) {
    QXmlStreamReader reader(xml);
    bool root = false;
    // Reads to the end even after the root was found, because an error may come later. atEnd()
    // also becomes true on an error, so the loop ends for broken input and hasError() decides
    // below. Empty input has no root and fails.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && !root) {
            if (reader.name() != QLatin1String("actions")) return false;
            root = true;
        }
    }
    return root && !reader.hasError();
}

QString thunarAction(const Environment& environment, HalvernAction action) {
    const QString t = QStringLiteral("\t");
    QString out = QStringLiteral("<action>\n");
    out += t + QStringLiteral("<icon>") + FinderMenu::iconName(imageOf(action)) + QStringLiteral("</icon>\n");
    out += thunarNames(environment,
                       [&](const QString& language) { return staticTitle(action, language, environment); });
    out += t + QStringLiteral("<submenu>QOLMA</submenu>\n");
    // The prefix marks the action as ours and the action's raw value keeps the ids apart.
    out += t + QStringLiteral("<unique-id>") + QLatin1String(kThunarPrefix) + rawValue(action) +
           "</unique-id>\n";
    out += t + QStringLiteral("<command>") + xmlText(shellCommand(environment, action)) + "</command>\n";
    out += t + QStringLiteral("<description>QOLMA</description>\n");
    // An empty range sets no limit on how many files may be selected.
    out += t + QStringLiteral("<range></range>\n");
    if (archiveActions.contains(action)) {
        QStringList patterns;
        for (const QString& suffix : FinderMenu::archiveExtensions())
            patterns << QStringLiteral("*.") + suffix;
        // Numbered volumes are matched by their first part only, as in nemoAction.
        patterns << QStringLiteral("*.001");
        out += t + QStringLiteral("<patterns>") + patterns.join(QLatin1Char(';')) + "</patterns>\n";
        out += t + QStringLiteral("<other-files/>\n");
    } else {
        out += t + QStringLiteral("<patterns>*</patterns>\n");
        out += t + QStringLiteral("<directories/>\n") + t + QStringLiteral("<audio-files/>\n") + t +
               QStringLiteral("<image-files/>\n") + t + QStringLiteral("<other-files/>\n") + t +
               QStringLiteral("<text-files/>\n") + t + QStringLiteral("<video-files/>\n");
    }
    out += QStringLiteral("</action>\n");
    return out;
}

QString thunarBackup(const Environment& environment) {
    // install writes this copy once, before its first change to uca.xml, and does not overwrite it
    // later. It therefore keeps the state from before our actions came in; uninstall neither reads
    // nor deletes it.
    return thunarFile(environment) + QStringLiteral(".orvane-halvern-backup");
}

bool programOnPath(const QString& program, const QStringList& searchPath) {
    // The first hit is enough. A folder that happens to have the program's name does not count.
    for (const QString& folder : searchPath)
        if (isExecutableFile(folder + QLatin1Char('/') + program)) return true;
    return false;
}

}  // namespace

const QList<FileManager>& allFileManagers() {
    static const QList<FileManager> all = {FileManager::nautilus, FileManager::dolphin, FileManager::nemo,
                                           FileManager::thunar};
    return all;
}

QString name(FileManager manager) {
    switch (manager) {
        case FileManager::nautilus:
            return QStringLiteral("nautilus");
        case FileManager::dolphin:
            return QStringLiteral("dolphin");
        case FileManager::nemo:
            return QStringLiteral("nemo");
        case FileManager::thunar:
            return QStringLiteral("thunar");
    }
    return {};
}

std::optional<FileManager> fileManagerNamed(const QString& text) {
    // The exact reverse of name(): case matters, and an unknown text gives none.
    for (FileManager manager : allFileManagers())
        if (name(manager) == text) return manager;
    return std::nullopt;
}

Environment systemEnvironment() {
    Environment environment;
    const QString home = QDir::homePath();
    environment.dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // One test covers two cases: an unset variable reads as an empty string, and the XDG rules say
    // that a relative path is to be ignored. Both fall back to the folder below home.
    if (!environment.dataHome.startsWith(QLatin1Char('/')))
        environment.dataHome = home + QStringLiteral("/.local/share");
    environment.configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!environment.configHome.startsWith(QLatin1Char('/')))
        environment.configHome = home + QStringLiteral("/.config");
    // The running program's own absolute path, with symbolic links resolved. It is written into
    // the entries, so after the program moves, status no longer finds them current until install
    // has run again.
    environment.finder = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    // The previewer is installed beside the helper.
    const QString preview = QFileInfo(environment.finder).absolutePath() + QStringLiteral("/HalvernPreview");
    if (isExecutableFile(preview)) environment.preview = preview;
    // A hit in any of these folders is enough. It makes filesFor write one extension in place of
    // the scripts.
    for (const char* folder :
         {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib64", "/usr/lib"})
        if (QFileInfo::exists(QString::fromLatin1(folder) +
                              QStringLiteral("/nautilus/extensions-4/libnautilus-python.so")))
            environment.nautilusPython = true;
    // Left empty when the service is not installed, which is how filesFor and mergeThunar know to
    // leave its entry out.
    if (isExecutableFile(boxServiceProgram(environment.dataHome)))
        environment.boxService = boxServiceProgram(environment.dataHome);
    const QString translations = FinderText::translationsDirectory();
    // The folder is captured by value because the function is kept in the Environment and called
    // after this one has returned. It takes any language, not just the active one, since the
    // tagged names need every translation.
    environment.text = [translations](const QString& language, const QString& key) {
        return FinderText::forLanguage(language, translations).text(key, FinderMenu::tableDefault(key));
    };
    // Read once, here. After a change of language the entries on disk differ from the generated
    // ones, and a new install brings them up to date.
    environment.activeLanguage = FinderText::active(FinderSettings::read()).language();
    // An empty part of PATH would mean the current folder to a shell; it is skipped here.
    environment.searchPath = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return environment;
}

QString staticTitle(HalvernAction action, const QString& language, const Environment& environment) {
    const QString key = titleKey(action);
    // Without a text lookup every language gets the same default, because tableDefault knows only
    // the key.
    return environment.text ? environment.text(language, key) : FinderMenu::tableDefault(key);
}

QString boxTitle(const QString& language) {
    if (language == QLatin1String("zh-Hant")) return QStringLiteral("加入檔案盒");
    if (language == QLatin1String("en")) return QStringLiteral("Add to File Box");
    // Simplified Chinese serves zh-Hans and any language not named above. None of the three titles
    // contains a slash, so filesFor can use them as file names unchanged.
    return QStringLiteral("加入文件盒");
}

QString boxServiceProgram(const QString& dataHome) {
    // The path contains spaces, so each command that names it has to be quoted.
    return dataHome +
           QStringLiteral(
               "/OrvaneHalvern/Services/Tessiva File Box.service/Contents/MacOS/TessivaBoxService");
}

QString previewTitle(const QString& language, const Environment& environment) {
    const QString key = QStringLiteral("finder.preview");
    return environment.text ? environment.text(language, key) : FinderMenu::tableDefault(key);
}

QList<File> filesFor(FileManager manager, const Environment& environment) {
    // The single description of what belongs on disk: install writes it, status compares with it
    // and presentFiles takes its paths. Nothing is written here. An entry added here for Dolphin
    // or Nemo is thereby found and removed as well.
    QList<File> files;
    switch (manager) {
        case FileManager::nautilus:
            // Either the extension or the scripts, never both, or each action would appear twice.
            // When the form changes, install removes the files of the other one.
            if (environment.nautilusPython) {
                files << File{nautilusExtensionFile(environment), nautilusExtension(environment), false};
            } else {
                for (HalvernAction action : menuActions) {
                    QString title = staticTitle(action, environment.activeLanguage, environment);
                    // A file name cannot contain "/", which would be read as a folder. U+2215, the
                    // division slash, looks much the same in the menu.
                    title.replace(QLatin1Char('/'), QChar(0x2215));
                    files << File{nautilusScriptsFolder(environment) + QLatin1Char('/') + title,
                                  nautilusScript(environment, action), true};
                }
                if (!environment.preview.isEmpty()) {
                    QString title = previewTitle(environment.activeLanguage, environment);
                    title.replace(QLatin1Char('/'), QChar(0x2215));
                    files << File{nautilusScriptsFolder(environment) + QLatin1Char('/') + title,
                                  nautilusPreviewScript(environment), true};
                }
                if (!environment.boxService.isEmpty())
                    files << File{nautilusScriptsFolder(environment) + QLatin1Char('/') +
                                      boxTitle(environment.activeLanguage),
                                  nautilusBoxScript(environment), true};
            }
            break;
        case FileManager::dolphin: {
            // KIO runs service menus there only when they are executable.
            const QString folder = environment.dataHome + QStringLiteral("/kio/servicemenus/");
            // Two files because a service menu has one MimeType line for all its actions:
            // extraction is tied to the archive types, compression to everything.
            files << File{folder + QStringLiteral("orvane-halvern-archives.desktop"),
                          dolphinMenu(environment, archiveActions, archiveMimeTypes()), true};
            files << File{folder + QStringLiteral("orvane-halvern-compress.desktop"),
                          dolphinMenu(environment, compressionActions, QStringLiteral("all/all;")), true};
            if (!environment.preview.isEmpty())
                files << File{folder + QStringLiteral("orvane-halvern-preview.desktop"),
                              dolphinPreview(environment), true};
            if (!environment.boxService.isEmpty())
                files << File{folder + QStringLiteral("orvane-halvern-box.desktop"), dolphinBox(environment),
                              true};
            break;
        }
        case FileManager::nemo:
            // Nemo reads one action per file and needs no executable bit. The file names come from
            // the raw values, not the titles, so a change of language rewrites the same files.
            for (HalvernAction action : menuActions)
                files << File{environment.dataHome + QStringLiteral("/nemo/actions/orvane-halvern-") +
                                  rawValue(action) + QStringLiteral(".nemo_action"),
                              nemoAction(environment, action), false};
            if (!environment.preview.isEmpty())
                files << File{
                    environment.dataHome + QStringLiteral("/nemo/actions/orvane-halvern-preview.nemo_action"),
                    nemoPreview(environment), false};
            if (!environment.boxService.isEmpty())
                files << File{
                    environment.dataHome + QStringLiteral("/nemo/actions/orvane-halvern-box.nemo_action"),
                    nemoBox(environment), false};
            break;
        // Nothing to list: Thunar's actions live in a file shared with the user and go through
        // mergeThunar.
        case FileManager::thunar:
            break;
    }
    return files;
}

QString thunarFile(const Environment& environment) {
    return environment.configHome + QStringLiteral("/Thunar/uca.xml");
}

std::optional<QByteArray> mergeThunar(const QByteArray& original, bool withOurs,
                                      const Environment& environment) {
    // A missing or empty file starts as an empty list of actions, so the steps below need no
    // special case for it.
    QString text = original.isEmpty()
                       ? QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n")
                       : QString::fromUtf8(original);
    // Refuses a damaged file before anything is cut. The edit below works on plain text, to keep
    // the user's formatting, and its pattern can be relied on only where the tags are properly
    // closed.
    if (!parses(text.toUtf8())) return std::nullopt;
    // Our actions, each with the line break and indentation before it.
    static const QRegularExpression action(QStringLiteral("\\n?[ \\t]*<action>.*?</action>"),
                                           QRegularExpression::DotMatchesEverythingOption);
    QString kept;
    qsizetype from = 0;
    for (auto it = action.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // An action of the user's. `from` stays where it is, so this text is copied unchanged with
        // the next piece or with the rest after the loop.
        if (!match.captured().contains(QStringLiteral("<unique-id>") + QLatin1String(kThunarPrefix)))
            continue;
        kept += text.mid(from, match.capturedStart() - from);
        from = match.capturedEnd();
    }
    kept += text.mid(from);
    if (withOurs) {
        QString ours;
        for (HalvernAction a : menuActions) ours += thunarAction(environment, a);
        if (!environment.preview.isEmpty()) ours += thunarPreview(environment);
        if (!environment.boxService.isEmpty()) ours += thunarBox(environment);
        const qsizetype end = kept.lastIndexOf(QStringLiteral("</actions>"));
        // A file whose root is written as <actions/> parses but has no closing tag to insert
        // before; it is refused like a damaged one.
        if (end < 0) return std::nullopt;
        // After the last line break before the closing tag, so foreign text stays as it was.
        QString head = kept.left(end);
        if (!head.endsWith(QLatin1Char('\n'))) head += QLatin1Char('\n');
        // Each action's text ends in a line break. The last one is taken off here and a single one
        // is put back before the closing tag.
        ours.chop(1);
        // Merging again gives the same text: the pattern removes each of our actions with the
        // break before it, which leaves "<actions>\n</actions>" from an otherwise empty list, and
        // the same actions go back in. status depends on this to tell whether the file is current.
        kept = head + ours + QLatin1Char('\n') + kept.mid(end);
    }
    return kept.toUtf8();
}

QString install(FileManager manager, const Environment& environment) {
    if (manager == FileManager::thunar) {
        const QString path = thunarFile(environment);
        const std::optional<QByteArray> original = readAll(path);
        const std::optional<QByteArray> merged =
            mergeThunar(original.value_or(QByteArray()), true, environment);
        if (!merged) return path + QStringLiteral(" does not parse; left as it is");
        // Nothing would change, so neither the file nor its time stamp is touched.
        if (original && *merged == *original) return {};
        // Only the first change makes a backup; a later one would save a file that already holds
        // our actions. If the backup fails, uca.xml is left alone.
        if (original && !QFileInfo::exists(thunarBackup(environment))) {
            const QString failed = writeFile(thunarBackup(environment), *original, false);
            if (!failed.isEmpty()) return failed;
        }
        return writeFile(path, *merged, false);
    }
    // The other Nautilus form and anything we wrote before that is not written now goes.
    const QList<File> files = filesFor(manager, environment);
    QStringList wanted;
    for (const File& file : files) wanted << file.path;
    // Removes entries of ours that are not wanted now, such as scripts titled in the former
    // language or the entry of a program that is gone. Wanted files stay in place until writeFile
    // replaces them.
    for (const QString& path : presentFiles(manager, environment))
        if (!wanted.contains(path)) QFile::remove(path);
    for (const File& file : files) {
        // Skips files that already have the right content and mode. After a failure partway, a
        // second run therefore continues with what is left.
        if (readAll(file.path) == file.content && isExecutableFile(file.path) == file.executable) continue;
        const QString failed = writeFile(file.path, file.content, file.executable);
        if (!failed.isEmpty()) return failed;
    }
    return {};
}

QString uninstall(FileManager manager, const Environment& environment) {
    if (manager == FileManager::thunar) {
        const QString path = thunarFile(environment);
        const std::optional<QByteArray> original = readAll(path);
        // No file means no actions of ours, which counts as success.
        if (!original) return {};
        // Cuts our actions out of the file as it is now and does not restore the backup, so
        // changes the user made since the installation survive.
        const std::optional<QByteArray> merged = mergeThunar(*original, false, environment);
        if (!merged) return path + QStringLiteral(" does not parse; left as it is");
        if (*merged == *original) return {};
        return writeFile(path, *merged, false);
    }
    // Stops at the first file that cannot be removed and names it; the files after it stay, and
    // another run tries them again.
    for (const QString& path : presentFiles(manager, environment))
        if (!QFile::remove(path)) return QStringLiteral("cannot remove ") + path;
    // rmdir removes an empty folder only. If the user keeps scripts of their own there, it fails
    // and the folder stays, so its result is not checked.
    if (manager == FileManager::nautilus) QDir().rmdir(nautilusScriptsFolder(environment));
    return {};
}

Status status(FileManager manager, const Environment& environment) {
    Status result;
    // Indexed by the enum's value, so the names have to follow the order in which FileManager
    // declares its members.
    static const QStringList programs = {"nautilus", "dolphin", "nemo", "thunar"};
    // Independent of the other results: entries can be left over from a file manager that is no
    // longer installed.
    result.found = programOnPath(programs[int(manager)], environment.searchPath);
    if (manager == FileManager::thunar) {
        const std::optional<QByteArray> original = readAll(thunarFile(environment));
        if (!original) return result;
        // Looks at the raw bytes, so our actions are reported even in a file that no longer
        // parses. Such a file is then installed but not current, because mergeThunar refuses it.
        result.installed = original->contains(QByteArray("<unique-id>") + kThunarPrefix);
        if (result.installed) result.files << thunarFile(environment);
        const std::optional<QByteArray> merged = mergeThunar(*original, true, environment);
        // Current means that an install would change nothing, tested by doing the merge without
        // writing it.
        result.current = result.installed && merged && *merged == *original;
        return result;
    }
    const QList<File> files = filesFor(manager, environment);
    const QStringList present = presentFiles(manager, environment);
    result.installed = !present.isEmpty();
    result.files = present;
    // The count catches leftovers that the loop below cannot see. With neither previewer nor box
    // service Nemo should have 6 files; an old preview entry makes it 7, and install is needed to
    // clear it.
    result.current = result.installed && present.size() == files.size();
    // A missing file reads as none and so differs from its content. The mode is compared as well,
    // since Dolphin ignores a service menu that is not executable.
    for (const File& file : files)
        if (readAll(file.path) != file.content || isExecutableFile(file.path) != file.executable)
            result.current = false;
    return result;
}

}  // namespace halvern::ActionFiles
