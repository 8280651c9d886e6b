#include "java/views/JavaReader.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/DisplayName.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernText.h"
#include "foundation/UserPrompts.h"
#include "foundation/widgets/HalvernStyle.h"
#include "java/JavaCatalog.h"
#include "java/JavaFailureText.h"
#include "java/views/JavaCodeView.h"
#include "java/views/JavaCopy.h"
#include "java/views/JavaViewParts.h"
#include "platform/SymbolIcons.h"
#include "window/WindowColors.h"

namespace halvern {

namespace {

// Rethrows the stored exception to get its type back, since an exception_ptr cannot be inspected
// directly. Anything not derived from std::exception becomes the general `invalid` message. The
// pointer must not be null.
QString errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return javaErrorText(e);
    } catch (...) {
        return javaFailureText(JavaFailure::invalid);
    }
}

// What the worker hands back in one piece: the bytes are still needed afterwards, as input for the
// session's source().
struct LoadedClass {
    JavaItem item;
    QByteArray bytes;
    QHash<QString, QString> links;
};

// A constructor is shown under the class's short name, and only methods and constructors get
// parentheses. A method `put` with the arguments `int` and `String` gives "put(int, String)",
// without arguments "put()", and a field `size` stays "size".
QString memberTitle(const JavaMember& member, const JavaClass& type) {
    QString title = QString::fromStdString(member.constructor() ? type.shortName() : member.name);
    if (member.method() || member.constructor()) {
        QStringList arguments;
        for (const std::string& argument : member.arguments) arguments << QString::fromStdString(argument);
        title += QLatin1Char('(') + arguments.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    return title;
}

}  // namespace

// Returns the stored function by reference, so a caller can put another chooser in place of the
// dialog for all readers. A replacement must return an empty string for a cancelled choice,
// because exportSource() stops on that.
std::function<QString(QWidget*, const QString&)>& JavaReader::chooseExportFile() {
    static std::function<QString(QWidget*, const QString&)> choose = [](QWidget* parent,
                                                                        const QString& proposed) {
        return QFileDialog::getSaveFileName(parent, QString(), proposed, QStringLiteral("Java (*.java)"));
    };
    return choose;
}

