/*
 * Builds the creation dialog and runs it either in a window of its own or as an overlay on a
 * workspace window. The form is the single source of truth: widget signals write into it, its
 * changed signal leads to one refresh that rewrites the widgets, and programmatic writes are
 * arranged so that they do not feed back. Confirming leads through validation, questions and the
 * choice of a target to a request, which is handed to the creation action after the dialog has
 * closed. While an overlay is up, an application-wide event filter decides which keys belong to
 * the dialog. Either presentation clears the form when it closes, so whatever is needed from it
 * must be read before that.
 */
#include "creation/widgets/CompressionDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "creation/CreationOutput.h"
#include "creation/widgets/CompressionSourceList.h"
#include "creation/widgets/HalvernChoice.h"
#include "creation/widgets/PurposeCard.h"
#include "foundation/Artwork.h"
#include "foundation/ByteLabel.h"
#include "foundation/DisplayName.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernText.h"
#include "foundation/SystemErrors.h"
#include "foundation/UserPrompts.h"
#include "foundation/WorkerText.h"
#include "foundation/widgets/HalvernStyle.h"
#include "foundation/widgets/HalvernSwitch.h"
#include "platform/FreedMemory.h"
#include "platform/Presenter.h"
#include "platform/SymbolIcons.h"
#include "platform/UserFolders.h"
#include "protocol/ArchiveIPCError.h"
#include "window/WindowServices.h"
#include "window/browsers/BrowserCommands.h"
#include "workspace/model/WorkspaceServices.h"

namespace halvern {

namespace {

// The style rule names this one frame, so frames placed inside the card keep their own look. The
// same name later identifies the section in section() and sectionOrder(), so it must differ from
// card to card.
QFrame* card(const QString& name) {
    auto* frame = new QFrame;
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: palette(base); border: 1px solid "
                                        "rgba(128,128,128,43); border-radius: 12px; }")
                             .arg(name));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    return frame;
}

// The scale multiplies the default point size, so 1.6 makes a 10 point font 16. The secondary
// colour comes from the palette and not from a fixed value, which lets it follow light and dark
// appearance.
QLabel* label(const QString& text, double scale = 1.0, bool bold = false, bool secondary = false) {
    auto* l = new QLabel(text);
    QFont f = l->font();
    if (scale != 1.0) f.setPointSizeF(f.pointSizeF() * scale);
    f.setBold(bold);
    l->setFont(f);
    if (secondary)
        l->setStyleSheet(QStringLiteral("color: palette(placeholder-text); border: none;"));
    else
        l->setStyleSheet(QStringLiteral("border: none;"));
    return l;
}

// Lines widgets up without margins; a null entry stands for a stretch. {label, nullptr, box} thus
// pushes the box to the right edge, and a trailing null keeps the widgets together on the left.
QWidget* row(std::initializer_list<QWidget*> widgets, bool stretchAfterFirst = false) {
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    int i = 0;
    for (QWidget* item : widgets) {
        if (item)
            l->addWidget(item);
        else
            l->addStretch(1);
        if (stretchAfterFirst && i == 0) l->addStretch(1);
        ++i;
    }
    return w;
}

// Cleaning drops a trailing slash, without which "/home/me/Docs/" would have an empty file name.
// The root has no name at all and is shown as its path. The call is qualified because the bare
// name would find this function first.
QString displayName(const QUrl& url) {
    const QString path = QDir::cleanPath(url.toLocalFile());
    if (path == QLatin1String("/")) return path;
    return halvern::displayName(QFileInfo(path).fileName());
}

// Turns a caught exception into text for an alert by throwing it again and sorting it by type.
// Anything not derived from std::exception yields an empty text.
QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorDescription(e);
    } catch (...) {
    }
    return {};
}

// The path with links resolved as far as it exists, the rest appended.
QString resolved(const QString& path) {
    // A new archive does not exist yet and so has no canonical path of its own; its folder is
    // resolved and the name added. If /home/me/out links to /data, then /home/me/out/a.zip becomes
    // /data/a.zip. When the folder is missing too, the absolute path is returned with its links as
    // written.
    QFileInfo info(QDir::cleanPath(path));
    if (info.exists()) return info.canonicalFilePath();
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    return parent.isEmpty() ? info.absoluteFilePath() : QDir(parent).filePath(info.fileName());
}

// Plain tar stores without compressing, so a word for the strength would mean nothing there.
QString strengthLabel(const HalvernCompressionForm& f) {
    return f.format == QLatin1String("tar") ? halvernText(QStringLiteral("仅归档")) : f.strengthName();
}

