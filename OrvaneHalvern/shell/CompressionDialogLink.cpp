#include "shell/CompressionDialogLink.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

#include "creation/CompressionPurpose.h"
#include "foundation/HalvernText.h"
#include "handoff/HalvernSelection.h"

namespace halvern {

namespace {

// Until archive creation brings its dialog: the archive's name and folder,
// with the active purpose's format and level.
class StandInDialog final : public CompressionDialogLink {
public:
    StandInDialog(QStringList sources, OnCreatePlan onCreatePlan)
        : sources_(std::move(sources)), onCreatePlan_(std::move(onCreatePlan)) {
        QList<QUrl> items;
        for (const QString& source : sources_) items << QUrl::fromLocalFile(source);
        name_ = HalvernSelection::archiveStem(items, halvernText(QStringLiteral("归档")));
        if (!sources_.isEmpty()) folder_ = QFileInfo(sources_.front()).path();
    }
    ~StandInDialog() override {
        if (dialog_) dialog_->deleteLater();
    }

    void configure(const QString& name, const QString& destination) override {
        if (!name.trimmed().isEmpty()) name_ = QFileInfo(name).completeBaseName();
        folder_ = destination;
    }

    void present(QWidget* attachedTo) override {
        auto* dialog = new QDialog(attachedTo);
        dialog_ = dialog;
        dialog->setWindowTitle(halvernText(QStringLiteral("创建压缩包")));
        auto* form = new QFormLayout(dialog);
        auto* name = new QLineEdit(name_, dialog);
        form->addRow(halvernText(QStringLiteral("名称")), name);
        form->addRow(halvernText(QStringLiteral("位置")), new QLabel(folder_, dialog));
        auto* buttons = new QDialogButtonBox(dialog);
        buttons->addButton(halvernText(QStringLiteral("取消")), QDialogButtonBox::RejectRole);
        buttons->addButton(halvernText(QStringLiteral("创建")), QDialogButtonBox::AcceptRole)
            ->setDefault(true);
        form->addRow(buttons);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        const QStringList sources = sources_;
        const QString folder = folder_;
        const OnCreatePlan create = onCreatePlan_;
        QObject::connect(dialog, &QDialog::accepted, dialog, [sources, folder, create, name] {
            const CompressionPurpose purpose = CompressionPurpose::active();
            CompressionPlan plan;
            plan.sources = sources;
            plan.format = purpose.format();
            plan.level = purpose.level();
            plan.excludeMacMetadata = purpose.excludeMetadata();
            const QString stem = name->text().trimmed().isEmpty() ? halvernText(QStringLiteral("归档"))
                                                                  : name->text().trimmed();
            plan.destination = QDir(folder).filePath(stem + QLatin1Char('.') + plan.format.toLower());
            if (create) create(plan);
        });
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    }

    bool isPresented() const override { return dialog_ && dialog_->isVisible(); }

private:
    QStringList sources_;
    OnCreatePlan onCreatePlan_;
    QString name_;
    QString folder_;
    QPointer<QDialog> dialog_;
};

}  // namespace

CompressionDialogFactory& compressionDialogFactory() {
    static CompressionDialogFactory factory = [](const QStringList& sources,
                                                 CompressionDialogLink::OnCreatePlan onCreatePlan) {
        return std::make_shared<StandInDialog>(sources, std::move(onCreatePlan));
    };
    return factory;
}

}  // namespace halvern
