#pragma once
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>

// How materialised members leave the model: handed to their default
// application, revealed in the file manager, or kept by the preview file
// cache. Each is reached through a hook here, so tests record the calls and
// the subsystems that own the real pieces plug in when they start.
namespace halvern {

// Opens a file with the default application of its type.
class Opener {
public:
    virtual ~Opener() = default;
    // False when the file could not be handed on.
    virtual bool open(const QString& file) = 0;
};

// The desktop's opener: the MIME default through QDesktopServices.
std::shared_ptr<Opener> desktopOpener();

// True when opening the file with its default application could run code
// from it: a desktop entry, a script, an executable (native, Windows or
// Java) or an AppImage, by its name or by its content.
bool runsCode(const QString& file);

// Hands a materialised member to the opener after asking about a file that
// runsCode; a failure is reported as "无法打开文件".
void openWithDefaultApplication(const QString& file);
// True when `file` may go to its type's default application: it runs no code
// there, or the user answered "仍然打开" to the warning.
bool mayOpenWithDefault(const QString& file);

// Clears the execute bits of a file, or of every regular file below a
// folder (links are never followed, other file systems never entered).
// Folders keep theirs.
void clearExecuteBits(const QString& path) noexcept;

struct MemberServices {
    // Default: desktopOpener().
    std::shared_ptr<Opener> opener;
    // Shows the files selected in the file manager. Default: the desktop's
    // file manager (revealInFileManager).
    std::function<void(const QStringList& files)> reveal;
    // The preview file cache: a file extracted into `directory` for `owner` is
    // shown, claimed (kept past the preview) and hidden.
    // Defaults: nothing (no preview cache).
    std::function<void(const QString& file, const QString& directory, const QUuid& owner)> previewShow;
    std::function<void(const QString& file)> previewClaim;
    std::function<void(const QUuid& owner)> previewHide;
};

// The process-wide hooks. GUI thread only.
MemberServices& memberServices();

}  // namespace halvern
