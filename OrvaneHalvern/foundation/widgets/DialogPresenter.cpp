#include "foundation/widgets/DialogPresenter.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "foundation/HalvernText.h"
#include "foundation/widgets/HeldDialog.h"

namespace halvern {

namespace {

QWidget* dialogParent() { return QApplication::activeWindow(); }

// The widest a name in an alert is drawn: a longer one would stretch the alert past the screen.
constexpr int alertNameWidth = 360;

// Where a name in an alert's text ends: white space, quotes, brackets and the sentence's marks.
bool endsName(QChar c) {
    static const QString stops = QStringLiteral("'\"`()[]<>“”‘’「」：，。；！？（）");
    return c.isSpace() || stops.contains(c);
}

// text with every name wider than width cut in the middle ("begin…end"); the rest unchanged.
QString elidedNames(const QString& text, const QFontMetrics& metrics, int width) {
    QString out;
    out.reserve(text.size());
    qsizetype start = 0;
    const auto flush = [&](qsizetype end) {
        const QString name = text.mid(start, end - start);
        out +=
            metrics.horizontalAdvance(name) > width ? metrics.elidedText(name, Qt::ElideMiddle, width) : name;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!endsName(text[i])) continue;
        flush(i);
        out += text[i];
        start = i + 1;
    }
    flush(text.size());
    return out;
}

QString nameFilter(const QStringList& suffixes) {
    if (suffixes.isEmpty()) return {};
    QStringList patterns;
    for (const QString& s : suffixes) patterns << QStringLiteral("*.") + s;
    return patterns.join(QLatin1Char(' '));
}

// The columns of Qt's own file dialog in the interface language: the dialog
// writes sizes and dates in the system's locale, which may be another
// language, and Qt's translations lack its word for a folder.
class InterfaceColumns final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    // A save panel that checks its answer shows existing files disabled: it refuses them anyway.
    bool disableExistingFiles = false;
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = QIdentityProxyModel::flags(index);
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (disableExistingFiles && files && !files->isDir(mapToSource(index))) f &= ~Qt::ItemIsEnabled;
        return f;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files) return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
            case 1:
                if (!files->isDir(source)) return QLocale().formattedDataSize(files->size(source));
                break;
            case 2:
                if (files->isDir(source)) return halvernText(QStringLiteral("文件夹"));
                break;
            case 3:
                return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
            default:
                break;
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// Qt's own dialog only: a desktop's native dialog words its columns itself.
void writeColumnsInInterfaceLanguage(QFileDialog& dialog, bool disableExistingFiles = false) {
    auto* columns = new InterfaceColumns(&dialog);
    columns->disableExistingFiles = disableExistingFiles;
    dialog.setProxyModel(columns);
}

// A file dialog that takes files and folders alike: confirming with a folder
// selected chooses the folder instead of entering it.
class FilesAndFoldersDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

protected:
    void accept() override {
        const QStringList chosen = selectedFiles();
        if (!chosen.isEmpty()) {
            bool allExist = true;
            for (const QString& path : chosen) allExist = allExist && QFileInfo::exists(path);
            if (allExist) {
                QDialog::accept();
                return;
            }
        }
        QFileDialog::accept();
    }
};