template <typename W, typename V>
void quietly(W* widget, const V& apply) {
    // Blocks the widget's signals while its value is written. Check boxes and switches emit
    // toggled for programmatic changes too, which during a refresh would write back into the form.
    const QSignalBlocker block(widget);
    apply();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// HalvernCompressionView

HalvernCompressionView::HalvernCompressionView(HalvernCompressionForm* form, bool showSources,
                                               QWidget* parent)
    : QWidget(parent), form_(form), showSources_(showSources) {
    setObjectName(QStringLiteral("HalvernCompressionView"));
    // The style-sheet cards and labels take the new palette at a live switch.
    HalvernStyle::followAppearance(this);
    setAcceptDrops(true);
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QWidget;
    auto* hl = new QHBoxLayout(header);
    auto* icon = new QLabel;
    icon->setPixmap(artwork(QStringLiteral("ArchiveCompression"), 29, devicePixelRatioF()));
    header_ = label(halvernText(QStringLiteral("创建压缩包")), 1.6, true);
    hl->addWidget(icon);
    hl->addSpacing(9);
    hl->addWidget(header_);
    hl->addStretch(1);
    header->setObjectName(QStringLiteral("header"));
    outer->addWidget(header);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(24, 0, 24, 60);
    column_->setSpacing(12);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    nameLocation_ = buildNameAndLocation();
    sourceCard_ = buildSourceList();
    // The order here is the order on screen. placeSections() uses positions in this list as
    // positions in the column, so the sections must be the first entries of the column, and the
    // source card has to be the second.
    sections_ = {nameLocation_,           sourceCard_,    buildPurposes(), buildConfiguration(),
                 buildPasswordSettings(), buildAdvanced()};
    for (QWidget* s : sections_) column_->addWidget(s);
    // The stretch comes after the sections and takes the spare height, so they stay at the top
    // with their natural size.
    column_->addStretch(1);

    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    outer->addWidget(line);
    auto* footer = new QWidget;
    auto* fl = new QHBoxLayout(footer);
    fl->setContentsMargins(24, 8, 24, 14);
    summary_ = label(QString(), 0.85, false, true);
    summary_->setObjectName(QStringLiteral("footerSummary"));
    cancel_ = new QPushButton(symbolIcon(QStringLiteral("xmark")), halvernText(QStringLiteral("取消")));
    cancel_->setFixedSize(145, 36);
    cancel_->setStyleSheet(
        QStringLiteral("QPushButton { color: white; border-radius: 18px; background: "
                       "qlineargradient(y1:0, y2:1, stop:0 #ff5b52, stop:1 #e0352c); "
                       "font-weight: bold; }"));
    create_ = new QPushButton(QIcon(artwork(QStringLiteral("ArchiveCompression"), 19, devicePixelRatioF())),
                              halvernText(QStringLiteral("创建压缩包")));
    create_->setFixedSize(145, 36);
    create_->setDefault(true);
    create_->setStyleSheet(
        QStringLiteral("QPushButton { color: white; border-radius: 18px; background: "
                       "qlineargradient(y1:0, y2:1, stop:0 #2f8cff, stop:1 #0a67e0); "
                       "font-weight: bold; } QPushButton:disabled { background: #9bb8e0; }"));
    fl->addWidget(summary_);
    fl->addStretch(1);
    fl->addWidget(cancel_);
    fl->addWidget(create_);
    outer->addWidget(footer);
    connect(cancel_, &QPushButton::clicked, this, &HalvernCompressionView::cancelRequested);
    // The button is disabled while there are no items; the handler asks the form once more, so
    // confirmation is not requested for an empty list.
    connect(create_, &QPushButton::clicked, this, [this] {
        if (!form_->sources.isEmpty()) emit confirmRequested();
    });
    // Connected after all widgets exist, because refresh() touches nearly all of them. The call
    // that follows brings in the form's present values, for which no signal will come.
    connect(form_, &HalvernCompressionForm::changed, this, &HalvernCompressionView::refresh);
    refresh();
}

QWidget* HalvernCompressionView::buildNameAndLocation() {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("nameAndLocation"));
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
    auto* nameCol = new QVBoxLayout;
    nameCol->setSpacing(5);
    nameCol->addWidget(label(halvernText(QStringLiteral("名称")), 1.05, true, true));
    name_ = new QLineEdit;
    name_->setPlaceholderText(halvernText(QStringLiteral("压缩包名称")));
    name_->setFixedHeight(38);
    name_->setTextMargins(11, 0, 11, 0);
    name_->setStyleSheet(
        QStringLiteral("QLineEdit { background: rgba(128,128,128,26); border: none; "
                       "border-radius: 8px; }"));
    separateNote_ = label(halvernText(QStringLiteral("按各项目名称自动命名")), 1.0, false, true);
    separateNote_->setFixedHeight(22);
    nameCol->addWidget(name_);
    nameCol->addWidget(separateNote_);
    auto* placeCol = new QVBoxLayout;
    placeCol->setSpacing(5);
    placeCol->addWidget(label(halvernText(QStringLiteral("存储位置")), 1.05, true, true));
    place_ = new QToolButton;
    place_->setObjectName(QStringLiteral("destination"));
    place_->setIcon(symbolIcon(QStringLiteral("folder")));
    place_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    place_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    place_->setMinimumHeight(38);
    place_->setStyleSheet(
        QStringLiteral("QToolButton { background: rgba(128,128,128,26); border: none; "
                       "border-radius: 8px; padding-left: 11px; text-align: left; }"));
    placeCol->addWidget(place_);
    l->addLayout(nameCol, 1);
    l->addLayout(placeCol, 1);
    // textEdited reports typing but not setText(), so refresh() can write the field without this
    // handler running.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { form_->setFilename(text); });
    connect(place_, &QToolButton::clicked, this, [this] {
        OpenPanelRequest request;
        request.prompt = halvernText(QStringLiteral("选择"));
        request.canChooseFiles = false;
        request.canChooseDirectories = true;
        request.canCreateDirectories = true;
        // The panel opens at the current destination. An empty answer means nothing was chosen and
        // leaves the destination as it was.
        request.directory = form_->destination;
        const QList<QUrl> chosen = presentOpenPanel(request);
        if (!chosen.isEmpty()) form_->setDestination(chosen.front());
    });
    return w;
}

QWidget* HalvernCompressionView::buildSourceList() {
    QFrame* c = card(QStringLiteral("sourceList"));
    auto* head = new QWidget;
    auto* hl = new QHBoxLayout(head);
    hl->setContentsMargins(0, 0, 0, 0);
    sourceToggle_ = new QToolButton;
    sourceToggle_->setText(halvernText(QStringLiteral("待压缩项目")));
    sourceToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    sourceToggle_->setAutoRaise(true);
    QFont f = sourceToggle_->font();
    f.setBold(true);
    sourceToggle_->setFont(f);
    sourceCount_ = label(QString(), 1.0, false, true);
    auto* add = new QPushButton(symbolIcon(QStringLiteral("plus")), halvernText(QStringLiteral("添加")));
    add->setObjectName(QStringLiteral("addSources"));
    hl->addWidget(sourceToggle_);
    hl->addWidget(sourceCount_);
    hl->addStretch(1);
    hl->addWidget(add);
    c->layout()->addWidget(head);
    sourceList_ = new CompressionSourceList;
    sourceList_->setObjectName(QStringLiteral("sourceArea"));
    c->layout()->addWidget(sourceList_);
    sourceEmpty_ = label(halvernText(QStringLiteral("将文件或文件夹拖到这里")), 1.0, false, true);
    sourceEmpty_->setAlignment(Qt::AlignCenter);
    sourceEmpty_->setMinimumHeight(35);
    c->layout()->addWidget(sourceEmpty_);
    // Whether the list is open is the view's own state and not the form's. No changed signal
    // follows, so the refresh is called directly.
    connect(sourceToggle_, &QToolButton::clicked, this, [this] {
        showSources_ = !showSources_;
        refresh();
    });
    connect(sourceList_, &CompressionSourceList::removeRequested, this, [this](const QUrl& url) {
        // Works on a copy and hands the complete new list to updateSources(), as adding does.
        // removeAll() takes out every entry equal to the URL, not just the first.
        QList<QUrl> rest = form_->sources;
        rest.removeAll(url);
        form_->updateSources(rest);
    });
    connect(add, &QPushButton::clicked, this, [this] {
        const QList<QUrl> chosen = chooseInputs(halvernText(QStringLiteral("添加")), true, true, true);
        if (chosen.isEmpty()) return;
        form_->updateSources(form_->sources + chosen);
    });
    return c;
}

QWidget* HalvernCompressionView::buildPurposes() {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("purposes"));
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(7);
    l->addWidget(label(halvernText(QStringLiteral("压缩包将用于什么？")), 1.2, true));
    auto* cards = new QHBoxLayout;
    cards->setSpacing(8);
    PurposeCard::Look look;
    look.title = HalvernStyle::font(12, QFont::DemiBold);
    look.hint = HalvernStyle::font(9);
    look.hintOpacity = 0.76;
    look.symbolSide = 19;
    look.radius = 9;
    look.baseFace = true;
    // The object name carries the purpose's raw value, which refresh() compares with the form to
    // mark the current card. The purpose is captured by value because the loop variable is a
    // reference.
    for (const CompressionPurpose& p : CompressionPurpose::allCases()) {
        auto* b = new PurposeCard(p, look);
        b->setObjectName(p.rawValue());
        connect(b, &QAbstractButton::clicked, this, [this, p] { form_->preset(p); });
        cards->addWidget(b, 1);
        purposeCards_ << b;
    }
    l->addLayout(cards);
    return w;
}