JavaReader::JavaReader(JavaSession& session, JavaSession::Page page, QWidget* parent)
    : QWidget(parent), session_(&session), page_(std::move(page)) {
    setObjectName(QStringLiteral("java.reader"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, WindowColors::textBackground());
    setPalette(background);
    setFocusPolicy(Qt::StrongFocus);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildToolbar(column);
    column->addWidget(javaDivider(this));

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    column->addLayout(row, 1);

    outlinePanel_ = new QWidget(this);
    auto* outlineRow = new QHBoxLayout(outlinePanel_);
    outlineRow->setContentsMargins(0, 0, 0, 0);
    outlineRow->setSpacing(0);
    outlineScroll_ = new QScrollArea(outlinePanel_);
    outlineScroll_->setObjectName(QStringLiteral("java.reader.outline"));
    outlineScroll_->setFixedWidth(240);
    outlineScroll_->setWidgetResizable(true);
    outlineScroll_->setFrameShape(QFrame::NoFrame);
    outlineScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outlineRow->addWidget(outlineScroll_);
    outlineRow->addWidget(javaDivider(outlinePanel_, Qt::Vertical));
    row->addWidget(outlinePanel_);
    // Stays hidden until rebuildOutline() finds a parsed class; a text preview never sets item_ in
    // load().
    outlinePanel_->hide();

    auto* main = new QVBoxLayout;
    main->setSpacing(0);
    row->addLayout(main, 1);

    auto* searchBar = new QWidget(this);
    searchBar->setFixedHeight(40);
    auto* searchRow = new QHBoxLayout(searchBar);
    searchRow->setContentsMargins(14, 0, 14, 0);
    searchRow->setSpacing(8);
    searchRow->addWidget(
        javaSymbol(QStringLiteral("magnifyingglass"), 13, WindowColors::secondaryLabel(), searchBar));
    search_ = new QLineEdit(searchBar);
    search_->setObjectName(QStringLiteral("java.reader.search"));
    search_->setFrame(false);
    search_->setPlaceholderText(halvernText(QStringLiteral("在当前文件中查找")));
    // textEdited fires for typing only. refresh() writes the term back with setText(), and with
    // textChanged that would start another search from inside the refresh.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { setTerm(text); });
    connect(search_, &QLineEdit::returnPressed, this, [this] { find(false); });
    searchRow->addWidget(search_, 1);
    noticeLabel_ = plainLabel(QString(), HalvernStyle::font(11), WindowColors::secondaryLabel(), searchBar);
    noticeLabel_->setObjectName(QStringLiteral("java.reader.notice"));
    searchRow->addWidget(noticeLabel_);
    next_ = javaIconButton(QStringLiteral("chevron.down"), halvernText(QStringLiteral("下一处")), searchBar);
    next_->setObjectName(QStringLiteral("java.reader.next"));
    connect(next_, &QToolButton::clicked, this, [this] { find(false); });
    searchRow->addWidget(next_);
    clear_ = javaIconButton(QStringLiteral("xmark.circle.fill"), halvernText(QStringLiteral("清除搜索")),
                            searchBar);
    clear_->setObjectName(QStringLiteral("java.reader.clear"));
    connect(clear_, &QToolButton::clicked, this, [this] { setTerm(QString()); });
    searchRow->addWidget(clear_);
    revealButton_ = javaTextButton(QString(), searchBar);
    revealButton_->setObjectName(QStringLiteral("java.reader.reveal"));
    connect(revealButton_, &QToolButton::clicked, this, [this] {
        // Masked and revealed text can differ in length, so a range found in one means nothing in
        // the other. The search is dropped before the new text is shown; the format button below
        // does the same.
        reveal_ = !reveal_;
        clearSearch();
        refresh();
    });
    searchRow->addWidget(revealButton_);
    formatButton_ = javaTextButton(QString(), searchBar);
    formatButton_->setObjectName(QStringLiteral("java.reader.format"));
    connect(formatButton_, &QToolButton::clicked, this, [this] {
        formatted_ = !formatted_;
        clearSearch();
        refresh();
    });
    searchRow->addWidget(formatButton_);
    copy_ = javaIconButton(QStringLiteral("doc.on.doc"), halvernText(QStringLiteral("复制全文")), searchBar);
    copy_->setObjectName(QStringLiteral("java.reader.copy"));
    connect(copy_, &QToolButton::clicked, this, [this] {
        // Copies what is displayed, so sensitive values stay masked in the copy until they are
        // revealed.
        if (session_ && !session_->stopped()) javaCopy(display());
    });
    searchRow->addWidget(copy_);
    main->addWidget(searchBar);
    main->addWidget(javaDivider(this));

    content_ = new QStackedWidget(this);
    errorLabel_ = plainLabel(QString(), HalvernStyle::font(13), WindowColors::secondaryLabel(), content_);
    errorLabel_->setObjectName(QStringLiteral("java.reader.error"));
    errorLabel_->setAlignment(Qt::AlignCenter);
    errorLabel_->setWordWrap(true);
    errorLabel_->setContentsMargins(20, 20, 20, 20);
    content_->addWidget(errorLabel_);
    progress_ = plainLabel(QString(), HalvernStyle::font(12), WindowColors::secondaryLabel(), content_);
    progress_->setObjectName(QStringLiteral("java.reader.progress"));
    progress_->setAlignment(Qt::AlignCenter);
    content_->addWidget(progress_);
    code_ = new JavaCodeView(content_);
    content_->addWidget(code_);
    main->addWidget(content_, 1);

    connect(&session, &JavaSession::loadingChanged, this, [this] {
        // The signal also comes when loading begins, which is ignored. Once it has ended, the
        // catalog may hold a parsed entry for a class that was opened early; the outline and links
        // are then taken from it, while the source text stays as it is.
        if (!session_ || session_->loading()) return;
        const std::shared_ptr<const JavaCatalog> catalog = session_->catalog();
        if (!catalog) return;
        const JavaItem* found = catalog->find(page_.path);
        // An entry without a parsed class is passed over, so it cannot replace a better one
        // already shown.
        if (found && found->parsed) {
            item_ = *found;
            links_ = JavaNavigation::links(*found, *catalog);
            rebuildOutline();
            refresh();
        }
    });
    connect(&session, &JavaSession::failureChanged, this, [this] {
        if (!session_) return;
        error_ = session_->failure();
        refresh();
    });
    connect(&session, &JavaSession::focusSearchChanged, this,
            [this] { search_->setFocus(Qt::ShortcutFocusReason); });
    connect(&session, &JavaSession::catalogChanged, this, [this] {
        if (!session_) return;
        const std::shared_ptr<const JavaCatalog> catalog = session_->catalog();
        const std::string file = catalog && catalog->archive ? catalog->archive->file() : std::string();
        // A new catalog of the same archive does not read the page again. A missing archive
        // compares as an empty name, the same value load() leaves in archiveFile_ when it finds
        // none, so repeated signals without an archive cause no further loads.
        if (file != archiveFile_) load();
    });
    // The page's own colours are taken while it is built: a switch of the
    // appearance takes them again and builds the outline anew.
    connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, this, [this] {
        QPalette background = palette();
        background.setColor(QPalette::Window, WindowColors::textBackground());
        setPalette(background);
        const auto recolour = [](QWidget* label, const QColor& colour) {
            if (!label) return;
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, colour);
            label->setPalette(p);
        };
        // The title is not kept in a field, so it is looked up by its object name; renaming it in
        // buildToolbar() would leave it in the old colour.
        recolour(findChild<QLabel*>(QStringLiteral("java.reader.title")), WindowColors::label());
        recolour(caption_, WindowColors::secondaryLabel());
        recolour(noticeLabel_, WindowColors::secondaryLabel());
        // Outline labels take their colours when they are created. The new member buttons start
        // without enabled state or highlight, which the refresh() after it sets.
        rebuildOutline();
        refresh();
    });
    // Runs before load() so that the page shows its progress text at once instead of an unset
    // stack.
    refresh();
    load();
}

