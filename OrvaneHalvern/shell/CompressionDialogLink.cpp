/*
 * Puts the creation dialog behind the shell's link interface. Paths go in as local file URLs, and
 * the confirmed request comes back as a plan of plain paths. The dialog's other callbacks are
 * passed on to the link's own hooks, and the factory at the end makes one link per call.
 */
#include "shell/CompressionDialogLink.h"

#include <QUrl>

#include "creation/widgets/CompressionDialog.h"

namespace halvern {

namespace {

// The creation dialog behind the shell's link: the request it hands over becomes the plan.
class CreationDialogLink final : public CompressionDialogLink {
public:
    CreationDialogLink(const QStringList& sources, OnCreatePlan onCreatePlan) {
        QList<QUrl> items;
        for (const QString& source : sources) items << QUrl::fromLocalFile(source);
        dialog_ = std::make_unique<CompressionDialog>(
            items, [create = std::move(onCreatePlan)](const CompressionDialogRequest& r) {
                CompressionPlan plan;
                for (const QUrl& url : r.sources) plan.sources << url.toLocalFile();
                plan.destination = r.destination.toLocalFile();
                plan.format = r.format;
                plan.level = r.level;
                plan.password = r.password;
                plan.volumeMB = r.volumeMB;
                plan.volumeCount = r.volumeCount;
                plan.excludeMacMetadata = r.excludeMacMetadata;
                plan.separate = r.separate;
                if (create) create(plan);
            });
        // The hook is looked up when the dialog reports, so it may be set after construction.
        // Capturing `this` relies on the link owning the dialog.
        dialog_->onPasswordSavingPreference = [this](bool save) {
            if (onPasswordSavingPreference) onPasswordSavingPreference(save);
        };
        dialog_->onClosed = [this] {
            if (onDismissed) onDismissed();
        };
    }
    void configure(const QString& name, const QString& destination) override {
        dialog_->configure(name, QUrl::fromLocalFile(destination));
    }
    void present(QWidget* attachedTo) override { dialog_->present(attachedTo); }
    bool isPresented() const override { return dialog_->isPresented(); }

private:
    std::unique_ptr<CompressionDialog> dialog_;
};

}  // namespace

// Returns the one stored function by reference: assigning to it changes what later calls make,
// while links already made stay as they are.
CompressionDialogFactory& compressionDialogFactory() {
    static CompressionDialogFactory factory = [](const QStringList& sources,
                                                 CompressionDialogLink::OnCreatePlan onCreatePlan) {
        return std::make_shared<CreationDialogLink>(sources, std::move(onCreatePlan));
    };
    return factory;
}

}  // namespace halvern