QWidget* HalvernCompressionView::buildConfiguration() {
    QFrame* c = card(QStringLiteral("configuration"));
    auto* top = new QHBoxLayout;
    top->setSpacing(17);
    auto* left = new QVBoxLayout;
    left->setSpacing(7);
    left->addWidget(label(halvernText(QStringLiteral("压缩设置")), 1.2, true));
    left->addWidget(label(halvernText(QStringLiteral("压缩格式")), 1.0, true, true));
    // Offers the three families; the box below picks the exact kind of tar. The keys are format
    // names as the form uses them, so either control can pass its key straight to choose().
    formatChoice_ = new HalvernChoice(halvernText(QStringLiteral("压缩格式")),
                                      {{QStringLiteral("zip"), QStringLiteral("ZIP"), {}},
                                       {QStringLiteral("7z"), QStringLiteral("7Z"), {}},
                                       {QStringLiteral("tar"), QStringLiteral("TAR"), {}}},
                                      std::nullopt);
    left->addWidget(formatChoice_);
    tarVariant_ = new QComboBox;
    tarVariant_->setObjectName(QStringLiteral("tarVariant"));
    const std::pair<const char*, const char*> variants[] = {
        {"TAR", "tar"}, {"Gzip (.tgz)", "tgz"}, {"Bzip2 (.tbz2)", "tbz2"}, {"XZ (.txz)", "txz"}};
    for (const auto& [title, key] : variants)
        tarVariant_->addItem(QString::fromUtf8(title), QString::fromUtf8(key));
    tarRow_ = row({label(halvernText(QStringLiteral("TAR 格式")), 1.0, false, true), nullptr, tarVariant_});
    left->addWidget(tarRow_);
    strengthText_ = new QLabel;
    // The accent of the appearance shown, again after each switch.
    const auto accent = [this] {
        strengthText_->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; border: none;")
                                         .arg(HalvernStyle::accentText().name()));
    };
    accent();
    // The label is the connection's context, so the lambda is no longer called once the label is
    // destroyed. The appearance object is shared and can outlive this view.
    connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, strengthText_, accent);
    left->addWidget(
        row({label(halvernText(QStringLiteral("压缩强度")), 1.0, true, true), nullptr, strengthText_}));
    slider_ = new CompressionStrengthSlider;
    left->addWidget(slider_);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->setSpacing(7);
    right->addWidget(label(halvernText(QStringLiteral("压缩包概览")), 1.2, true));
    // Takes the pointer by reference: building the row also fills the field through which
    // refresh() later writes the value.
    auto summaryRow = [&](const QString& title, QLabel*& value) {
        value = label(QString(), 0.9);
        right->addWidget(row({label(title, 0.9, false, true), nullptr, value}));
    };
    summaryRow(halvernText(QStringLiteral("格式")), overviewFormat_);
    summaryRow(halvernText(QStringLiteral("压缩强度")), overviewStrength_);
    summaryRow(halvernText(QStringLiteral("用途")), overviewPurpose_);
    overviewMetadata_ = label(QString(), 0.9, false, true);
    overviewSettings_ = label(QString(), 0.9, false, true);
    right->addWidget(overviewMetadata_);
    right->addWidget(overviewSettings_);
    windowsCheck_ = new QPushButton(symbolIcon(QStringLiteral("checklist")),
                                    halvernText(QStringLiteral("查看 Windows 兼容性检查")));
    windowsCheck_->setObjectName(QStringLiteral("windowsCheck"));
    right->addWidget(windowsCheck_, 0, Qt::AlignLeft);
    right->addStretch(1);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    top->addLayout(left, 1);
    top->addWidget(divider);
    top->addLayout(right, 1);
    // The base layout class has no addLayout(), hence the cast. It holds because card() gives its
    // frames a QVBoxLayout.
    static_cast<QVBoxLayout*>(c->layout())->addLayout(top);
    // Without plan options the switch is not created, which is why refresh() tests the pointer
    // before using it.
    if (form_->planOptions) {
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        c->layout()->addWidget(line);
        separate_ = new HalvernSwitch(halvernText(QStringLiteral("为每个项目创建单独压缩包")));
        separate_->setObjectName(QStringLiteral("separate"));
        auto* planRow = new QWidget;
        planRow->setObjectName(QStringLiteral("planOptions"));
        auto* pl = new QHBoxLayout(planRow);
        pl->setContentsMargins(0, 0, 0, 0);
        pl->addWidget(label(halvernText(QStringLiteral("为每个项目创建单独压缩包"))));
        pl->addStretch(1);
        pl->addWidget(separate_);
        pl->addStretch(1);
        c->layout()->addWidget(planRow);
        connect(separate_, &QAbstractButton::toggled, this, [this](bool on) { form_->setSeparate(on); });
    }
    connect(formatChoice_, &HalvernChoice::activated, this,
            [this](const QString& key) { form_->choose(key); });
    // activated fires for a choice by the user and not for setCurrentIndex(). The form receives
    // the item's data, such as "tgz", and not its visible title.
    connect(tarVariant_, &QComboBox::activated, this,
            [this](int index) { form_->choose(tarVariant_->itemData(index).toString()); });
    connect(slider_, &CompressionStrengthSlider::levelWritten, this,
            [this](int level) { form_->setLevel(level); });
    // Does not open the sheet itself: the flag changes the form, and the refresh that follows
    // opens it.
    connect(windowsCheck_, &QPushButton::clicked, this, [this] { form_->setShowIssues(true); });
    return c;
}

QWidget* HalvernCompressionView::buildPasswordSettings() {
    QFrame* c = card(QStringLiteral("passwordSettings"));
    auto* lock = new QLabel;
    // A picture taken from the symbol in this appearance's colour, taken again after a switch.
    const auto drawLock = [lock] { lock->setPixmap(symbolIcon(QStringLiteral("lock")).pixmap(16, 16)); };
    drawLock();
    // Bound to the label, so the redrawing stops with it. The pixmap is a finished picture and
    // would otherwise keep the colour of the old appearance.
    connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, lock, drawLock);
    protectNote_ = label(halvernText(QStringLiteral("仅 ZIP 和 7Z")), 0.85, false, true);
    protect_ = new QCheckBox;
    protect_->setObjectName(QStringLiteral("protect"));
    protect_->setAccessibleName(halvernText(QStringLiteral("使用密码保护")));
    c->layout()->addWidget(row({lock, label(halvernText(QStringLiteral("使用密码保护")), 1.0, true), nullptr,
                                protectNote_, protect_}));
    // Groups the fields, the eye and the password book controls, so one visibility call in
    // refresh() shows or hides them together.
    passwordRows_ = new QWidget;
    auto* pl = new QVBoxLayout(passwordRows_);
    pl->setContentsMargins(0, 0, 0, 0);
    password_ = new QLineEdit;
    password_->setObjectName(QStringLiteral("password"));
    password_->setPlaceholderText(halvernText(QStringLiteral("输入密码")));
    confirmation_ = new QLineEdit;
    confirmation_->setObjectName(QStringLiteral("confirmation"));
    confirmation_->setPlaceholderText(halvernText(QStringLiteral("确认密码")));
    eye_ = new QToolButton;
    eye_->setAutoRaise(true);
    eye_->setObjectName(QStringLiteral("reveal"));
    pl->addWidget(row({password_, confirmation_, eye_}));
    savePassword_ = new QCheckBox(halvernText(QStringLiteral("存入密码本")));
    pick_ = new QPushButton(halvernText(QStringLiteral("选择已保存的密码…")));
    pick_->setObjectName(QStringLiteral("pickPassword"));
    pl->addWidget(row({savePassword_, nullptr, pick_}));
    c->layout()->addWidget(passwordRows_);
    // Runs for programmatic changes as well, so refresh() sets this box with its signals blocked.
    // The two text fields need no such care, since they listen to textEdited.
    connect(protect_, &QCheckBox::toggled, this, [this](bool on) { form_->setProtect(on); });
    connect(password_, &QLineEdit::textEdited, this, [this](const QString& s) { form_->setPassword(s); });
    connect(confirmation_, &QLineEdit::textEdited, this,
            [this](const QString& s) { form_->setConfirmation(s); });
    connect(eye_, &QToolButton::clicked, this, [this] { form_->setReveal(!form_->reveal); });
    connect(savePassword_, &QCheckBox::toggled, this, [this](bool on) { form_->setSavePassword(on); });
    connect(pick_, &QPushButton::clicked, this, &HalvernCompressionView::pickPasswordRequested);
    return c;
}

