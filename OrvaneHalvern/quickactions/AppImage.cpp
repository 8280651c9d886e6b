/*
 * Recognises AppImage files by name and by header, installs them together with a desktop entry,
 * and starts extracted copies. An installation prepares both files in hidden stages, one in the
 * destination and one in the applications folder, so that going live takes two exclusive renames.
 * The program moves in before its entry, and a failed entry move takes the program out again.
 * Install reports trouble by throwing, while the header check and the start answer false.
 */
#include "quickactions/AppImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>
#include <cerrno>
#include <system_error>

#include "handoff/ExecQuoting.h"
#include "protocol/ArchiveOrigin.h"
#include "protocol/ArchiveStageIntent.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/Cancellation.h"
#include "protocol/ExclusiveRename.h"
#include "protocol/FileCopy.h"
#include "protocol/FileDescriptor.h"
#include "protocol/WriteFully.h"

namespace halvern::AppImage {

namespace fs = std::filesystem;

namespace {

// Lower case, because both comparisons below lowercase the name first.
const QLatin1String suffix(".appimage");

// Cuts the suffix from the original text, so the letter case of the rest survives: "Foo.APPIMAGE"
// gives "Foo". A name without the suffix comes back whole.
QString stem(const QString& name) {
    return name.toLower().endsWith(suffix) ? name.left(name.size() - suffix.size()) : name;
}

fs::path toPath(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }
QString fromPath(const fs::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.native())); }

[[noreturn]] void fail(int error) { throw std::system_error(error, std::generic_category()); }