// Callbacks capture this object, so running work is cancelled before the fields go.
JavaReader::~JavaReader() { cancelLoads(); }

void JavaReader::buildToolbar(QVBoxLayout* column) {
    auto* toolbar = new QWidget(this);
    toolbar->setFixedHeight(50);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(12);
    // The window keeps the desktop's decorations: the slot of the window's
    // own buttons stays empty.
    row->addSpacing(62);
    back_ = javaTextButton(QString(), toolbar, QStringLiteral("chevron.left"));
    back_->setObjectName(QStringLiteral("java.reader.back"));
    connect(back_, &QToolButton::clicked, this, [this] {
        if (session_) session_->back();
    });
    row->addWidget(back_);
    // Only the last part of the path is shown: "a/b/Main.class" gives "Main.class".
    auto* title = new ElidedLabel(displayName(QFileInfo(page_.path).fileName()),
                                  HalvernStyle::font(13, QFont::DemiBold), WindowColors::label(), toolbar);
    title->setObjectName(QStringLiteral("java.reader.title"));
    row->addWidget(title, 1);
    caption_ =
        plainLabel(halvernText(classPage() ? QStringLiteral("反编译 · 只读") : QStringLiteral("只读预览")),
                   HalvernStyle::font(11), WindowColors::secondaryLabel(), toolbar);
    row->addWidget(caption_);
    export_ = javaTextButton(halvernText(QStringLiteral("导出 .java")), toolbar,
                             QStringLiteral("square.and.arrow.up"));
    export_->setObjectName(QStringLiteral("java.reader.export"));
    connect(export_, &QToolButton::clicked, this, [this] { exportSource(); });
    row->addWidget(export_);
    column->addWidget(toolbar);
}

QString JavaReader::display() const {
    if (!text_) return source_;
    if (!text_->sensitive() || reveal_) {
        if (formatted_ && text_->formatted()) return *text_->formatted();
        return text_->original();
    }
    return text_->hidden();
}

void JavaReader::cancelLoads() {
    // Cancelling cannot be relied on to stop a callback that is already on its way. Raising the
    // number first makes such a callback see a generation other than its own and return.
    ++generation_;
    if (reading_) reading_->cancel();
    if (decompiling_) decompiling_->cancel();
    reading_.reset();
    decompiling_.reset();
}