QWidget* HalvernCompressionView::buildAdvanced() {
    QFrame* c = card(QStringLiteral("advancedSettings"));
    advancedToggle_ = new QToolButton;
    advancedToggle_->setObjectName(QStringLiteral("advancedToggle"));
    advancedToggle_->setText(halvernText(QStringLiteral("高级选项")));
    advancedToggle_->setIcon(symbolIcon(QStringLiteral("slider.horizontal.3")));
    advancedToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    advancedToggle_->setAutoRaise(true);
    QFont f = advancedToggle_->font();
    f.setBold(true);
    advancedToggle_->setFont(f);
    c->layout()->addWidget(advancedToggle_);
    advancedBody_ = new QWidget;
    auto* bl = new QVBoxLayout(advancedBody_);
    bl->setContentsMargins(0, 7, 0, 0);
    bl->setSpacing(9);
    excludeMetadata_ = new QCheckBox(halvernText(QStringLiteral("排除 macOS 辅助文件")));
    split_ = new QCheckBox(halvernText(QStringLiteral("分卷压缩")));
    split_->setObjectName(QStringLiteral("split"));
    bl->addWidget(excludeMetadata_);
    bl->addWidget(split_);
    splitMethod_ = new QComboBox;
    splitMethod_->setObjectName(QStringLiteral("splitMethod"));
    // The data strings are the values the form keeps as its split method. refresh() finds the
    // entry through them and shows the matching row, so a new method needs both an entry here and
    // a row there.
    splitMethod_->addItem(halvernText(QStringLiteral("按分卷大小")), QStringLiteral("size"));
    splitMethod_->addItem(halvernText(QStringLiteral("按分卷数量")), QStringLiteral("count"));
    bl->addWidget(splitMethod_, 0, Qt::AlignLeft);
    partSize_ = new QLineEdit;
    partSize_->setObjectName(QStringLiteral("partSize"));
    partSize_->setFixedWidth(77);
    partSize_->setPlaceholderText(QStringLiteral("100"));
    sizeRow_ = row(
        {label(halvernText(QStringLiteral("每卷大小"))), partSize_, label(QStringLiteral("MiB")), nullptr});
    sizeRow_->setObjectName(QStringLiteral("sizeRow"));
    bl->addWidget(sizeRow_);
    partCount_ = new QLineEdit;
    partCount_->setObjectName(QStringLiteral("partCount"));
    partCount_->setFixedWidth(77);
    partCount_->setPlaceholderText(QStringLiteral("3"));
    countRow_ = row({label(halvernText(QStringLiteral("目标份数"))), partCount_,
                     label(halvernText(QStringLiteral("份"))), nullptr});
    countRow_->setObjectName(QStringLiteral("countRow"));
    bl->addWidget(countRow_);
    countNote_ = label(halvernText(QStringLiteral("先压缩，再按最终大小均分为指定份数。每卷至少 1 字节。")),
                       0.85, false, true);
    bl->addWidget(countNote_);
    c->layout()->addWidget(advancedBody_);
    connect(advancedToggle_, &QToolButton::clicked, this, [this] { setAdvanced(!advanced_); });
    // The audit takes the metadata choice as one of its inputs, so a result from before the change
    // no longer fits and a new scan is started.
    connect(excludeMetadata_, &QCheckBox::toggled, this, [this](bool on) {
        form_->setExcludeMetadata(on);
        form_->scan();
    });
    connect(split_, &QCheckBox::toggled, this, [this](bool on) { form_->setSplit(on); });
    connect(splitMethod_, &QComboBox::activated, this,
            [this](int i) { form_->setSplitMethod(splitMethod_->itemData(i).toString()); });
    connect(partSize_, &QLineEdit::textEdited, this, [this](const QString& s) { form_->setPartSize(s); });
    connect(partCount_, &QLineEdit::textEdited, this, [this](const QString& s) { form_->setPartCount(s); });
    return c;
}

// Like the open state of the source list, this belongs to the view, so the form sends no signal
// and the refresh is made here.
void HalvernCompressionView::setAdvanced(bool open) {
    advanced_ = open;
    refresh();
}

QWidget* HalvernCompressionView::sourceArea() const { return sourceList_; }
QAbstractButton* HalvernCompressionView::pickButton() const { return pick_; }

void HalvernCompressionView::placeSections() {
    // In the overlay, once items are chosen, the list moves to the end.
    const bool last = form_->embedded && !form_->sources.isEmpty();
    // With six sections the last position is 5, otherwise the card sits at 1, below name and
    // location. Removing the card leaves five sections before the stretch, so inserting at 5 puts
    // it after them and still ahead of the stretch. When the card is already in place the layout
    // is left alone.
    const int wanted = last ? int(sections_.size()) - 1 : 1;
    if (column_->indexOf(sourceCard_) != wanted) {
        column_->removeWidget(sourceCard_);
        column_->insertWidget(wanted, sourceCard_);
    }
}

// Asks for isHidden() and not isVisible(): the latter is false for everything until the window is
// shown, while the former reports what refresh() decided. The stretch has no widget and is
// skipped.
QStringList HalvernCompressionView::sectionOrder() const {
    QStringList names;
    for (int i = 0; i < column_->count(); ++i)
        if (QWidget* w = column_->itemAt(i)->widget(); w && !w->isHidden()) names << w->objectName();
    return names;
}

QWidget* HalvernCompressionView::section(const QString& name) const {
    for (QWidget* s : sections_)
        if (s->objectName() == name) return s;
    return nullptr;
}