// A save dialog that checks the chosen name before it closes: a refused name
// is explained in an alert and the dialog stays open for another.
class ValidatingSaveDialog : public QFileDialog {
public:
    ValidatingSaveDialog(QWidget* parent, std::function<QString(const QUrl&)> validate, Presenter& presenter)
        : QFileDialog(parent), validate_(std::move(validate)), presenter_(presenter) {}

protected:
    void accept() override {
        const QList<QUrl> chosen = selectedUrls();
        if (validate_ && !chosen.isEmpty()) {
            const QString problem = validate_(chosen.first());
            if (!problem.isEmpty()) {
                AlertRequest refusal;
                refusal.style = AlertStyle::warning;
                refusal.messageText = problem;
                presenter_.alert(refusal);
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    std::function<QString(const QUrl&)> validate_;
    Presenter& presenter_;
};

}  // namespace

AlertResponse DialogPresenter::alert(const AlertRequest& request) {
    HeldDialog<QMessageBox> box(new QMessageBox(dialogParent()));
    box->setWindowModality(Qt::ApplicationModal);
    switch (request.style) {
        case AlertStyle::informational:
            box->setIcon(QMessageBox::Information);
            break;
        case AlertStyle::warning:
            box->setIcon(QMessageBox::Warning);
            break;
        case AlertStyle::critical:
            box->setIcon(QMessageBox::Critical);
            break;
    }
    box->setTextFormat(Qt::PlainText);
    // A name wider than the alert is cut in the middle; the whole text stays selectable in the
    // details.
    const QFontMetrics metrics(box->font());
    const QString message = elidedNames(request.messageText, metrics, alertNameWidth);
    const QString details = elidedNames(request.informativeText, metrics, alertNameWidth);
    box->setText(message);
    box->setInformativeText(details);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (message != request.messageText || details != request.informativeText)
        box->setDetailedText(request.informativeText.isEmpty()
                                 ? request.messageText
                                 : request.messageText + QLatin1Char('\n') + request.informativeText);
    // Failure texts carry member names from archives: the informative label, which the box
    // leaves guessing at markup and opening links, shows them as the characters they are.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
        informative->setOpenExternalLinks(false);
    }

    QList<AlertButton> buttons = request.buttons;
    if (buttons.isEmpty()) buttons << AlertButton{halvernText(QStringLiteral("好")), ButtonRole::normal};
    QList<QPushButton*> made;
    for (int i = 0; i < buttons.size(); ++i) {
        QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
        if (buttons[i].role == ButtonRole::cancel)
            role = QMessageBox::RejectRole;
        else if (buttons[i].role == ButtonRole::destructive)
            role = QMessageBox::DestructiveRole;
        else if (i > 0)
            role = QMessageBox::ActionRole;
        made << box->addButton(buttons[i].title, role);
        if (buttons[i].role == ButtonRole::cancel) box->setEscapeButton(made.back());
    }
    box->setDefaultButton(made.front());
    if (made.size() == 1) box->setEscapeButton(made.front());

    QCheckBox* checkbox = nullptr;
    if (request.checkboxTitle) {
        checkbox = new QCheckBox(*request.checkboxTitle, box.get());
        checkbox->setChecked(request.checkboxChecked);
        box->setCheckBox(checkbox);
    }
    QList<QLineEdit*> edits;
    if (!request.fields.isEmpty()) {
        auto* holder = new QWidget(box.get());
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 6, 0, 0);
        for (const auto& field : request.fields) {
            auto* edit = new QLineEdit(field.text, holder);
            edit->setPlaceholderText(field.placeholder);
            edit->setEchoMode(field.secure ? QLineEdit::Password : QLineEdit::Normal);
            edit->setMinimumWidth(260);
            column->addWidget(edit);
            edits << edit;
        }
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
            grid->addWidget(holder, grid->rowCount(), 1, 1, grid->columnCount() - 1);
        edits.front()->setFocus();
    }
    QComboBox* choice = nullptr;
    if (!request.choices.isEmpty()) {
        choice = new QComboBox(box.get());
        for (const QString& title : request.choices) choice->addItem(title);
        choice->setCurrentIndex(0);
        choice->setFixedSize(260, 28);
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
            grid->addWidget(choice, grid->rowCount(), 1, 1, grid->columnCount() - 1);
    } else if (!request.popupItems.isEmpty()) {
        choice = new QComboBox(box.get());
        choice->setIconSize(QSize(18, 18));
        for (const AlertPopupItem& item : request.popupItems)
            choice->addItem(item.icon, item.title, item.data);
        choice->setCurrentIndex(0);
        choice->setFixedSize(320, 27);
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
            grid->addWidget(choice, grid->rowCount(), 1, 1, grid->columnCount() - 1);
    }

