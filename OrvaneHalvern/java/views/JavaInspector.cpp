/*
 * Fills a side panel with facts about the active archive entry, or about the whole archive when no
 * catalog entry matches. Signals from the model and session lead to refresh, which starts a
 * background load when the path or loading state changes, and then to rebuild, which replaces the
 * entire page. Load results land in preview_, extra_ or issue_, and a generation number keeps late
 * ones out. Clicks on the page go back to the model and session, which own the selection and the
 * opened code.
 */
#include "java/views/JavaInspector.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/ByteLabel.h"
#include "foundation/DisplayName.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernStyle.h"
#include "java/JavaFailureText.h"
#include "java/JavaSession.h"
#include "java/views/JavaCopy.h"
#include "java/views/JavaViewParts.h"
#include "platform/SymbolIcons.h"
#include "window/WindowColors.h"
#include "window/browsers/MemberPictures.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

namespace {

// The 5 pixels above the text set a caption apart from the previous block, in addition to the
// column's own spacing.
QLabel* caption(const QString& text, QWidget* parent) {
    auto* label =
        plainLabel(text, HalvernStyle::font(11, QFont::Medium), WindowColors::secondaryLabel(), parent);
    label->setContentsMargins(0, 5, 0, 0);
    label->setWordWrap(true);
    return label;
}

// A name in the code font: a long one wraps inside the panel's width instead
// of widening the panel.
QLabel* mono(const QString& text, QWidget* parent, qreal size = 12) {
    auto* label = new NameLabel(text, javaMonospace(size), WindowColors::label(), parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A label and its value on one row, a divider under it.
QWidget* line(const QString& label, const QString& value, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->addWidget(plainLabel(label, HalvernStyle::font(11), WindowColors::secondaryLabel(), box));
    row->addStretch(1);
    auto* shown = plainLabel(value, HalvernStyle::font(11), WindowColors::label(), box);
    shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A long value breaks into more lines, because the panel has no horizontal scrolling to reach
    // the rest of it.
    shown->setWordWrap(true);
    row->addWidget(shown);
    column->addLayout(row);
    column->addWidget(javaDivider(box));
    return box;
}

// The class-file picture keeps its own colours; every other kind is a named symbol drawn in the
// secondary label colour. The ratio is that of the target widget, so the picture is made at its
// screen's resolution.
QPixmap iconPixmap(const JavaFileIcon& icon, int side, qreal ratio) {
    if (icon.kind == JavaFileIcon::classFile) return classFileIcon().pixmap(QSize(side, side), ratio);
    return symbolPixmap(icon.name, QSize(side, side), WindowColors::secondaryLabel(), ratio);
}

QWidget* header(const JavaFileIcon& icon, const QString& title, const QString& subtitle, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("java.inspector.header"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 4);
    row->setSpacing(10);
    auto* picture = new QLabel(box);
    picture->setFixedSize(40, 40);
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(iconPixmap(icon, 22, picture->devicePixelRatioF()));
    picture->setStyleSheet(QStringLiteral("background: rgba(128,128,128,0.10); border-radius: 11px;"));
    row->addWidget(picture);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* name = new NameLabel(title, HalvernStyle::font(15, QFont::DemiBold), WindowColors::label(), box);
    name->setObjectName(QStringLiteral("java.inspector.title"));
    texts->addWidget(name);
    auto* sub = plainLabel(subtitle, HalvernStyle::font(11), WindowColors::secondaryLabel(), box);
    sub->setObjectName(QStringLiteral("java.inspector.subtitle"));
    sub->setWordWrap(true);
    texts->addWidget(sub);
    // The texts take all the width the 40-pixel tile leaves, which gives the wrapping title and
    // subtitle their room.
    row->addLayout(texts, 1);
    return box;
}

// A clickable row for a catalog item: icon, label over title, chevron.
class LinkRow : public QAbstractButton {
public:
    // The icon, label and title are copied out of the item, so the row can still paint after the
    // catalog it came from is gone.
    LinkRow(const JavaItem& item, QWidget* parent)
        : QAbstractButton(parent), icon_(item.icon()), label_(item.label()), title_(displayName(item.title)) {
        setToolTip(plainToolTip(displayName(item.path)));
        setAccessibleName(title_);
        setObjectName(QStringLiteral("java.inspector.link"));
        setFixedHeight(38);
        setCursor(Qt::ArrowCursor);
    }
    QSize sizeHint() const override { return QSize(200, 38); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawPixmap(0, (height() - 18) / 2, iconPixmap(icon_, 18, devicePixelRatioF()));
        // The 18 taken off at the right leave room for the chevron. In a row 200 wide the text
        // runs from 26 to 182 and the chevron starts at 188.
        const int textLeft = 26, textWidth = width() - textLeft - 18;
        QFont small = HalvernStyle::font(10);
        p.setFont(small);
        p.setPen(WindowColors::secondaryLabel());
        p.drawText(QRect(textLeft, 2, textWidth, 15), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(small).elidedText(label_, Qt::ElideRight, textWidth));
        QFont font = HalvernStyle::font(12);
        p.setFont(font);
        p.setPen(WindowColors::label());
        // Eliding in the middle keeps both the start and the ending of a long name readable, while
        // the label above loses its end.
        p.drawText(QRect(textLeft, 18, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(font).elidedText(title_, Qt::ElideMiddle, textWidth));
        p.drawPixmap(
            width() - 12, (height() - 10) / 2,
            symbolPixmap(QStringLiteral("chevron.right"), QSize(10, 10), appPurple(), devicePixelRatioF()));
    }

private:
    JavaFileIcon icon_;
    QString label_;
    QString title_;
};

}  // namespace

// Builds the fixed frame, which is the button and the scroll area, once. Both must exist before
// the closing refresh call, since rebuild sets the button's icon and puts the page into the scroll
// area.
JavaInspector::JavaInspector(WorkspaceModel& model, JavaSession& session, QWidget* parent)
    : QWidget(parent), model_(&model), session_(&session) {
    setObjectName(QStringLiteral("java.inspector"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(0);
    overviewButton_ = new QToolButton(this);
    overviewButton_->setObjectName(QStringLiteral("java.inspector.overview"));
    overviewButton_->setAutoRaise(true);
    overviewButton_->setFixedHeight(42);
    overviewButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    overviewButton_->setFont(HalvernStyle::font(13, QFont::DemiBold));
    overviewButton_->setText(halvernText(QStringLiteral("JAR 概览")));
    // The handler only clears the selection and leaves the page alone. The panel reacts when the
    // model reports the change.
    connect(overviewButton_, &QToolButton::clicked, this, [this] {
        if (model_) model_->setSelected({});
    });
    auto* top = new QHBoxLayout;
    top->setContentsMargins(13, 0, 13, 0);
    top->addWidget(overviewButton_);
    top->addStretch(1);
    column->addLayout(top);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("java.inspector.scroll"));
    // The page follows the width of the viewport, and with the horizontal bar off its contents
    // have to wrap to stay visible.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border-radius: 18px; }"));
    column->addWidget(scroll_, 1);
    // Either signal can change what item finds or the loading part of the load key, so both lead
    // to the same refresh.
    for (auto signal : {&JavaSession::catalogChanged, &JavaSession::loadingChanged})
        connect(&session, signal, this, &JavaInspector::refresh);
    connect(&model, &WorkspaceModel::changed, this, &JavaInspector::refresh);
    // Its colours are taken while it is built: a switch of the appearance builds it again.
    connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, this, [this] {
        // The key says nothing about colours, so without clearing it rebuild would find it
        // unchanged and keep the old page.
        shownKey_.clear();
        rebuild();
    });
    refresh();
}

// Cancels a load still under way, as its result has no panel left to go to.
JavaInspector::~JavaInspector() {
    if (task_) task_->cancel();
}

// Looks up the active node's path in the session's catalog. It gives null without a model,
// session, active node or catalog, or when the catalog has no such path. Use the pointer at once
// and do not store it: this method's own hold on the catalog ends on return.
const JavaItem* JavaInspector::item() const {
    if (!model_ || !session_) return nullptr;
    const ArchiveNode* node = model_->activeNode();
    const std::shared_ptr<const JavaCatalog> catalog = session_->catalog();
    if (!node || !catalog) return nullptr;
    return catalog->find(node->path());
}

// Prefers the separately parsed class over the catalog's entry, but only while its path matches
// the current item, so a result for one class cannot appear under another. Returns a copy, which
// stays valid if the session changes its catalog.
std::optional<JavaItem> JavaInspector::shown() const {
    const JavaItem* current = item();
    if (!current) return std::nullopt;
    if (extra_ && extra_->path == current->path) return extra_;
    return *current;
}

// Picks the hidden form for sensitive text, otherwise the formatted form if there is one,
// otherwise the original. The sensitive test must come first, or the formatted text would show
// what the hidden form leaves out.
QString JavaInspector::previewText(const JavaText& text) {
    QString shown =
        text.sensitive() ? text.hidden() : (text.formatted() ? *text.formatted() : text.original());
    // Characters are cut before lines, which also bounds the split. Fifty lines of 100 characters
    // stop at 1800, in the 18th line, so the line limit never acts. With 200 lines of 10
    // characters, 1800 leaves 164 lines, and the first 30 remain.
    shown.truncate(1800);
    const QStringList lines = shown.split(QLatin1Char('\n'));
    if (lines.size() > 30) shown = lines.mid(0, 30).join(QLatin1Char('\n'));
    return shown;
}

// Runs on each model or session signal, so it must be cheap when nothing relevant changed:
// startLoad depends on loadKey_, and rebuild checks a key of its own.
void JavaInspector::refresh() {
    if (!model_ || !session_) return;
    const JavaItem* current = item();
    // The loading state is part of the key so that the same path is tried again once the session
    // finishes loading. Until then startLoad does not parse single classes.
    const QString key = (current ? current->path : QString()) +
                        (session_->loading() ? QStringLiteral("true") : QStringLiteral("false"));
    if (!started_ || key != loadKey_) {
        started_ = true;
        loadKey_ = key;
        startLoad();
    }
    // A hidden panel skips the page work here, except for the first page, which is built in any
    // case.
    if (isVisible() || !content_) rebuild();
}

// Drops everything known about the previous item, then starts at most one task: reading a text
// entry, or parsing a class the catalog holds unparsed. Other items need no load. The results are
// reset before the early return, so an item without a load does not inherit an old preview or
// message.
void JavaInspector::startLoad() {
    if (task_) task_->cancel();
    task_.reset();
    // Each call takes a new number, and its callbacks compare theirs with the current one. If item
    // A started load 4 and item B load 5, a late answer for A still carries 4 and is ignored.
    const int generation = ++generation_;
    preview_.reset();
    issue_.reset();
    extra_.reset();
    const JavaItem* current = item();
    const std::shared_ptr<const JavaCatalog> catalog = session_ ? session_->catalog() : nullptr;
    if (!current || !catalog || !catalog->archive) return;
    const QString path = current->path;
    auto failed = [this, generation](const std::exception_ptr& error) {
        try {
            // Rethrowing is the way to learn the type behind an exception_ptr. A standard
            // exception supplies its own message; anything else gets the general text for invalid
            // data.
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            issue_ = javaErrorText(e);
        } catch (...) {
            issue_ = javaFailureText(JavaFailure::invalid);
        }
        (void)generation;
    };
    if (current->text()) {
        // The work captures the catalog's shared pointer and a copy of the path, not the panel's
        // fields. The archive therefore stays alive while it is read, even if the session moves to
        // another catalog.
        task_ = javaBackground(
            this,
            [catalog, path] {
                const std::string bytes = catalog->archive->data(path.toStdString(), JavaText::maximumSize);
                // The size is passed explicitly, so zero bytes inside the entry do not end the
                // text early.
                return JavaText(QByteArray(bytes.data(), qsizetype(bytes.size())), path);
            },
            [this, generation, failed](TaskOutcome<JavaText> outcome) {
                // This test comes before any field is written, so an outdated or cancelled outcome
                // leaves the newer item's state alone.
                if (generation != generation_ || outcome.wasCancelled()) return;
                if (outcome.succeeded())
                    preview_ = outcome.get();
                else
                    failed(outcome.error());
                // Clearing the key forces rebuild to make a new page with the result, whatever the
                // key reads.
                shownKey_.clear();
                rebuild();
            });
    } else if (current->isClass() && !current->parsed && session_ && !session_->loading()) {
        task_ = javaBackground(
            this, [catalog, path] { return catalog->item(path); },
            [this, generation, failed](TaskOutcome<JavaItem> outcome) {
                // The parsed item goes into extra_ and the catalog stays as it is; shown brings
                // the two together.
                if (generation != generation_ || outcome.wasCancelled()) return;
                if (outcome.succeeded())
                    extra_ = outcome.get();
                else
                    failed(outcome.error());
                shownKey_.clear();
                rebuild();
            });
    }
}

// Shared by the link rows and type names. It changes the selection first and then has the session
// reveal the path, without building a page itself.
void JavaInspector::select(const QString& path) {
    if (!model_ || !session_) return;
    model_->setSelected({path});
    session_->reveal(path);
}

// Builds a whole new page instead of updating widgets in place. The builders can therefore read
// the state once, but whatever affects the page must be in the key or clear it, or the change
// stays invisible.
void JavaInspector::rebuild() {
    const std::optional<JavaItem> current = shown();
    const std::shared_ptr<const JavaCatalog> catalog = session_ ? session_->catalog() : nullptr;
    // The panel is rebuilt, and its scroll reset, only when what it shows changed.
    QString key =
        (current ? current->path : QString()) + QLatin1Char('\n') + QString::number(quintptr(catalog.get()));
    // The flags follow the path and the catalog's address: p for parsed, b for busy, t for a
    // preview, with a dash where one does not hold, then any issue text. A parsed class in an idle
    // model ends in p--. The address makes a new catalog count as a change even for the same path.
    key += QLatin1Char(current && current->parsed ? 'p' : '-');
    key += QLatin1Char(model_ && model_->busy() ? 'b' : '-');
    key += QLatin1Char(preview_ ? 't' : '-');
    if (issue_) key += *issue_;
    if (content_ && key == shownKey_) return;
    // Compares only the paths, the part before the first newline. Going from one entry to another
    // starts at the top, while the busy flag changing on the same entry keeps the scroll position.
    const bool samePath =
        content_ && shownKey_.section(QLatin1Char('\n'), 0, 0) == key.section(QLatin1Char('\n'), 0, 0);
    const int offset = samePath ? scroll_->verticalScrollBar()->value() : 0;
    shownKey_ = key;
    // The arrow and the accent colour appear only while an item is shown, when there is an
    // overview to go back to.
    overviewButton_->setIcon(
        current ? QIcon(symbolPixmap(QStringLiteral("chevron.left"), QSize(12, 12), appPurple(), 2.0))
                : QIcon());
    QPalette tint = overviewButton_->palette();
    tint.setColor(QPalette::ButtonText, current ? appPurple() : WindowColors::secondaryLabel());
    overviewButton_->setPalette(tint);

    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("java.inspector.page"));
    page->setAutoFillBackground(true);
    QPalette base = page->palette();
    base.setColor(QPalette::Window, WindowColors::textBackground());
    page->setPalette(base);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(10);
    if (current)
        buildDetails(column, *current);
    else
        buildOverview(column);
    // The stretch takes up spare height, so a short page stays at the top instead of spreading its
    // rows.
    column->addStretch(1);
    // The scroll area takes ownership of the new page and deletes the previous one with all its
    // child widgets. That is why the scroll offset was read earlier and content_ is replaced right
    // after.
    scroll_->setWidget(page);
    content_ = page;
    scroll_->verticalScrollBar()->setValue(offset);
}

// The click handler keeps a copy of the path, since the item reference need not last until the
// click.
QWidget* JavaInspector::link(const JavaItem& item, QWidget* parent) {
    auto* row = new LinkRow(item, parent);
    const QString path = item.path;
    connect(row, &QAbstractButton::clicked, this, [this, path] { select(path); });
    return row;
}

// Turns a class name into a link only if the catalog maps it to a path and that path has an entry.
// Any other name, such as java.util.List in an archive that does not contain it, becomes plain
// selectable text.
QWidget* JavaInspector::typeLink(const QString& name, QWidget* parent) {
    const std::shared_ptr<const JavaCatalog> catalog = session_ ? session_->catalog() : nullptr;
    const QString path = catalog ? catalog->classes.value(name) : QString();
    if (catalog && !path.isEmpty() && catalog->find(path)) {
        auto* button = javaTextButton(name, parent, QString(), true);
        button->setFont(javaMonospace(12));
        button->setObjectName(QStringLiteral("java.inspector.typeLink"));
        connect(button, &QToolButton::clicked, this, [this, path] { select(path); });
        return button;
    }
    auto* text = mono(name, parent);
    text->setObjectName(QStringLiteral("java.inspector.typeName"));
    return text;
}

// Adds the archive's facts from top to bottom and leaves out each row whose value is missing.
// Without a catalog or model the page stays empty.
void JavaInspector::buildOverview(QVBoxLayout* column) {
    QWidget* page = column->parentWidget();
    const std::shared_ptr<const JavaCatalog> catalog = session_ ? session_->catalog() : nullptr;
    if (!catalog || !model_) return;
    QString subtitle;
    // The order decides: an archive that is Boot and also has plugin paths gets the Boot subtitle,
    // and the general one is left for archives that are neither.
    if (catalog->isBoot)
        subtitle = QStringLiteral("Spring Boot ") + catalog->boot;
    else if (!catalog->pluginPaths.isEmpty())
        subtitle = halvernText(QStringLiteral("苍穹扩展"));
    else
        subtitle = halvernText(QStringLiteral("Java 归档"));
    column->addWidget(header(JavaFileIcon(JavaFileIcon::symbol, QStringLiteral("cup.and.saucer")),
                             displayName(model_->currentTitle()), subtitle, page));
    if (catalog->isBoot)
        column->addWidget(
            line(halvernText(QStringLiteral("业务类")), QString::number(catalog->businessCount), page));
    if (!catalog->version.isEmpty())
        column->addWidget(line(halvernText(QStringLiteral("归档版本")), catalog->version, page));
    if (!catalog->buildJDK.isEmpty())
        column->addWidget(line(halvernText(QStringLiteral("构建 JDK")), catalog->buildJDK, page));
    if (!catalog->launch.isEmpty()) {
        column->addWidget(caption(halvernText(QStringLiteral("启动类")), page));
        column->addWidget(typeLink(catalog->launch, page), 0, Qt::AlignLeft);
    }
    if (!catalog->launcher.isEmpty()) {
        column->addWidget(caption(halvernText(QStringLiteral("加载器")), page));
        column->addWidget(typeLink(catalog->launcher, page), 0, Qt::AlignLeft);
    }
    if (catalog->overlooked >= 1) {
        // The count is cast to qlonglong to match the %lld in the format.
        auto* note = plainLabel(halvernFormat(QStringLiteral("%lld 个类未纳入索引，可单独尝试预览。"),
                                              qlonglong(catalog->overlooked)),
                                HalvernStyle::font(11), WindowColors::secondaryLabel(), page);
        note->setObjectName(QStringLiteral("java.inspector.overlooked"));
        note->setWordWrap(true);
        column->addWidget(note);
    }
    if (!catalog->shortcuts.isEmpty()) {
        column->addWidget(caption(halvernText(QStringLiteral("快速定位")), page));
        // The cut to 12 comes before the lookup. With 15 shortcuts of which two among the first 12
        // have no entry, 10 rows appear and the last three are not tried.
        for (const QString& path : catalog->shortcuts.mid(0, 12))
            if (const JavaItem* found = catalog->find(path)) column->addWidget(link(*found, page));
    }
    if (!catalog->pluginPaths.isEmpty()) {
        column->addWidget(caption(
            halvernFormat(QStringLiteral("苍穹插件实现 · %lld"), qlonglong(catalog->pluginPaths.size())),
            page));
        // Plugin paths have no such cap; each one with an entry gets a row.
        for (const QString& path : catalog->pluginPaths)
            if (const JavaItem* found = catalog->find(path)) column->addWidget(link(*found, page));
    }
}

// Lays out one item in two forms: a parsed class gets its declaration, relations and members,
// anything else its path, size and perhaps a text preview. The item belongs to the caller and is
// gone after the build, so the click handlers capture copies of what they need.
void JavaInspector::buildDetails(QVBoxLayout* column, const JavaItem& item) {
    QWidget* page = column->parentWidget();
    const std::shared_ptr<const JavaCatalog> catalog = session_ ? session_->catalog() : nullptr;
    QString subtitle = item.label();
    if (item.parsed) subtitle += QStringLiteral(" · Java ") + QString::fromStdString(item.parsed->version());
    column->addWidget(header(item.icon(), item.title, subtitle, page));
    // A failed load does not replace the details; its message stands above whatever is known about
    // the item.
    if (issue_) {
        auto* text = plainLabel(*issue_, HalvernStyle::font(11), WindowColors::secondaryLabel(), page);
        text->setObjectName(QStringLiteral("java.inspector.issue"));
        text->setWordWrap(true);
        column->addWidget(text);
    }
    // Items that are neither class, text nor dependency have nothing to open and get no button.
    // The class test comes first, so an item that is also a dependency is still offered as code.
    if (item.isClass() || item.text() || item.dependency()) {
        QString title, symbol;
        if (item.isClass()) {
            title = halvernText(QStringLiteral("查看反编译代码"));
            symbol = QStringLiteral("chevron.left.forwardslash.chevron.right");
        } else if (item.dependency()) {
            title = halvernText(QStringLiteral("浏览依赖"));
            symbol = QStringLiteral("doc.text");
        } else {
            title = halvernText(QStringLiteral("查看全文"));
            symbol = QStringLiteral("doc.text");
        }
        auto* action = new QToolButton(page);
        action->setObjectName(QStringLiteral("java.inspector.action"));
        action->setText(literalMnemonicText(title));
        action->setIcon(QIcon(symbolPixmap(symbol, QSize(13, 13), Qt::white, 2.0)));
        action->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        action->setFixedHeight(34);
        action->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        action->setFont(HalvernStyle::font(12, QFont::Medium));
        // The disabled colour is written with HexArgb because the plain colour name leaves out the
        // alpha, which would make both states look the same.
        action->setStyleSheet(
            QStringLiteral("QToolButton { color: white; background: %1; border-radius: 17px; }"
                           "QToolButton:disabled { background: %2; }")
                .arg(appPurple().name(), WindowColors::withOpacity(appPurple(), 0.4).name(QColor::HexArgb)));
        // The state is fixed when the button is made. It follows the model because the busy flag
        // is part of the rebuild key.
        action->setEnabled(!(model_ && model_->busy()));
        const QString path = item.path;
        // Repeats the order used for the title, so the click does what the button says.
        const bool dependency = item.dependency() && !item.isClass();
        connect(action, &QToolButton::clicked, this, [this, path, dependency] {
            if (!session_ || !model_) return;
            if (dependency) {
                // A dependency is activated as a node of the model. If the index has no node for
                // the path, the click falls through to opening it in the session.
                if (ArchiveNode* node = model_->index().node(path)) {
                    model_->activate(node);
                    return;
                }
            }
            session_->open(path, std::nullopt, {});
        });
        column->addWidget(action);
    }
    if (item.parsed) {
        const JavaClass& type = *item.parsed;
        auto* declaration = mono(QString::fromStdString(type.declaration), page);
        declaration->setObjectName(QStringLiteral("java.inspector.declaration"));
        declaration->setContentsMargins(9, 9, 9, 9);
        declaration->setAutoFillBackground(true);
        QPalette tint = declaration->palette();
        tint.setColor(QPalette::Window, javaTintedBackground(0.06));
        declaration->setPalette(tint);
        column->addWidget(declaration);
        column->addWidget(line(
            halvernText(QStringLiteral("字节码版本")),
            QString::number(type.major) + QStringLiteral(" · Java ") + QString::fromStdString(type.version()),
            page));
        auto* nameRow = new QHBoxLayout;
        nameRow->addWidget(caption(halvernText(QStringLiteral("全限定类名")), page));
        nameRow->addStretch(1);
        auto* copy =
            javaIconButton(QStringLiteral("doc.on.doc"), halvernText(QStringLiteral("复制完整类名")), page);
        copy->setObjectName(QStringLiteral("java.inspector.copyName"));
        const QString name = QString::fromStdString(type.name);
        connect(copy, &QToolButton::clicked, this, [name] { javaCopy(name); });
        nameRow->addWidget(copy);
        column->addLayout(nameRow);
        column->addWidget(mono(name, page));
        // The root class is left out, as it would be named for nearly every class and tells the
        // reader nothing.
        if (type.parent && *type.parent != "java.lang.Object") {
            column->addWidget(caption(halvernText(QStringLiteral("继承自")), page));
            column->addWidget(typeLink(QString::fromStdString(*type.parent), page), 0, Qt::AlignLeft);
        }
        if (!type.interfaces.empty()) {
            column->addWidget(caption(halvernText(QStringLiteral("实现接口")), page));
            for (const std::string& i : type.interfaces)
                column->addWidget(typeLink(QString::fromStdString(i), page), 0, Qt::AlignLeft);
        }
        if (!type.annotations.empty()) {
            column->addWidget(caption(halvernText(QStringLiteral("注解")), page));
            for (const std::string& a : type.annotations)
                column->addWidget(typeLink(QString::fromStdString(a), page), 0, Qt::AlignLeft);
        }
        // Only a role marked cosmic gets this section, which explains how the class was
        // recognised.
        if (item.role && item.role->cosmic) {
            auto* toggle = javaTextButton(halvernText(QStringLiteral("识别依据")), page,
                                          QStringLiteral("chevron.right"), false);
            toggle->setObjectName(QStringLiteral("java.inspector.evidence"));
            toggle->setCheckable(true);
            auto* detail = new QWidget(page);
            auto* detailColumn = new QVBoxLayout(detail);
            detailColumn->setContentsMargins(12, 0, 0, 0);
            detailColumn->addWidget(plainLabel(halvernText(QString::fromStdString(item.role->label)),
                                               HalvernStyle::font(11), WindowColors::label(), detail));
            detailColumn->addWidget(mono(QString::fromStdString(item.role->evidence), detail, 11));
            if (std::optional<std::string> context = item.role->context()) {
                auto* sentence = plainLabel(halvernText(QString::fromStdString(*context)),
                                            HalvernStyle::font(11), WindowColors::secondaryLabel(), detail);
                sentence->setWordWrap(true);
                detailColumn->addWidget(sentence);
            }
            // The block starts hidden to match the unchecked toggle; from then on the toggled
            // signal alone shows and hides it.
            detail->hide();
            connect(toggle, &QToolButton::toggled, detail, &QWidget::setVisible);
            column->addWidget(toggle, 0, Qt::AlignLeft);
            column->addWidget(detail);
        }
        if (catalog) {
            // The table is looked up by full class name and gives entry paths, which are resolved
            // again below so that each row has an item to show.
            const auto derived = catalog->derived.constFind(name);
            if (derived != catalog->derived.constEnd()) {
                // The kind holds the Chinese word for an interface itself, so the test uses that
                // raw word and not a translated text. Translating it here would break the choice
                // in other languages.
                auto* title = caption(type.kind == "接口" ? halvernText(QStringLiteral("包内实现与子接口"))
                                                          : halvernText(QStringLiteral("直接子类")),
                                      page);
                title->setObjectName(QStringLiteral("java.inspector.derived"));
                column->addWidget(title);
                for (const QString& path : derived.value())
                    if (const JavaItem* found = catalog->find(path)) column->addWidget(link(*found, page));
            }
        }
        if (!type.members.empty()) {
            column->addWidget(caption(halvernText(QStringLiteral("字段、构造方法与方法")), page));
            const QString shortName = QString::fromStdString(type.shortName());
            for (const JavaMember& member : type.members) {
                column->addWidget(javaDivider(page));
                // Each member is one clickable row of several lines: the event its role gives it,
                // if any, then its annotations, then the signature.
                QStringList lines;
                if (item.role)
                    if (std::optional<std::string> event = item.role->event(member))
                        lines << halvernText(QString::fromStdString(*event));
                for (const std::string& a : member.annotations)
                    lines << QStringLiteral("@") + QString::fromStdString(a);
                // Constructors carry the bytecode name <init>, which is replaced by the class's
                // short name. In a class Order, <init>(int) reads Order(int).
                lines << QString::fromStdString(member.signature())
                             .replace(QStringLiteral("<init>"), shortName);
                auto* row = new JavaRowButton(lines.join(QLatin1Char('\n')), javaMonospace(11), page);
                row->setObjectName(QStringLiteral("java.inspector.member"));
                const QString path = item.path;
                // The member is copied because the parsed class may be released before the click,
                // and the session needs it to open the code at that member.
                const JavaMember copy = member;
                connect(row, &QAbstractButton::clicked, this, [this, path, copy] {
                    if (session_) session_->open(path, copy, {});
                });
                column->addWidget(row);
            }
        }
        // A parsed class ends here. The rows below also serve a class whose parse is pending or
        // has failed.
        return;
    }
    column->addWidget(caption(halvernText(QStringLiteral("所在路径")), page));
    column->addWidget(mono(item.path, page, 11));
    column->addWidget(line(halvernText(QStringLiteral("大小")), byteLabel(item.size), page));
    // Present only after a text entry was read successfully; until then the path and size stand
    // alone.
    if (preview_) {
        // The file's own text, wrapped at its words as written.
        auto* text = plainLabel(previewText(*preview_), javaMonospace(12), WindowColors::label(), page);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setWordWrap(true);
        // Ignoring the preferred width keeps a long unbroken line from widening the page beyond
        // the viewport.
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        text->setObjectName(QStringLiteral("java.inspector.preview"));
        column->addWidget(text);
    }
}

void JavaInspector::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The inset of half a pixel centres the 1-pixel outline inside the widget. On the edge itself,
    // half of the line would be cut off.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 22, 22);
    p.fillPath(path, WindowColors::withOpacity(appPurple(), 0.065));
    p.setPen(QPen(WindowColors::withOpacity(appPurple(), 0.15), 1));
    p.drawPath(path);
}

}  // namespace halvern