void JavaReader::load() {
    // Must come before the number is copied below, otherwise the new load would count as outdated
    // at once.
    cancelLoads();
    const int generation = generation_;
    if (!session_ || session_->stopped()) return;
    const std::shared_ptr<const JavaCatalog> catalog = session_->catalog();
    if (!catalog || !catalog->archive) {
        archiveFile_.clear();
        error_ = session_->failure();
        refresh();
        return;
    }
    // Noted before the read starts, so a catalogChanged arriving meanwhile for the same archive
    // does not restart it.
    archiveFile_ = catalog->archive->file();
    const QString path = page_.path;
    if (classPage()) {
        // The first lambda does the work and touches only its captured catalog and path, not the
        // widget. Holding the catalog keeps the archive alive even if the session moves on to
        // another one. The second takes the result and updates the page.
        reading_ = javaBackground(
            this,
            [catalog, path] {
                LoadedClass loaded;
                loaded.item = catalog->item(path);
                const std::string bytes = catalog->archive->data(path.toStdString());
                loaded.bytes = QByteArray(bytes.data(), qsizetype(bytes.size()));
                loaded.links = JavaNavigation::links(loaded.item, *catalog);
                return loaded;
            },
            [this, generation, catalog, path](TaskOutcome<LoadedClass> outcome) {
                if (generation != generation_ || outcome.wasCancelled() || !session_) return;
                if (!outcome.succeeded()) {
                    error_ = errorText(outcome.error());
                    refresh();
                    return;
                }
                LoadedClass loaded = outcome.get();
                const JavaItem* taken = catalog->find(path);
                const std::shared_ptr<const JavaCatalog> current = session_->catalog();
                const JavaItem* now = current ? current->find(path) : nullptr;
                // The session may have finished parsing while the bytes were read. If the catalog
                // held at the start had no parsed class but the current one has, the current entry
                // wins; otherwise the older result would overwrite what the loadingChanged handler
                // has perhaps already shown.
                if ((!taken || !taken->parsed) && now && now->parsed) {
                    item_ = *now;
                    links_ = JavaNavigation::links(*now, *current);
                } else {
                    item_ = std::move(loaded.item);
                    links_ = std::move(loaded.links);
                }
                rebuildOutline();
                refresh();
                decompiling_ =
                    session_->source(path, loaded.bytes, [this, generation](TaskOutcome<QString> result) {
                        if (generation != generation_ || result.wasCancelled()) return;
                        if (!result.succeeded()) {
                            error_ = errorText(result.error());
                        } else {
                            source_ = result.get();
                            // jump() searches source_, so the text has to be stored first. The
                            // outline built next gets its highlight from selectedMethod_ in the
                            // final refresh().
                            if (page_.method && item_ && item_->parsed) jump(*page_.method, *item_->parsed);
                            rebuildOutline();
                        }
                        refresh();
                    });
            });
        return;
    }
    reading_ = javaBackground(
        this,
        [catalog, path] {
            // Passes the preview's size limit on to the read. Building the JavaText also happens
            // in this lambda, so a large file does not hold up the page.
            const std::string bytes = catalog->archive->data(path.toStdString(), JavaText::maximumSize);
            return JavaText(QByteArray(bytes.data(), qsizetype(bytes.size())), path);
        },
        [this, generation](TaskOutcome<JavaText> outcome) {
            if (generation != generation_ || outcome.wasCancelled()) return;
            if (!outcome.succeeded()) {
                error_ = errorText(outcome.error());
            } else if (session_ && !session_->stopped()) {
                text_ = outcome.get();
            }
            refresh();
        });
}

