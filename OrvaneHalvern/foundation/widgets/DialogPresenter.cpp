#include "foundation/widgets/DialogPresenter.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "foundation/ArchiveTypes.h"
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

// The room the detail view's size, type and date columns need for the texts they write (sizes
// and dates in the interface's locale, types as the file model names them), measured with the
// view's font: at least their titles, the longest figures of every unit, the types of common
// files and of every archive type, and whatever the shown folder holds once it is read.
class ColumnFit final : public QObject {
public:
    ColumnFit(QFileDialog& dialog, QTreeView& view) : QObject(&dialog), dialog_(dialog), view_(view) {
        const QFontMetrics metrics(view.font());
        const auto title = [&view](int section) {
            return view.model() ? view.model()->headerData(section, Qt::Horizontal).toString() : QString();
        };
        const QLocale locale;
        size_ = metrics.horizontalAdvance(title(1));
        for (qint64 unit = 1; unit <= (qint64(1) << 50); unit *= 1024)
            size_ = std::max(size_, metrics.horizontalAdvance(locale.formattedDataSize(unit * 1024 - 1)));
        type_ = std::max(metrics.horizontalAdvance(title(2)),
                         metrics.horizontalAdvance(halvernText(QStringLiteral("文件夹"))));
        const QFileIconProvider icons;
        QStringList samples{QStringLiteral("x.txt"), QStringLiteral("x.pdf"),  QStringLiteral("x.jpg"),
                            QStringLiteral("x.png"), QStringLiteral("x.docx"), QStringLiteral("x.tar.gz")};
        for (const QString& type : archiveTypes()) samples << QStringLiteral("x.") + type;
        for (const QString& sample : samples)
            type_ = std::max(type_, metrics.horizontalAdvance(icons.type(QFileInfo(sample))));
        type_ = std::min(type_, maximumTypeWidth);
        date_ = metrics.horizontalAdvance(title(3));
        for (int month : {9, 10, 12})
            date_ =
                std::max(date_, metrics.horizontalAdvance(locale.toString(
                                    QDateTime(QDate(2028, month, 28), QTime(20, 58)), QLocale::ShortFormat)));
        const QStyle* style = view.style();
        padding_ = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, view.header()) +
                   2 * style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 16;
        dialog.installEventFilter(this);
        if (auto* files = qobject_cast<QFileSystemModel*>(sourceModel()))
            connect(files, &QFileSystemModel::directoryLoaded, this, [this] { measureRows(); });
    }

    // The dialog as wide as the columns and a good share for the names: estimated from the
    // sidebar before it is shown, measured once it is laid out.
    void fitDialog() {
        apply();
        int beside = 40;
        if (auto* sidebar = dialog_.findChild<QWidget*>(QStringLiteral("sidebar")))
            beside += sidebar->sizeHint().width();
        widen(beside);
    }

protected:
    // The dialog sets its view up again as it is shown: the sizes are given once more after it,
    // and the width is corrected to what lies beside the view.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &dialog_ && event->type() == QEvent::Show)
            QTimer::singleShot(0, this, [this] {
                apply();
                placeSidebar();
                widen(dialog_.width() - view_.viewport()->width());
            });
        return false;
    }

private:
    static constexpr int nameWidth = 300;
    static constexpr int maximumTypeWidth = 260;
    static constexpr int minimumHeight = 460;
    static constexpr int maximumSidebarWidth = 240;

    QAbstractItemModel* sourceModel() const {
        auto* proxy = qobject_cast<QAbstractProxyModel*>(view_.model());
        return proxy ? proxy->sourceModel() : view_.model();
    }
    int total() const { return size_ + type_ + date_ + 3 * padding_; }
    // The places beside the files as wide as their names (within reason): the splitter starts
    // them narrower than that.
    void placeSidebar() {
        auto* splitter = dialog_.findChild<QSplitter*>(QStringLiteral("splitter"));
        auto* sidebar = dialog_.findChild<QListView*>(QStringLiteral("sidebar"));
        if (!splitter || !sidebar || !sidebar->model() || splitter->count() != 2) return;
        const QFontMetrics metrics(sidebar->font());
        int width = 0;
        for (int row = 0; row < sidebar->model()->rowCount(); ++row)
            width =
                std::max(width, metrics.horizontalAdvance(sidebar->model()->index(row, 0).data().toString()));
        width = std::min(width + sidebar->iconSize().width() + 36, maximumSidebarWidth);
        const QList<int> sizes = splitter->sizes();
        if (sizes.size() != 2 || sizes[0] >= width) return;
        splitter->setSizes({width, std::max(0, sizes[0] + sizes[1] - width)});
    }
    void widen(int beside) {
        const int wanted = std::max(0, beside) + nameWidth + total() +
                           view_.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &view_);
        if (dialog_.width() < wanted || dialog_.height() < minimumHeight)
            dialog_.resize(std::max(dialog_.width(), wanted), std::max(dialog_.height(), minimumHeight));
    }
    void apply() {
        QHeaderView* header = view_.header();
        header->setStretchLastSection(false);
        header->setMinimumSectionSize(40);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        const int widths[] = {size_, type_, date_};
        for (int section = 1; section <= 3; ++section) {
            header->setSectionResizeMode(section, QHeaderView::Interactive);
            header->resizeSection(section, widths[section - 1] + padding_);
        }
    }
    // A type the samples did not foresee widens its column (within reason) once the folder is read.
    void measureRows() {
        const QFontMetrics metrics(view_.font());
        const QModelIndex root = view_.rootIndex();
        int type = type_;
        for (int row = 0; row < view_.model()->rowCount(root); ++row)
            type = std::max(type,
                            metrics.horizontalAdvance(view_.model()->index(row, 2, root).data().toString()));
        type = std::min(type, maximumTypeWidth);
        if (type == type_) return;
        type_ = type;
        apply();
    }

    QFileDialog& dialog_;
    QTreeView& view_;
    int size_ = 0, type_ = 0, date_ = 0, padding_ = 0;
};

// Qt's own dialog opens so narrow that its size, type and date columns are cut: each column
// gets room for its texts, the names keep a good share, and the dialog is that wide.
void fitColumns(QFileDialog& dialog) {
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view) return;
    (new ColumnFit(dialog, *view))->fitDialog();
}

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
    if (!request.filters.isEmpty()) {
        // The titles only: the archive patterns are too many to read in the list.
        dialog->setOption(QFileDialog::HideNameFilterDetails, true);
        QStringList filters;
        for (const PanelFilter& filter : request.filters)
            filters << filter.title + QStringLiteral(" (") + filter.patterns.join(QLatin1Char(' ')) +
                           QLatin1Char(')');
        dialog->setNameFilters(filters);
        dialog->selectNameFilter(filters.first());
    } else if (const QString filter = nameFilter(request.allowedSuffixes); !filter.isEmpty()) {
        dialog->setNameFilter(filter);
    }
    fitColumns(*dialog);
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