// Writes the entire form into the widgets and runs after any change to it. It must not write to
// the form: a change here would emit changed() and call it again from within.
void HalvernCompressionView::refresh() {
    const HalvernCompressionForm& f = *form_;
    placeSections();
    header_->parentWidget()->setContentsMargins(24, f.embedded ? 17 : 27, 24, f.embedded ? 24 : 19);
    name_->setVisible(!f.separate);
    separateNote_->setVisible(f.separate);
    // The text is set only when it differs. Setting the same text after each keystroke would move
    // the cursor to the end while the user edits in the middle of the name.
    if (name_->text() != f.filename) name_->setText(f.filename);
    place_->setText(displayName(f.destination));
    place_->setToolTip(f.destination.toLocalFile());

    sourceToggle_->setIcon(
        symbolIcon(showSources_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right")));
    sourceCount_->setText(QString::number(f.sources.size()));
    // The list shares the form's items; it makes rows only for those it can show.
    sourceList_->setFixedHeight(std::min(23 * int(f.sources.size()), 90));
    // The height set just before is 23 for each item, up to 90. Three items give 69; four would
    // need 92 and are held at 90, so longer lists do not push the sections below further down.
    sourceList_->setSources(f.sources);
    sourceList_->setVisible(showSources_ && !f.sources.isEmpty());
    sourceEmpty_->setVisible(showSources_ && f.sources.isEmpty());

    for (QAbstractButton* b : purposeCards_)
        quietly(b, [&] { b->setChecked(b->objectName() == f.purpose.rawValue()); });

    // A format that cannot be protected is shown as the tar family, and the row with the exact
    // variant appears. For the other formats findData() returns -1, which leaves the hidden box
    // without a selection.
    formatChoice_->setValue(f.canProtect() ? f.format : QStringLiteral("tar"));
    tarRow_->setVisible(!f.canProtect());
    quietly(tarVariant_, [&] { tarVariant_->setCurrentIndex(tarVariant_->findData(f.format)); });
    strengthText_->setText(strengthLabel(f));
    slider_->setLevel(f.level);
    // Only plain tar has no strength to set; the compressed variants such as tgz keep the slider.
    slider_->setEnabled(f.format != QLatin1String("tar"));
    overviewFormat_->setText(f.format.toUpper());
    overviewStrength_->setText(strengthLabel(f));
    overviewPurpose_->setText(f.purpose.title());
    overviewMetadata_->setText(QStringLiteral("✓ ") +
                               (f.excludeMetadata ? halvernText(QStringLiteral("清理 macOS 辅助文件"))
                                                  : halvernText(QStringLiteral("包含源目录中的辅助文件"))));
    overviewSettings_->setText(QStringLiteral("✓ ") +
                               halvernFormat(QStringLiteral("采用 %@ 设置"), f.format.toUpper()));
    windowsCheck_->setVisible(f.purpose == CompressionPurpose::windows);
    if (separate_) quietly(separate_, [&] { separate_->setChecked(f.separate); });

    protectNote_->setVisible(!f.canProtect());
    protect_->setEnabled(f.canProtect());
    // The tick can stay set while the format allows no password. Visibility here, and the password
    // taken in save(), therefore test both the format and the tick.
    quietly(protect_, [&] { protect_->setChecked(f.protect); });
    passwordRows_->setVisible(f.canProtect() && f.protect);
    const auto echo = f.reveal ? QLineEdit::Normal : QLineEdit::Password;
    password_->setEchoMode(echo);
    confirmation_->setEchoMode(echo);
    if (password_->text() != f.password) password_->setText(f.password);
    if (confirmation_->text() != f.confirmation) confirmation_->setText(f.confirmation);
    eye_->setIcon(symbolIcon(f.reveal ? QStringLiteral("eye.slash") : QStringLiteral("eye")));
    eye_->setAccessibleName(f.reveal ? halvernText(QStringLiteral("隐藏密码"))
                                     : halvernText(QStringLiteral("显示密码")));
    quietly(savePassword_, [&] { savePassword_->setChecked(f.savePassword); });

    advancedToggle_->setArrowType(advanced_ ? Qt::DownArrow : Qt::RightArrow);
    advancedBody_->setVisible(advanced_);
    quietly(excludeMetadata_, [&] { excludeMetadata_->setChecked(f.excludeMetadata); });
    quietly(split_, [&] { split_->setChecked(f.split); });
    split_->setEnabled(f.canProtect());
    // The split tick likewise survives a change to a format without volumes, so the rows below
    // depend on both. The choice between size and count is offered with plan options only, though
    // the row for the current method shows either way.
    const bool splitting = f.canProtect() && f.split;
    splitMethod_->setVisible(splitting && f.planOptions);
    quietly(splitMethod_, [&] { splitMethod_->setCurrentIndex(splitMethod_->findData(f.splitMethod)); });
    const bool bySize = f.splitMethod == QLatin1String("size");
    sizeRow_->setVisible(splitting && bySize);
    countRow_->setVisible(splitting && !bySize);
    countNote_->setVisible(splitting && !bySize);
    if (partSize_->text() != f.partSize) partSize_->setText(f.partSize);
    if (partCount_->text() != f.partCount) partCount_->setText(f.partCount);

    QString footer;
    // The footer shows the number of items and adds their total size once the audit has delivered
    // it. An overlay shows no summary, and an empty text hides the label.
    if (!f.embedded && !f.sources.isEmpty()) {
        footer = halvernPlural(QStringLiteral("%lld 个项目"), qlonglong(f.sources.size()));
        if (f.audit) footer += QStringLiteral(" · ") + byteLabel(f.audit->size);
    }
    summary_->setText(footer);
    summary_->setVisible(!footer.isEmpty());
    create_->setEnabled(!f.sources.isEmpty());
    // An overlay has to fit whatever size its window has, so no minimum may hold it back there.
    setMinimumSize(f.embedded ? QSize(0, 0) : QSize(675, 485));
    // The sheet follows the form's flag in both directions. Closing it by hand resets the flag, so
    // the next press of the check button is a real change again and opens a new one.
    if (f.showIssues && !issues_) showIssuesSheet();
    if (!f.showIssues && issues_) issues_->close();
}

// Builds the sheet from the audit as it stands now; its texts are not updated if another audit
// finishes while it is open. Without an audit or warnings it holds just the summary and the
// closing button.
void HalvernCompressionView::showIssuesSheet() {
    auto* sheet = new QDialog(window());
    // Recorded before the sheet opens, so a refresh arriving meanwhile finds it and does not make
    // a second one.
    issues_ = sheet;
    sheet->setObjectName(QStringLiteral("issues"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(halvernText(QStringLiteral("Windows 文件名兼容性")));
    sheet->setFixedWidth(470);
    sheet->setMaximumHeight(425);
    auto* l = new QVBoxLayout(sheet);
    l->setContentsMargins(20, 20, 20, 20);
    l->setSpacing(12);
    l->addWidget(label(halvernText(QStringLiteral("Windows 文件名兼容性")), 1.4, true));
    auto* summary = new QLabel(form_->compatibilitySummary());
    summary->setObjectName(QStringLiteral("issuesSummary"));
    summary->setWordWrap(true);
    l->addWidget(summary);
    if (form_->audit && !form_->audit->warnings.isEmpty()) {
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        auto* list = new QWidget;
        auto* ll = new QVBoxLayout(list);
        ll->setSpacing(8);
        for (const QString& warning : form_->audit->warnings) {
            auto* w = new QLabel(halvern::displayLines(warning));
            w->setObjectName(QStringLiteral("warning"));
            w->setWordWrap(true);
            w->setTextInteractionFlags(Qt::TextSelectableByMouse);
            ll->addWidget(w);
        }
        ll->addStretch(1);
        scroll->setWidget(list);
        l->addWidget(scroll, 1);
        // The audit can count more warnings than it keeps as text. With 100 texts and a count of
        // 250 the note says that the first 100 are shown; with equal numbers it is left out.
        if (form_->audit->warnings.size() < form_->audit->warningCount) {
            auto* note = label(
                halvernPlural(QStringLiteral("显示前 %lld 条提示"), qlonglong(form_->audit->warnings.size())),
                1.0, false, true);
            note->setObjectName(QStringLiteral("issuesNote"));
            l->addWidget(note);
        }
    }
    auto* done = new QPushButton(halvernText(QStringLiteral("完成")));
    done->setDefault(true);
    l->addWidget(row({nullptr, done}));
    connect(done, &QPushButton::clicked, sheet, &QDialog::close);
    QPointer<HalvernCompressionForm> form(form_);
    // A sheet destroyed along with its window does not report finished, so destroyed is handled as
    // well and the flag cannot stay set. When both arrive, the second finds the flag already
    // false. The guarded pointer covers a form that went first.
    connect(sheet, &QDialog::finished, this, [form] {
        if (form) form->setShowIssues(false);
    });
    connect(sheet, &QObject::destroyed, this, [form] {
        if (form) form->setShowIssues(false);
    });
    // Returns at once and does not wait for the sheet, so the refresh that led here can finish.
    sheet->open();
}

void HalvernCompressionView::dragEnterEvent(QDragEnterEvent* event) {
    // Takes any drag that carries URLs, local or not; which of them are files is sorted out at the
    // drop. Accepting here is what makes Qt deliver the later drag events.
    if (!event->mimeData()->hasUrls()) return event->ignore();
    dragging_ = true;
    update();
    event->acceptProposedAction();
}

void HalvernCompressionView::dragLeaveEvent(QDragLeaveEvent*) {
    dragging_ = false;
    update();
}

void HalvernCompressionView::dropEvent(QDropEvent* event) {
    // A drop is not followed by a leave event, so the frame drawn while dragging has to be removed
    // here as well.
    dragging_ = false;
    update();
    QList<QUrl> files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) files << url;
    // Web addresses and other non-local URLs were left out above. If nothing remains, the drop is
    // refused before the form is touched.
    if (files.isEmpty()) return event->ignore();
    event->acceptProposedAction();
    // One step per item, in the drop's order.
    for (const QUrl& url : files) form_->updateSources(form_->sources + QList<QUrl>{url});
}

void HalvernCompressionView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!dragging_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(HalvernStyle::purple(), 3, Qt::CustomDashLine);
    // Dash lengths are in units of the pen's width: at width 3 they come to 5 pixels drawn and 4
    // left open. The rectangle below is moved in by 1.5, half the pen, so the stroke is not cut
    // off at the widget's edge.
    pen.setDashPattern({5.0 / 3, 4.0 / 3});
    p.setPen(pen);
    p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 11, 11);
}

// ---------------------------------------------------------------------------------------------
// CreationWorkspaceOverlay

CreationWorkspaceOverlay::CreationWorkspaceOverlay(QWidget* window, std::function<void()> cancelAction)
    : QWidget(window), cancel(std::move(cancelAction)) {
    setObjectName(QStringLiteral("CreationWorkspaceOverlay"));
    // Keeps mouse events on the overlay from passing to the workspace window, which is its parent
    // and would otherwise receive the ones it leaves alone.
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(window->rect());
    // A child is not resized with its parent when no layout manages it, so the overlay watches the
    // window and follows its size.
    window->installEventFilter(this);
}

void CreationWorkspaceOverlay::setView(HalvernCompressionView* view) {
    view_ = view;
    view->setParent(this);
    // The overlay may already have its final size, in which case no resize event would come to
    // place the view. The handler ignores its argument, so null is acceptable.
    resizeEvent(nullptr);
}

// Only observes: it returns false, so the window still handles its own resize.
bool CreationWorkspaceOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return false;
}