    // Fields and choices go above the buttons, not under them.
    if (!request.fields.isEmpty() || choice) {
        auto* grid = qobject_cast<QGridLayout*>(box->layout());
        auto* buttonBox = box->findChild<QDialogButtonBox*>();
        if (grid && buttonBox) {
            grid->removeWidget(buttonBox);
            grid->addWidget(buttonBox, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }

    box->exec();
    AlertResponse response;
    // Answered as dismissed when the box went with its window, as Escape would.
    int index = -1;
    if (box.alive()) index = int(made.indexOf(qobject_cast<QPushButton*>(box->clickedButton())));
    int code = kFirstButtonResponse;
    if (index >= 0) {
        code = kFirstButtonResponse + index;
    } else {
        for (int i = 0; i < buttons.size(); ++i)
            if (buttons[i].role == ButtonRole::cancel) code = kFirstButtonResponse + i;
    }
    response.code = code;
    if (!box.alive()) {
        response.checkboxChecked = request.checkboxChecked;
        for (const auto& field : request.fields) response.fieldTexts << field.text;
        if (!request.choices.isEmpty() || !request.popupItems.isEmpty()) response.choiceIndex = 0;
        return response;
    }
    response.checkboxChecked = checkbox ? checkbox->isChecked() : request.checkboxChecked;
    for (auto* edit : edits) response.fieldTexts << edit->text();
    if (choice) response.choiceIndex = choice->currentIndex();
    return response;
}

QList<QUrl> DialogPresenter::openPanel(const OpenPanelRequest& request) {
    const bool both = request.canChooseFiles && request.canChooseDirectories;
    HeldDialog<QFileDialog> dialog(both ? new FilesAndFoldersDialog(dialogParent())
                                        : new QFileDialog(dialogParent()));
    dialog->setWindowModality(Qt::ApplicationModal);
    writeColumnsInInterfaceLanguage(*dialog);
    dialog->setWindowTitle(request.title.isEmpty() ? request.message : request.title);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!request.prompt.isEmpty()) dialog->setLabelText(QFileDialog::Accept, request.prompt);
    if (request.canChooseDirectories && !request.canChooseFiles) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog->setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                            : QFileDialog::ExistingFile);
    }
    if (!request.canCreateDirectories) dialog->setOption(QFileDialog::ReadOnly, true);
    if (both) {
        dialog->setOption(QFileDialog::DontUseNativeDialog, true);
        // Let the views select folders as well as files.
        const auto mode = request.allowsMultipleSelection ? QAbstractItemView::ExtendedSelection
                                                          : QAbstractItemView::SingleSelection;
        for (auto* view : dialog->findChildren<QListView*>()) view->setSelectionMode(mode);
        for (auto* view : dialog->findChildren<QTreeView*>()) view->setSelectionMode(mode);
    }
    if (request.directory && request.directory->isLocalFile())
        dialog->setDirectory(request.directory->toLocalFile());
    if (const QString filter = nameFilter(request.allowedSuffixes); !filter.isEmpty())
        dialog->setNameFilter(filter);
    if (dialog->exec() != QDialog::Accepted || !dialog.alive()) return {};
    QList<QUrl> chosen = dialog->selectedUrls();
    if (!request.allowsMultipleSelection && chosen.size() > 1) chosen = chosen.mid(0, 1);
    return chosen;
}

std::optional<QUrl> DialogPresenter::savePanel(const SavePanelRequest& request) {
    HeldDialog<ValidatingSaveDialog> dialog(
        new ValidatingSaveDialog(dialogParent(), request.validate, *this));
    dialog->setWindowModality(Qt::ApplicationModal);
    if (request.validate) {
        // Native and portal choosers have no hook for the check; an existing file is refused
        // by it anyway, so the overwrite question would only be asked in vain.
        dialog->setOption(QFileDialog::DontUseNativeDialog, true);
        dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    }
    writeColumnsInInterfaceLanguage(*dialog, bool(request.validate));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setWindowTitle(request.title.isEmpty() ? request.message : request.title);
    if (!request.prompt.isEmpty()) dialog->setLabelText(QFileDialog::Accept, request.prompt);
    if (!request.canCreateDirectories) dialog->setOption(QFileDialog::ReadOnly, true);
    if (request.directory && request.directory->isLocalFile())
        dialog->setDirectory(request.directory->toLocalFile());
    if (const QString filter = nameFilter(request.allowedSuffixes); !filter.isEmpty())
        dialog->setNameFilter(filter);
    if (!request.allowedSuffixes.isEmpty()) dialog->setDefaultSuffix(request.allowedSuffixes.first());
    if (!request.proposedName.isEmpty()) dialog->selectFile(request.proposedName);
    if (dialog->exec() != QDialog::Accepted || !dialog.alive()) return std::nullopt;
    const QList<QUrl> chosen = dialog->selectedUrls();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.first();
}

}  // namespace halvern