// Builds the member list afresh from item_ and links_. Call refresh() afterwards, because the
// buttons' enabled state and highlight are set only there.
void JavaReader::rebuildOutline() {
    // Emptied first, because setWidget() at the end deletes the old panel along with the buttons
    // these pointers lead to.
    memberButtons_.clear();
    const bool show = item_ && item_->parsed;
    outlinePanel_->setVisible(show);
    if (!show) return;
    const JavaClass& type = *item_->parsed;
    // Has no parent here; the scroll area becomes its owner in setWidget().
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("java.reader.members"));
    panel->setAutoFillBackground(true);
    QPalette tint = panel->palette();
    tint.setColor(QPalette::Window, javaTintedBackground(0.06));
    panel->setPalette(tint);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(13, 13, 13, 13);
    column->setSpacing(5);
    QFont mono = javaMonospace(11);
    auto* name = new NameLabel(QString::fromStdString(type.name), mono, WindowColors::label(), panel);
    name->setObjectName(QStringLiteral("java.reader.typeName"));
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    name->setContentsMargins(0, 0, 0, 8);
    column->addWidget(name);
    auto* version =
        plainLabel(halvernFormat(QStringLiteral("Java %@ · %@"), QString::fromStdString(type.version()),
                                 halvernText(QString::fromStdString(type.kind))),
                   HalvernStyle::font(11), WindowColors::secondaryLabel(), panel);
    version->setObjectName(QStringLiteral("java.reader.version"));
    column->addWidget(version);
    column->addWidget(javaDivider(panel));
    for (const JavaMember& member : type.members) {
        QString label = memberTitle(member, type);
        // If the class's role knows this member as an event, the event's name goes on a second
        // line of the button.
        if (item_->role)
            if (std::optional<std::string> event = item_->role->event(member))
                label += QLatin1Char('\n') + halvernText(QString::fromStdString(*event));
        auto* button = new JavaRowButton(label, javaMonospace(12), panel);
        button->setToolTip(plainToolTip(QString::fromStdString(member.signature())));
        button->setObjectName(QStringLiteral("java.reader.member"));
        // Copied because item_ can be replaced while the button still exists, which would leave a
        // reference into its members dangling.
        const JavaMember copy = member;
        connect(button, &QAbstractButton::clicked, this, [this, copy] {
            if (item_ && item_->parsed) jump(copy, *item_->parsed);
        });
        column->addWidget(button);
        memberButtons_.emplace_back(member.identity(), button);
    }
    if (!links_.isEmpty()) {
        column->addWidget(javaDivider(panel));
        column->addWidget(plainLabel(halvernText(QStringLiteral("相关类")), HalvernStyle::font(11),
                                     WindowColors::secondaryLabel(), panel));
        // A hash has no fixed key order, so the names are sorted to keep the list the same from
        // one build to the next.
        QStringList keys = links_.keys();
        std::sort(keys.begin(), keys.end(), codePointLess);
        for (const QString& key : keys) {
            auto* button = javaTextButton(key, panel, QStringLiteral("arrow.up.right"), true);
            button->setObjectName(QStringLiteral("java.reader.related"));
            button->setToolTip(plainToolTip(links_.value(key)));
            const QString target = links_.value(key);
            connect(button, &QToolButton::clicked, this, [this, target] {
                if (session_) session_->open(target, std::nullopt, {});
            });
            column->addWidget(button, 0, Qt::AlignLeft);
        }
    }
    column->addStretch(1);
    outlineScroll_->setWidget(panel);
}

void JavaReader::refresh() {
    const bool hasPrior = session_ && session_->hasPrior();
    back_->setText(halvernText(hasPrior ? QStringLiteral("上一页") : QStringLiteral("返回列表")));
    // Export is offered only for a class whose source has arrived.
    export_->setVisible(classPage() && !source_.isEmpty());

    const QString shown = display();
    noticeLabel_->setText(notice_);
    noticeLabel_->setVisible(!notice_.isEmpty());
    next_->setVisible(!term_.isEmpty());
    clear_->setVisible(!term_.isEmpty());
    const bool sensitive = text_ && text_->sensitive();
    revealButton_->setVisible(sensitive);
    revealButton_->setText(
        halvernText(reveal_ ? QStringLiteral("隐藏敏感值") : QStringLiteral("显示敏感值")));
    // For a sensitive text the button appears only once it is revealed, since formatting has no
    // effect on the hidden form.
    formatButton_->setVisible(text_ && text_->formatted() && (!sensitive || reveal_));
    formatButton_->setText(halvernText(formatted_ ? QStringLiteral("原文") : QStringLiteral("格式化")));
    copy_->setVisible(!shown.isEmpty());
    // Left alone when equal: setText() moves the cursor to the end, which would disturb typing in
    // the middle of a term.
    if (search_->text() != term_) search_->setText(term_);

    // Jumping needs source text, so the buttons are enabled only with it.
    for (const auto& [identity, button] : memberButtons_) {
        button->setEnabled(!source_.isEmpty());
        button->setHighlighted(selectedMethod_ == identity);
    }

    // The order decides: an error covers text that is already loaded, and progress shows only
    // while there is neither source nor text_. An empty text file has text_ set and so opens as an
    // empty page, not as endless progress.
    if (error_) {
        errorLabel_->setText(*error_);
        content_->setCurrentWidget(errorLabel_);
    } else if (source_.isEmpty() && !text_) {
        progress_->setText(
            halvernText(classPage() ? QStringLiteral("正在反编译…") : QStringLiteral("正在读取…")));
        content_->setCurrentWidget(progress_);
    } else {
        content_->setCurrentWidget(code_);
        // The code view gets this handler, so it holds a guarded pointer: once the session is
        // gone, following a link does nothing.
        QPointer<JavaSession> session = session_;
        code_->update(shown, selection_, text_ ? text_->language() : QStringLiteral("java"), links_,
                      [session](const QString& target) {
                          if (session) session->open(target, std::nullopt, {});
                      });
    }
}