void CreationWorkspaceOverlay::resizeEvent(QResizeEvent*) {
    // Leaves 20 free at the sides, 36 above and 4 below. A window of 900 by 700 gives a view of
    // 860 by 660 at (20, 36).
    if (view_) view_->setGeometry(rect().adjusted(20, 36, -20, -4));
}

void CreationWorkspaceOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Dims the window behind with black at an alpha of 31 out of 255, about an eighth.
    p.fillRect(rect(), QColor(0, 0, 0, 31));
    if (view_) {
        p.setRenderHint(QPainter::Antialiasing);
        // The line runs half a pixel outside the view. The view is a child and paints over the
        // overlay, so a line within its bounds would be covered.
        const QRectF r = QRectF(view_->geometry()).adjusted(-0.5, -0.5, 0.5, 0.5);
        p.setPen(QColor(0, 0, 0, 18));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 24, 24);
    }
}

// Clicks beside the dialog end here and do nothing.
void CreationWorkspaceOverlay::mousePressEvent(QMouseEvent* event) { event->accept(); }
void CreationWorkspaceOverlay::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void CreationWorkspaceOverlay::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

// ---------------------------------------------------------------------------------------------
// CompressionDialog

void CompressionDialog::installHooks() {
    // A function-local static is initialised once, so further dialogs do not install the hooks
    // again. The hooks capture nothing and find the overlay through the window passed in, which
    // keeps them usable after the dialog that installed them is gone.
    static const bool installed = [] {
        windowServices().cancelCreationOverlay = [](QWidget* window) {
            return CompressionDialog::cancelOverlay(window);
        };
        browserCommands().creationPresenting = [](QWidget* window) {
            return CompressionDialog::isPresenting(window);
        };
        return true;
    }();
    (void)installed;
}

// The form is made with plan options on, which brings in the switch for separate archives and the
// choice of split method. No window is built yet; present() decides which kind is needed.
CompressionDialog::CompressionDialog(const QList<QUrl>& sources, CreateAction onCreatePlan, QObject* parent)
    : QObject(parent),
      form_(std::make_unique<HalvernCompressionForm>(sources, true)),
      createAction_(std::move(onCreatePlan)) {
    installHooks();
}

QWidget* CompressionDialog::ownWindow() {
    // Made when first needed: a dialog laid over a workspace window never needs its own.
    if (window_) return window_;
    auto* window = new QWidget(nullptr, Qt::Window);
    // Closing merely hides the window, so it can be shown again with the same view. It is deleted
    // in the destructor.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(halvernText(QStringLiteral("创建压缩包")));
    window->resize(823, 640);
    window->setMinimumSize(685, 530);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The list of items starts open when there are none, since it then holds the hint where to
    // drop files.
    ownView_ = new HalvernCompressionView(form_.get(), form_->sources.isEmpty(), window);
    layout->addWidget(ownView_);
    wire(ownView_);
    // Reports the window's close event to eventFilter(), which is how closing by the title bar
    // ends up clearing the form.
    window->installEventFilter(this);
    window_ = window;
    return window_;
}

HalvernCompressionView* CompressionDialog::ownView() {
    // Called for its side effect: the view is made together with the window.
    ownWindow();
    return ownView_;
}

CompressionDialog::~CompressionDialog() {
    if (keyMonitor_) qApp->removeEventFilter(this);
    // The form holds every item and the views what they show: once all are gone, what they
    // held goes back to the system.
    form_.reset();
    QObject* last = nullptr;
    // Both are deleted later, in the order in which they are queued here, so the last one present
    // is the one to wait for before memory is released. If neither exists, the release happens at
    // once.
    for (QWidget* widget : {static_cast<QWidget*>(overlay_.data()), window_.data()}) {
        if (!widget) continue;
        widget->deleteLater();
        last = widget;
    }
    // destroyed() comes before the widget's children go: the release waits for the next turn.
    if (last)
        connect(last, &QObject::destroyed, [] { QTimer::singleShot(0, [] { releaseFreedMemory(); }); });
    else
        releaseFreedMemory();
}

// Used for the view in the window and for the one in the overlay, so both have the same behaviour
// behind their buttons.
void CompressionDialog::wire(HalvernCompressionView* view) {
    connect(view, &HalvernCompressionView::cancelRequested, this, &CompressionDialog::close);
    connect(view, &HalvernCompressionView::confirmRequested, this, &CompressionDialog::save);
    connect(view, &HalvernCompressionView::pickPasswordRequested, this, &CompressionDialog::pickPassword);
}

void CompressionDialog::configure(const QString& name, const QUrl& destination) {
    // A blank name leaves the form's own name in place. A name with a recognised archive suffix
    // also selects that format, and this comes first so that the given name is the last one
    // written, whatever choosing a format does to it.
    if (!name.trimmed().isEmpty()) {
        if (auto fmt = HalvernCompressionForm::formatInFilename(name)) form_->choose(*fmt);
        form_->setFilename(name);
    }
    form_->setDestination(destination);
}

