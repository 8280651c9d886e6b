#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace halvern {

// What the user confirmed in a creation dialog.
struct CompressionPlan {
    QStringList sources;
    QString destination;  // the archive file, or the folder for one archive per item
    QString format;
    int level = 5;
    std::optional<QString> password;
    std::optional<int> volumeMB;
    std::optional<int> volumeCount;
    bool excludeMacMetadata = true;
    bool separate = false;
};

// The creation dialog as the shell uses it. The dialog itself belongs to
// archive creation; the factory wraps it.
class CompressionDialogLink {
public:
    using OnCreatePlan = std::function<void(const CompressionPlan& plan)>;
    virtual ~CompressionDialogLink() = default;
    // Told just before the plan is handed over whether the password is to be saved.
    std::function<void(bool save)> onPasswordSavingPreference;
    // Told once the dialog has closed (cancelled or confirmed), while its own call is still on the
    // stack: whoever keeps the dialog lets it go from the event loop, not from here.
    std::function<void()> onDismissed;
    virtual void configure(const QString& name, const QString& destination) = 0;
    virtual void present(QWidget* attachedTo) = 0;
    virtual bool isPresented() const = 0;
};

using CompressionDialogFactory = std::function<std::shared_ptr<CompressionDialogLink>(
    const QStringList& sources, CompressionDialogLink::OnCreatePlan onCreatePlan)>;

// The factory in use (the creation dialog unless a test installed its own).
CompressionDialogFactory& compressionDialogFactory();

}  // namespace halvern