// A string value of a desktop entry: its escapes for backslash and the control characters
// that would end or bend the line.
QString entryString(const QString& text) {
    // The result equals the input exactly when nothing needed escaping; desktopEntry relies on
    // that to decide about TryExec.
    QString out;
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '\\':
                out += QLatin1String("\\\\");
                break;
            case '\n':
                out += QLatin1String("\\n");
                break;
            case '\t':
                out += QLatin1String("\\t");
                break;
            case '\r':
                out += QLatin1String("\\r");
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The leading dot hides the stage in file listings, and the random part keeps parallel
// installations apart.
std::string newStageName() {
    return ".orv-install-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

// lstat does not follow links, so a dangling link still counts as taken. So does a name that
// cannot be examined, since any error but ENOENT answers true.
bool taken(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// Discards the stage on success and on a throw alike. The path stays empty until makeStage has
// returned, so there is nothing to discard when that call throws. A copy of this object would
// discard the same stage twice.
struct Stage {
    fs::path path;
    ~Stage() {
        if (!path.empty()) tessiva::ArchiveStageReceipt::discard(path);
    }
};

// Creates the file and refuses an existing name through O_EXCL, so nothing is overwritten.
void writeNewFile(const fs::path& path, const QByteArray& bytes, mode_t mode) {
    tessiva::FileDescriptor fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd) fail(errno);
    if (const int error = tessiva::writeFully(fd.fd(), bytes.constData(), size_t(bytes.size()))) fail(error);
    // The mode given to open is reduced by the umask; with 077 a requested 0644 would end as 0600.
    // Setting it again makes it exact.
    if (::fchmod(fd.fd(), mode) != 0) fail(errno);
}

}  // namespace

// The strict size comparison refuses a bare ".AppImage", so an accepted name has a non-empty stem.
bool hasAppImageName(const QString& name, bool folder) {
    return !folder && name.size() > suffix.size() && name.toLower().endsWith(suffix);
}

bool isAppImage(const fs::path& file) {
    // O_NONBLOCK keeps a FIFO of this name from blocking the open until a writer appears. The type
    // is then checked on the open descriptor, so it belongs to the very file that is read.
    tessiva::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) return false;
    struct stat info {};
    if (::fstat(fd.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    unsigned char head[11] = {};
    size_t got = 0;
    // A read may return fewer bytes than asked, so it repeats until all eleven are there. A file
    // that ends earlier is no AppImage.
    while (got < sizeof head) {
        const ssize_t n = ::read(fd.fd(), head + got, sizeof head - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += size_t(n);
    }
    return head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F' && head[8] == 'A' &&
           head[9] == 'I' && (head[10] == 1 || head[10] == 2);
}

QString desktopEntryName(const QString& appImageName) {
    // Byte by byte, so that names in other scripts stay apart from each other.
    QString id;
    for (const char byte : stem(appImageName).toUtf8()) {
        // Plain char may be signed; without the cast a byte above 0x7f would be negative and give
        // wrong hex digits. "é" is the bytes c3 a9 and becomes "_c3_a9", and "My App.AppImage"
        // becomes "appimage-My_20App.desktop".
        const auto b = static_cast<unsigned char>(byte);
        const bool kept = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                          b == '.' || b == '_' || b == '-';
        id += kept ? QString(QLatin1Char(char(b))) : QStringLiteral("_%1").arg(b, 2, 16, QLatin1Char('0'));
    }
    return QStringLiteral("appimage-") + id + QStringLiteral(".desktop");
}

QByteArray desktopEntry(const QString& installed) {
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\n");
    text += QStringLiteral("Name=") + entryString(stem(QFileInfo(installed).fileName())) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + ExecQuoting::desktopExecArgument(installed) + QLatin1Char('\n');
    // TryExec is a plain string: a path that would need an escape there is better left out
    // than written in a form a reader may take differently.
    if (entryString(installed) == installed)
        text += QStringLiteral("TryExec=") + installed + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    return text.toUtf8();
}

fs::path install(const fs::path& file, const fs::path& destination, const fs::path& applications,
                 const std::optional<fs::path>& archive) {
    const QString name = fromPath(file.filename());
    const fs::path target = destination / file.filename();
    const fs::path entry = applications / toPath(desktopEntryName(name));
    for (const fs::path& folder : {destination, applications}) {
        std::error_code made;
        fs::create_directories(folder, made);
        if (made) throw std::system_error(made);
    }
    // Both names free before anything moves: a taken entry name leaves no file installed.
    if (taken(target) || taken(entry)) fail(EEXIST);

    Stage stage;
    // Staged inside the destination because a rename cannot cross file systems.
    stage.path = tessiva::ArchiveStageIntent::makeStage(destination, newStageName());
    const fs::path staged = stage.path / file.filename();
    tessiva::copyFileExclusively(file, staged);
    // Set before the move, so the file is already runnable when it appears under its final name.
    if (::chmod(staged.c_str(), 0755) != 0) fail(errno);
    if (archive) {
        std::optional<tessiva::ArchiveOrigin> origin;
        try {
            origin.emplace(*archive);
        } catch (const tessiva::ArchiveOriginError&) {
            // An origin that cannot be read is not carried; the installation goes on.
        }
        if (origin) origin->apply(staged);
    }
    Stage entryStage;
    entryStage.path = tessiva::ArchiveStageIntent::makeStage(applications, newStageName());
    const fs::path stagedEntry = entryStage.path / entry.filename();
    // The entry names the final target, not the staged file, whose path is gone after the move.
    writeNewFile(stagedEntry, desktopEntry(fromPath(target)), 0644);

    // Device and inode stay the same across the rename, so they identify our file later.
    struct stat moved {};
    if (::lstat(staged.c_str(), &moved) != 0) fail(errno);

    // The last point at which cancelling leaves nothing installed; the two moves below run without
    // a further check.
    tessiva::Task::checkCancellation();
    if (const int error = tessiva::renameExclusive(staged, target)) fail(error);
    if (const int error = tessiva::renameExclusive(stagedEntry, entry)) {
        // No entry, no installation: the file goes again while it is still the one moved in.
        struct stat placed {};
        // A different file that has meanwhile taken this name has another device or inode and is
        // left alone.
        if (::lstat(target.c_str(), &placed) == 0 && placed.st_dev == moved.st_dev &&
            placed.st_ino == moved.st_ino)
            ::unlink(target.c_str());
        fail(error);
    }
    return target;
}

// When the mode cannot be set, the program is not started at all.
bool run(const QString& file) {
    const QByteArray native = QFile::encodeName(file);
    if (::chmod(native.constData(), 0755) != 0) return false;
    return QProcess::startDetached(file, {}, QFileInfo(file).path());
}

}  // namespace halvern::AppImage
