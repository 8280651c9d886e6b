#pragma once
#include <QIcon>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// The one place where the application hands a file to another desktop
// application. An application is named by the path of its desktop entry
// (or, for a program the user picked by hand, the executable's path), so it
// can be stored and made again later.
namespace halvern {

// How a launch ended: an error text, or the launched process id (0 when the
// application was started without one, as through D-Bus activation).
struct LaunchResult {
    std::optional<QString> error;
    qint64 pid = 0;
};

class DesktopLauncher {
public:
    virtual ~DesktopLauncher() = default;
    // The default application of the file's type; none when there is none.
    virtual std::optional<QString> defaultApplication(const QString& file) = 0;
    // The applications that can open the file: the recommended ones first,
    // then the others, without repeats.
    virtual QStringList applications(const QString& file) = 0;
    virtual QString displayName(const QString& application) = 0;
    virtual QIcon icon(const QString& application) = 0;
    // Opens the file with the application; `done` gets the outcome on the GUI
    // thread, after this call has returned.
    virtual void open(const QString& file, const QString& application,
                      std::function<void(LaunchResult)> done) = 0;
};

// The desktop's launcher (GIO, the freedesktop associations).
std::shared_ptr<DesktopLauncher> gioLauncher();

// The launcher in use (the GIO one until another is installed); GUI thread only.
std::shared_ptr<DesktopLauncher> desktopLauncher();
std::shared_ptr<DesktopLauncher> installDesktopLauncher(std::shared_ptr<DesktopLauncher> launcher);

// True when the path can stand for an application: a desktop entry or an
// executable regular file.
bool isApplicationPath(const QString& path);

}  // namespace halvern