void CompressionDialog::present(QWidget* attachedTo) {
    // An overlay can be declined, and then nothing is shown and no window is opened instead.
    // isPresented() tells the caller how it went.
    if (attachedTo) return attach(attachedTo);
    QWidget* window = ownWindow();
    window->show();
    window->raise();
    window->activateWindow();
}

void CompressionDialog::attach(QWidget* window) {
    // Declines when this dialog already has an overlay, when there is no window or it carries
    // another dialog's overlay, and while something modal is up. Two overlays on one window would
    // compete for its keys and its focus.
    if (overlay_ || !window || isPresenting(window) || QApplication::activeModalWidget()) return;
    for (QWidget* child : window->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible() && child->isModal()) return;
    // Set before the view is made, so its first refresh already uses the overlay's margins,
    // section order and minimum size.
    form_->setEmbedded(true);
    workspace_ = window;
    // Must be read before the overlay takes the focus; close() gives it back to this widget.
    previousFocus_ = window->focusWidget();
    // The overlay can outlast the dialog until its deferred deletion, so its cancel action checks
    // that the dialog still exists.
    QPointer<CompressionDialog> self(this);
    auto* overlay = new CreationWorkspaceOverlay(window, [self] {
        if (self) self->close();
    });
    auto* view = new HalvernCompressionView(form_.get(), form_->sources.isEmpty());
    wire(view);
    overlay->setView(view);
    overlay_ = overlay;
    overlay->show();
    overlay->raise();
    view->show();
    view->nameField()->setFocus();
    // The focus is set again on the next turn of the event loop, in case something handled in
    // between moved it. The field is the timer's context, so nothing happens if it was deleted by
    // then.
    QTimer::singleShot(0, view->nameField(), [field = view->nameField()] { field->setFocus(); });
    // Installed on the application and not on the window, because key events go to whichever
    // widget has the focus. keyMonitor_ records it so that close() and the destructor know to
    // remove it.
    qApp->installEventFilter(this);
    keyMonitor_ = true;
}

bool CompressionDialog::isPresented() const {
    return (overlay_ && overlay_->parentWidget()) || (window_ && window_->isVisible());
}

// Searches the window's direct children and not this dialog's own record, so an overlay is found
// whichever dialog put it there.
bool CompressionDialog::isPresenting(QWidget* window) {
    if (!window) return false;
    return window->findChild<CreationWorkspaceOverlay*>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
}

// The answer says whether there was an overlay to cancel. Its cancel action ends in close(), so on
// return the overlay is already detached from the window.
bool CompressionDialog::cancelOverlay(QWidget* window) {
    if (!window) return false;
    auto* overlay = window->findChild<CreationWorkspaceOverlay*>(QString(), Qt::FindDirectChildrenOnly);
    if (!overlay) return false;
    if (overlay->cancel) overlay->cancel();
    return true;
}

// The tick for saving counts only while a password is really used. Left over from an earlier
// format, it has no effect.
bool CompressionDialog::savePasswordOnSuccess() const {
    return form_->canProtect() && form_->protect && form_->savePassword;
}

void CompressionDialog::close() {
    if (overlay_) {
        CreationWorkspaceOverlay* overlay = overlay_;
        // Cleared before anything else happens, so a nested call to close() finds no overlay and
        // does not take it down twice. The local pointer carries on from here.
        overlay_ = nullptr;
        overlay->hide();
        // Detaching makes isPresenting() false immediately, although the deletion itself waits for
        // the event loop. The window can take a new overlay straight away.
        overlay->setParent(nullptr);
        overlay->deleteLater();
        if (workspace_) {
            // The earlier focus is restored only if that widget still sits in the same window; if
            // it was deleted or moved, the window itself takes the focus.
            if (previousFocus_ && previousFocus_->window() == workspace_)
                previousFocus_->setFocus();
            else
                workspace_->setFocus();
        }
        if (keyMonitor_) qApp->removeEventFilter(this);
        keyMonitor_ = false;
        workspace_ = nullptr;
        previousFocus_ = nullptr;
        // Comes after the dialog has been taken off the window. Anything wanted from the form,
        // such as the request built in save(), must have been read by now.
        form_->clear();
        if (onClosed) onClosed();
    }
    // The window's path needs no clearing here: its close event passes through eventFilter(),
    // which clears the form and reports the closing.
    if (window_ && window_->isVisible()) window_->close();
}

void CompressionDialog::pickPassword() {
    QPointer<CompressionDialog> self(this);
    // The answer may arrive after the dialog is gone, so the pointer is checked first, and no
    // password means no change. Both fields are filled, so the user need not confirm a password
    // taken from the book.
    auto done = [self](std::optional<QString> password) {
        if (!self || !password) return;
        self->form_->setPassword(*password);
        self->form_->setConfirmation(*password);
    };
    auto& pick = workspaceServices().choosePasswordForCreation;
    // The picker belongs to the window the user is looking at: the workspace under an overlay,
    // otherwise the dialog's own.
    QObject* parent = overlay_ ? static_cast<QObject*>(workspace_.data()) : window_.data();
    if (pick) return pick(parent, done);
    // Without a password book: it holds nothing.
    AlertRequest request;
    request.messageText = halvernText(QStringLiteral("尚未保存密码"));
    request.buttons = {{halvernText(QStringLiteral("确定")), ButtonRole::normal}};
    presentAlert(request);
}

