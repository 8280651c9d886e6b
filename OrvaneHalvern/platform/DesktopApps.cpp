// GIO is the launcher because only GIO reports the launched process id; which
// application opens a type comes from DefaultApplications, as everywhere else. No shell and no command line
// of ours is ever built: GIO expands the entry's own Exec= line with the file as one argument.
#include "platform/DesktopApps.h"

// GLib's headers name a struct member "signals", which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#pragma pop_macro("signals")
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <mutex>
#include <optional>

#include "platform/DefaultApplications.h"
#include "platform/MainThread.h"

namespace halvern {

namespace {

template <typename T>
struct GObjectRef {
    T* object = nullptr;
    explicit GObjectRef(T* value = nullptr) : object(value) {}
    ~GObjectRef() {
        if (object) g_object_unref(object);
    }
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    explicit operator bool() const { return object != nullptr; }
};

QString fromUtf8(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// The type of a file by its name, as the associations page reads types.
QString typeOf(const QString& file) {
    return QMimeDatabase().mimeTypeForFile(QFileInfo(file).fileName(), QMimeDatabase::MatchExtension).name();
}

// The association lists of the environment's folders, read again when the folders change
// (tests give each run folders of its own).
DefaultApplications associations() {
    static std::mutex mutex;
    static std::optional<DefaultApplications> shared;
    std::lock_guard lock(mutex);
    const XdgDirectories now = XdgDirectories::fromEnvironment();
    if (!shared || !(shared->directories() == now)) shared.emplace(now);
    return *shared;  // a copy shares the index and the file readings
}

// The application again from its stored name.
GAppInfo* makeApplication(const QString& application, QString* error) {
    if (application.endsWith(QLatin1String(".desktop"))) {
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(encoded(application).constData());
        if (!info && error) *error = QStringLiteral("%1: not a usable desktop entry").arg(application);
        return info ? G_APP_INFO(info) : nullptr;
    }
    if (!isApplicationPath(application)) {
        if (error) *error = QStringLiteral("%1: not an application").arg(application);
        return nullptr;
    }
    // The program path quoted for GLib's own splitting; GLib appends the file.
    gchar* quoted = g_shell_quote(encoded(application).constData());
    GError* failure = nullptr;
    GAppInfo* info = g_app_info_create_from_commandline(quoted, nullptr, G_APP_INFO_CREATE_NONE, &failure);
    g_free(quoted);
    if (!info && error) *error = fromUtf8(failure ? failure->message : "");
    if (failure) g_error_free(failure);
    return info;
}

struct LaunchCapture {
    qint64 pid = 0;
};

void onLaunched(GAppLaunchContext*, GAppInfo*, GVariant* platformData, gpointer data) {
    auto* capture = static_cast<LaunchCapture*>(data);
    if (!platformData) return;
    gint32 pid = 0;
    if (g_variant_lookup(platformData, "pid", "i", &pid)) capture->pid = pid;
}

class GioLauncher final : public DesktopLauncher {
public:
    // Which application opens a type is the association layer's answer, the one the rest of
    // the program gives too; GIO only launches.
    std::optional<QString> defaultApplication(const QString& file) override {
        const auto entry = associations().current(typeOf(file));
        if (!entry) return std::nullopt;
        return entry->path;
    }

    QStringList applications(const QString& file) override {
        QStringList out;
        for (const DesktopEntry& entry : associations().candidates(typeOf(file)))
            if (!out.contains(entry.path)) out << entry.path;
        return out;
    }

    QString displayName(const QString& application) override {
        GObjectRef<GAppInfo> info(makeApplication(application, nullptr));
        if (!info) return QFileInfo(application).completeBaseName();
        return fromUtf8(g_app_info_get_display_name(info.object));
    }

    QIcon icon(const QString& application) override {
        GObjectRef<GAppInfo> info(makeApplication(application, nullptr));
        if (!info) return {};
        GIcon* icon = g_app_info_get_icon(info.object);  // owned by the application
        if (!icon) return {};
        if (G_IS_THEMED_ICON(icon)) {
            const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
            for (; names && *names; ++names) {
                const QIcon themed = QIcon::fromTheme(fromUtf8(*names));
                if (!themed.isNull()) return themed;
            }
            return {};
        }
        if (G_IS_FILE_ICON(icon)) {
            gchar* path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)));
            const QString file = fromUtf8(path);
            g_free(path);
            if (!file.isEmpty()) return QIcon(file);
        }
        return {};
    }

    void open(const QString& file, const QString& application,
              std::function<void(LaunchResult)> done) override {
        LaunchResult result;
        QString error;
        GObjectRef<GAppInfo> info(makeApplication(application, &error));
        if (!info) {
            result.error = error;
        } else {
            GObjectRef<GAppLaunchContext> context(g_app_launch_context_new());
            LaunchCapture capture;
            const gulong handler =
                g_signal_connect(context.object, "launched", G_CALLBACK(onLaunched), &capture);
            GObjectRef<GFile> target(g_file_new_for_path(encoded(file).constData()));
            GList files{target.object, nullptr, nullptr};
            GError* failure = nullptr;
            if (!g_app_info_launch(info.object, &files, context.object, &failure))
                result.error = fromUtf8(failure ? failure->message : "");
            else
                result.pid = capture.pid;
            if (failure) g_error_free(failure);
            g_signal_handler_disconnect(context.object, handler);
        }
        if (done) onMainThread([done, result] { done(result); });
    }
};

std::mutex& launcherLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<DesktopLauncher>& launcherSlot() {
    static std::shared_ptr<DesktopLauncher> slot;
    return slot;
}

}  // namespace

bool isApplicationPath(const QString& path) {
    if (path.endsWith(QLatin1String(".desktop"))) return true;
    struct stat st {};
    if (::stat(encoded(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::access(encoded(path).constData(), X_OK) == 0;
}

std::shared_ptr<DesktopLauncher> gioLauncher() {
    static const std::shared_ptr<DesktopLauncher> launcher = std::make_shared<GioLauncher>();
    return launcher;
}

std::shared_ptr<DesktopLauncher> desktopLauncher() {
    std::lock_guard guard(launcherLock());
    if (!launcherSlot()) launcherSlot() = gioLauncher();
    return launcherSlot();
}

std::shared_ptr<DesktopLauncher> installDesktopLauncher(std::shared_ptr<DesktopLauncher> launcher) {
    std::lock_guard guard(launcherLock());
    std::shared_ptr<DesktopLauncher> previous = launcherSlot() ? launcherSlot() : gioLauncher();
    launcherSlot() = std::move(launcher);
    return previous;
}

}  // namespace halvern