// Resets the search fields without redrawing; the callers change the text and then refresh() once.
// The highlighted member is kept.
void JavaReader::clearSearch() {
    term_.clear();
    selection_.reset();
    notice_.clear();
}

void JavaReader::setTerm(const QString& term) {
    term_ = term;
    // Each edit searches from the top, not from the last hit, so a longer term can still match
    // where the shorter one did.
    find(true);
}

void JavaReader::find(bool first) {
    // An empty term removes the notice but leaves the last hit selected, so clearing the field
    // does not lose the place.
    if (term_.isEmpty()) {
        notice_.clear();
        refresh();
        return;
    }
    selectedMethod_.reset();
    const QString shown = display();
    qsizetype from = 0;
    // Continues behind the current selection, cut to the text's length in case that has become
    // shorter. With hits for "int" at 10 and 50, the first search selects 10 to 13, the next
    // starts at 13 and selects 50 to 53, and the one after starts at 53.
    if (!first && selection_) from = std::min(selection_->end(), shown.size());
    qsizetype hit = shown.indexOf(term_, from, Qt::CaseInsensitive);
    // Nothing further on: start again from the top. In the example this brings the search back to
    // 10, and a single hit is simply found again.
    if (hit < 0) hit = shown.indexOf(term_, 0, Qt::CaseInsensitive);
    if (hit < 0) {
        selection_.reset();
        notice_ = halvernText(QStringLiteral("未找到"));
    } else {
        selection_ = TextRange{hit, term_.size()};
        notice_.clear();
    }
    refresh();
}

// Selects a member's declaration in the source, which must already be loaded. The search term is
// cleared because the selection now belongs to the member, just as find() drops the member
// highlight. If no declaration is located, the member stays highlighted, the selection goes and a
// notice says so.
void JavaReader::jump(const JavaMember& member, const JavaClass& type) {
    term_.clear();
    selectedMethod_ = member.identity();
    const std::optional<TextRange> found =
        JavaNavigation::location(member, source_, QString::fromStdString(type.shortName()));
    if (found) {
        selection_ = found;
        notice_.clear();
    } else {
        selection_.reset();
        notice_ = halvernText(QStringLiteral("未定位到声明"));
    }
    refresh();
}

void JavaReader::exportSource() {
    if (!session_ || session_->stopped()) return;
    // Only the last suffix is replaced: "a/b/Main.class" proposes "Main.java".
    const QString proposed = QFileInfo(page_.path).completeBaseName() + QStringLiteral(".java");
    const QString file = chooseExportFile()(this, proposed);
    // The dialog runs its own event loop, so the session can stop or go away while it is open and
    // is checked again.
    if (file.isEmpty() || !session_ || session_->stopped()) return;
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // export leaves an existing file as it was.
    QSaveFile out(file);
    const QByteArray bytes = source_.toUtf8();
    // The first step that fails ends the chain, and a short write counts as a failure. commit() is
    // then not reached.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        notifyError(halvernText(QStringLiteral("导出失败")), out.errorString());
}

// Works in two steps: with a search term set, the first press only clears it and the next one goes
// back.
void JavaReader::escape() {
    if (!term_.isEmpty()) {
        setTerm(QString());
        return;
    }
    if (session_) session_->back();
}

void JavaReader::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        escape();
        // Accepting keeps the key from travelling on to parent widgets, where it could act a
        // second time.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace halvern