void CompressionDialog::save() {
    // Panels and alerts below wait for an answer while events continue, and Ctrl+S queues further
    // calls. The flag lets those pass without effect, and the guard object clears it on each way
    // out, early returns included.
    if (saving_) return;
    saving_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{saving_};
    HalvernCompressionForm& f = *form_;
    // The password is passed on only if the format supports one and protection is ticked. Text
    // left in the field does not lead to an encrypted archive by itself.
    const std::optional<QString> password =
        f.canProtect() && f.protect ? std::optional<QString>(f.password) : std::nullopt;
    // Checks the settings before any question or panel, so the user does not choose a target for
    // settings that are then refused.
    if (auto message = f.validation())
        return notifyError(halvernText(QStringLiteral("请检查压缩设置")), *message);
    // Asks for the Windows purpose only, and only when a finished audit reports warnings or
    // unreadable items. While the audit is still running there is nothing to report and creation
    // goes on.
    if (f.purpose == CompressionPurpose::windows && f.audit &&
        (f.audit->warningCount >= 1 || f.audit->unreadable >= 1)) {
        AlertRequest request;
        request.messageText = halvernText(QStringLiteral("仍要创建 Windows 用途的压缩包吗？"));
        request.informativeText =
            f.compatibilitySummary() + halvernText(QStringLiteral("\n源文件名会按原样写入。"));
        request.buttons = {{halvernText(QStringLiteral("返回检查")), ButtonRole::cancel},
                           {halvernText(QStringLiteral("继续创建")), ButtonRole::normal}};
        // Index 1 is the second button, the one to continue. Any other answer returns with the
        // dialog still open.
        if (presentAlert(request).buttonIndex() != 1) return;
    }
    // The download folder proposed for a new archive is made when it is missing, as the
    // desktop makes it at login; one that cannot be made is said here, before any panel.
    if (f.destination.isLocalFile() && QDir::cleanPath(f.destination.toLocalFile()) == downloadFolder() &&
        !QFileInfo(downloadFolder()).isDir()) {
        const DownloadFolder made = ensureDownloadFolder();
        if (made.error != 0)
            return notifyError(halvernText(QStringLiteral("请检查压缩设置")),
                               halvernFormat(QStringLiteral("无法创建下载文件夹“%1$@”：%2$@"),
                                             displayName(made.path), systemErrorText(made.error)));
    }
    QUrl destination;
    // From here destination is a folder when each item gets an archive of its own, and the
    // archive's path otherwise. The flag in the request tells the receiver which of the two it is.
    if (f.separate) {
        if (f.embedded) {
            destination = f.destination;
        } else {
            const auto folder = chooseDirectory(halvernText(QStringLiteral("存储压缩包")), f.destination);
            if (!folder) return;
            destination = *folder;
        }
    } else {
        QString target;
        if (f.embedded) {
            // The suffix is added unless the name already ends in the chosen format. With zip
            // chosen, "a" becomes "a.zip" and "a.zip" stays; with 7z chosen, "a.zip" becomes
            // "a.zip.7z".
            const QString name = HalvernCompressionForm::formatInFilename(f.filename) == f.format
                                     ? f.filename
                                     : f.filename + QLatin1Char('.') + f.format;
            target = QDir(f.destination.toLocalFile()).filePath(name);
            // An overlay has no save panel to check the name, so the check is made here and its
            // exception becomes an alert. The panel in the other branch runs the same check
            // through its validate callback.
            try {
                CreationOutput::ensureAvailable(target);
            } catch (...) {
                return notifyError(halvernText(QStringLiteral("请检查压缩设置")),
                                   errorText(std::current_exception()));
            }
        } else {
            SavePanelRequest request;
            request.title = halvernText(QStringLiteral("存储压缩包"));
            request.prompt = halvernText(QStringLiteral("存储压缩包"));
            request.message = halvernText(QStringLiteral("请选择新的名称。已有归档及其分卷受到保护。"));
            request.directory = f.destination;
            request.proposedName = f.filename;
            request.canCreateDirectories = true;
            request.allowedSuffixes = {f.format};
            // Passes the check's exception back as text, since the panel expects a message and not
            // a throw; an empty one stands for an acceptable name.
            request.validate = [](const QUrl& url) -> QString {
                try {
                    CreationOutput::ensureAvailable(url.toLocalFile());
                    return {};
                } catch (...) {
                    return errorText(std::current_exception());
                }
            };
            const auto chosen = presentSavePanel(request);
            if (!chosen) return;
            target = chosen->toLocalFile();
        }
        // exists() follows links and answers false for a link whose target is missing. The second
        // test finds such a link, so its name counts as taken too.
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            return notifyError(halvernText(QStringLiteral("目标文件已存在")),
                               halvernText(QStringLiteral("请选择新的名称。")));
        const QString resolvedTarget = resolved(target);
        for (const QUrl& source : f.sources) {
            // Both sides are resolved, so a folder reached through a link is still recognised. The
            // added slash limits the match to whole names: for the source /data/a, the target
            // /data/a/x.zip is inside, while /data/ab.zip is not.
            const QString s = resolved(source.toLocalFile());
            if (resolvedTarget == s || resolvedTarget.startsWith(s + QLatin1Char('/')))
                return notifyError(halvernText(QStringLiteral("请选择其他存储位置")),
                                   halvernText(QStringLiteral("压缩包不能保存到本次要压缩的文件夹内。")));
        }
        destination = QUrl::fromLocalFile(target);
    }
    if (onPasswordSavingPreference) onPasswordSavingPreference(savePasswordOnSuccess());
    // Filled before close(), which clears the form that these values are read from.
    CompressionDialogRequest request{f.sources,    destination,     f.format,          f.level,   password,
                                     f.volumeMB(), f.volumeCount(), f.excludeMetadata, f.separate};
    // The creation starts after the dialog has closed, from a local copy of the action, so it can
    // show its own windows without this one in the way.
    const CreateAction action = createAction_;
    close();
    if (action) action(request);
}

bool CompressionDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close) {
        form_->clear();
        // Deferred because the window is still visible while it handles its close event. On the
        // next turn isPresented() gives a true answer, and a dialog that was shown again in the
        // meantime is not reported as closed.
        if (onClosed)
            QTimer::singleShot(0, this, [this] {
                if (onClosed && !isPresented()) onClosed();
            });
        return false;
    }
    // Qt sends this event ahead of shortcut handling. Accepting it makes the key arrive as an
    // ordinary key press, which the branch below then handles; otherwise a shortcut of the window
    // could run behind the overlay.
    if (keyMonitor_ && event->type() == QEvent::ShortcutOverride) {
        // Keys the dialog takes must not reach the window's shortcuts first.
        auto* key = static_cast<QKeyEvent*>(event);
        if (takesKey(watched, key)) {
            key->accept();
            return true;
        }
        return false;
    }
    if (keyMonitor_ && event->type() == QEvent::KeyPress)
        return handleKey(watched, static_cast<QKeyEvent*>(event));
    return false;
}

// Limits the filter to widgets of the window under the overlay. The application filter sees events
// for other objects too, such as native window objects, and the type test also makes the cast
// valid. While a modal dialog is open the keys are its own.
bool CompressionDialog::concernsOverlay(QObject* watched) const {
    if (!workspace_ || !overlay_ || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != workspace_.data()) return false;
    return !QApplication::activeModalWidget();
}

// Decides for both key events, so a key kept from the shortcuts is also the one that is handled.
// Escape belongs to the dialog with any modifiers; other keys without Control pass, so typing
// works.
bool CompressionDialog::takesKey(QObject* watched, QKeyEvent* event) const {
    if (!concernsOverlay(watched)) return false;
    if (event->key() == Qt::Key_Escape) return true;
    if (!(event->modifiers() & Qt::ControlModifier)) return false;
    switch (event->key()) {
        case Qt::Key_W:
        case Qt::Key_S:
            return true;
        // These combinations go through to the window even while the overlay is up.
        case Qt::Key_Q:
        case Qt::Key_H:
        case Qt::Key_M:
        case Qt::Key_Comma:
        case Qt::Key_QuoteLeft:
        case Qt::Key_AsciiTilde:
            return false;
        case Qt::Key_A:
        case Qt::Key_C:
        case Qt::Key_V:
        case Qt::Key_X:
        case Qt::Key_Z:
        case Qt::Key_Y:
            // Editing keys pass when a text field has the focus, so Ctrl+C copies from the name
            // field. With the focus on a button they are taken, or the window would apply them to
            // its own contents.
            return !editingText();
        // Any other Control combination is taken, even though handleKey() does nothing with most
        // of them: this keeps the covered window's commands from running.
        default:
            return true;
    }
}

bool CompressionDialog::editingText() const {
    // The window's own focus: the field the user is typing in, if any.
    QWidget* focus = workspace_ ? workspace_->focusWidget() : nullptr;
    return qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
           qobject_cast<QPlainTextEdit*>(focus);
}

bool CompressionDialog::handleKey(QObject* watched, QKeyEvent* event) {
    if (!takesKey(watched, event)) return false;
    const bool control = event->modifiers() & Qt::ControlModifier;
    // Closing happens at once, whereas saving waits for the next turn of the event loop, because
    // save() can open panels and wait for them, and the key event should be finished by then.
    // Other taken keys fall through to the return and are swallowed.
    if (event->key() == Qt::Key_Escape || (control && event->key() == Qt::Key_W))
        close();
    else if (control && event->key() == Qt::Key_S)
        QTimer::singleShot(0, this, &CompressionDialog::save);
    return true;
}

}  // namespace halvern

#include "moc_CompressionDialog.cpp"
