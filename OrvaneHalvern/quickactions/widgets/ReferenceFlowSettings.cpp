/*
 * Builds the quick-action settings page: sample files beside a live FlowActionStack, an
 * explanation of the action clicked there, and the installation options for the application
 * sample. The page's state is sample_ and selection_; choose() and the stack's callback change
 * them and then call showState(), which brings the widgets in line. showState() uses widgets that
 * build() creates, so build() has to come first. The installation options keep no copy of their
 * values: they write to the Defaults store and read it again when it reports a change.
 */
#include "quickactions/widgets/ReferenceFlowSettings.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "foundation/Defaults.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernSettingCard.h"
#include "foundation/widgets/HalvernSettingRow.h"
#include "foundation/widgets/HalvernStyle.h"
#include "foundation/widgets/HalvernSwitch.h"
#include "platform/SymbolIcons.h"
#include "quickactions/ReferenceFlow.h"
#include "quickactions/widgets/FlowActionStack.h"

namespace halvern {

namespace {

// Used for writing, for reading and for filtering the store's changes. Another string here would
// leave a choice that is already stored unread.
const QString afterInstallKey = QStringLiteral("referenceFlowAfterInstall");

QLabel* text(const QString& content, QWidget* parent, qreal points, bool secondary, bool wrap,
             QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(content, parent);
    // Keeps a text that happens to contain markup characters from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(HalvernStyle::font(points, weight));
    label->setWordWrap(wrap);
    if (secondary) {
        // A copy of the label's own palette with one role changed, so the other colours still
        // follow the theme.
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, HalvernStyle::secondary());
        label->setPalette(p);
    }
    return label;
}

QLabel* symbolLabel(const QString& symbol, int size, const QColor& tint, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Takes the pixel ratio from the parent, which belongs to the page already, so the symbol is
    // rendered at the density of that widget.
    label->setPixmap(symbolPixmap(symbol, QSize(size, size), tint, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    // Decoration only: the text beside it says the same.
    label->setAccessibleName(QString());
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QWidget* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("color: palette(mid); background: palette(mid); border: none;"));
    return line;
}

}  // namespace

// ---- the installation settings ----

const std::vector<AppInstallationSettings::Entry>& AppInstallationSettings::afterEntries() {
    // The value is what gets stored, the label is what the user sees. Labels can be reworded
    // freely, but a changed value would no longer match what users have stored.
    static const std::vector<Entry> entries = {
        {"ask", HALVERN_TEXT("每次均询问")},
        {"keep", HALVERN_TEXT("始终保留文件")},
        {"trash", HALVERN_TEXT("始终移入回收站")},
    };
    return entries;
}

// The store is kept by reference and used by the handlers below, so it must outlive this widget.
AppInstallationSettings::AppInstallationSettings(Defaults& store, QWidget* parent)
    : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("flow.installation"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* heading = new QWidget(this);
    auto* headRow = new QHBoxLayout(heading);
    headRow->setContentsMargins(20, 16, 20, 3);
    headRow->setSpacing(6);
    headRow->addWidget(symbolLabel(QStringLiteral("arrow.down.app"), 14, HalvernStyle::secondary(), heading));
    headRow->addWidget(
        text(halvernText(QStringLiteral("安装应用（.app）")), heading, 13, true, false, QFont::DemiBold));
    headRow->addStretch(1);
    column->addWidget(heading);

    const QString quickTitle = halvernText(QStringLiteral("快捷安装"));
    quick_ = new HalvernSwitch(quickTitle, this);
    quick_->setObjectName(QStringLiteral("flow.quickInstall"));
    column->addWidget(new HalvernSettingRow(
        quickTitle,
        halvernText(QStringLiteral("确认后安装到个人应用程序文件夹（~/Applications），无需每次选择位置。")),
        quick_, this));
    column->addWidget(divider(this));

    const QString afterTitle = halvernText(QStringLiteral("如何处理压缩包"));
    after_ = new QComboBox(this);
    after_->setObjectName(QStringLiteral("flow.afterInstall"));
    after_->setAccessibleName(afterTitle);
    after_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The value travels as item data beside the title. Reading and writing go through it, so
    // neither the order of the entries nor the language of the titles affects what is stored.
    for (const Entry& e : afterEntries())
        after_->addItem(halvernText(QString::fromUtf8(e.label)), QString::fromLatin1(e.value));
    column->addWidget(new HalvernSettingRow(
        afterTitle, halvernText(QStringLiteral("安装成功后，保留原压缩包或将其移到回收站。")), after_, this));
    column->addWidget(divider(this));

    const QString closeTitle = halvernText(QStringLiteral("安装后关闭窗口"));
    close_ = new HalvernSwitch(closeTitle, this);
    close_->setObjectName(QStringLiteral("flow.closeAfterInstall"));
    column->addWidget(new HalvernSettingRow(
        closeTitle, halvernText(QStringLiteral("仅关闭当前压缩包窗口，不影响其他窗口。")), close_, this));

    // Runs before the connections below, so showing the stored values for the first time does not
    // write them back.
    refresh();
    connect(quick_, &HalvernSwitch::toggled, this,
            [this](bool on) { store_.setBool(HalvernModules::quickInstallKey, on); });
    connect(close_, &HalvernSwitch::toggled, this,
            [this](bool on) { store_.setBool(HalvernModules::closeAfterInstallKey, on); });
    // Activation, not the index change: choosing the shown entry writes it as well.
    connect(after_, &QComboBox::activated, this,
            [this](int index) { store_.setString(afterInstallKey, after_->itemData(index).toString()); });
    // Catches changes made elsewhere as well as those made by these controls. The filter spares a
    // refresh for settings that are not shown here.
    connect(&store_, &Defaults::changed, this, [this](const QString& key) {
        if (key == HalvernModules::quickInstallKey || key == HalvernModules::closeAfterInstallKey ||
            key == afterInstallKey)
            refresh();
    });
}

void AppInstallationSettings::refresh() {
    // Without the blockers, setChecked() would emit toggled() and the handlers would write to the
    // store while it is being read. They last until the end of the function.
    const QSignalBlocker a(quick_), b(after_), c(close_);
    quick_->setChecked(store_.settingBool(HalvernModules::quickInstallKey));
    close_->setChecked(store_.settingBool(HalvernModules::closeAfterInstallKey));
    // Absent reads "ask"; a value the picker does not know shows no entry.
    const QString after = store_.stringValue(afterInstallKey, QStringLiteral("ask"));
    // findData() returns -1 for an unknown value, and index -1 leaves the box empty. The stored
    // value stays untouched until the user picks an entry.
    after_->setCurrentIndex(after_->findData(after));
}

// ---- a sample file ----

FlowSampleButton::FlowSampleButton(const QString& extension, const QString& name, const QString& symbol,
                                   QWidget* parent)
    : QAbstractButton(parent), extension_(extension), name_(name), symbol_(symbol) {
    setObjectName(QStringLiteral("flow.sample.") + extension);
    setCheckable(true);
    // Qt does not keep the samples exclusive; ReferenceFlowSettings::showState() sets the checked
    // state of all of them after a click.
    setAutoExclusive(false);
    setCursor(Qt::PointingHandCursor);
    setFont(HalvernStyle::font(13));
    // The checked state is the selected trait of the chosen sample.
    setAccessibleName(halvernFormat(QStringLiteral("示例文件，%@"), name));
    setText(name);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize FlowSampleButton::sizeHint() const {
    const QFontMetrics fm(font());
    // Margin, icon slot, gap, title, gap, check mark, margin: 76 plus the width of the title. The
    // check mark's place is counted even when it is not drawn, so choosing a sample does not
    // change the size it asks for.
    return {12 + 18 + 10 + fm.horizontalAdvance(name_) + 10 + 14 + 12, 36};
}

void FlowSampleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool chosen = isChecked();
    // One colour for the icon, the title and the check mark, so the chosen sample changes as a
    // whole.
    const QColor fore = chosen ? appPurple() : palette().color(QPalette::WindowText);
    if (chosen) {
        QColor fill = appPurple();
        fill.setAlphaF(0.1f);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 9, 9);
        p.fillPath(shape, fill);
    }
    const qreal dpr = devicePixelRatioF();
    int x = 12;
    const int mid = height() / 2;
    // Half the icon's 16 is taken off the middle: at the hinted height of 36 it runs from 10 to
    // 26.
    p.drawPixmap(QPoint(x, mid - 8), symbolPixmap(symbol_, QSize(16, 16), fore, dpr));
    // Steps over an icon slot of 18 and a gap of 10, so the title starts at 12 + 28 = 40.
    x += 18 + 10;
    p.setPen(fore);
    p.setFont(font());
    // The title gives way to the check mark: in a button 200 wide it may run from 40 to 188, or to
    // 164 when chosen. A longer name is elided.
    const int right = width() - 12 - (chosen ? 14 + 10 : 0);
    // The lower bound of 0 keeps the width from going negative when the button is narrower than
    // its fixed parts.
    p.drawText(QRect(x, 0, std::max(0, right - x), height()), Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(name_, Qt::ElideRight, std::max(0, right - x)));
    if (chosen)
        p.drawPixmap(QPoint(width() - 12 - 14, mid - 7),
                     symbolPixmap(QStringLiteral("checkmark"), QSize(14, 14), fore, dpr));
}

// ---- the page ----

const std::vector<ReferenceFlowSettings::Sample>& ReferenceFlowSettings::files() {
    // The extension identifies a sample: it names the button, is what choose() receives, and
    // completes the file name for which showState() asks the actions.
    static const std::vector<Sample> samples = {
        {"app", HALVERN_TEXT("示例.app"), "macwindow"},
        {"jpg", HALVERN_TEXT("风景.jpg"), "photo"},
        {"otf", HALVERN_TEXT("圆体.otf"), "character.book.closed"},
    };
    return samples;
}

// Without a selection, and for an action that has no text of its own, the answer is the general
// hint, so the label under the example is not left blank.
QString ReferenceFlowSettings::description(std::optional<ArchiveFlowAction> selection) {
    using A = ArchiveFlowAction;
    if (selection) {
        switch (*selection) {
            case A::extract:
                return halvernText(QStringLiteral("快速解压会将选中的文件解压到默认位置。"));
            case A::open:
                return halvernText(QStringLiteral("打开文件会使用此电脑上的默认应用。"));
            case A::preview:
                return halvernText(QStringLiteral("预览可直接查看压缩包中的文件内容。"));
            case A::installApp:
                return halvernText(
                    QStringLiteral("安装应用前会先询问你。快捷安装可以跳过选择文件夹这一步。"));
            case A::openApp:
                return halvernText(QStringLiteral("打开应用会在确认后运行该应用，无需安装。"));
            case A::installFont:
                return halvernText(QStringLiteral("确认后，字体会安装到当前用户的字体库。"));
            default:
                break;
        }
    }
    return halvernText(QStringLiteral("点按右侧按钮查看说明，示例不会操作实际文件。"));
}

// The page uses the shared store unless a caller passes another one, which then has to outlive the
// page.
ReferenceFlowSettings::ReferenceFlowSettings(QWidget* parent)
    : ReferenceFlowSettings(Defaults::standard(), parent) {}

ReferenceFlowSettings::ReferenceFlowSettings(Defaults& store, QWidget* parent)
    : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("flow.settings"));
    build();
    showState();
}

void ReferenceFlowSettings::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new HalvernSettingCard(halvernText(QStringLiteral("使用示例")), this);
    outer->addWidget(card);
    outer->addStretch(1);

    auto* block = new QWidget(card);
    auto* rows = new QVBoxLayout(block);
    rows->setContentsMargins(20, 18, 20, 18);
    rows->setSpacing(16);

    auto* intro = new QWidget(block);
    auto* introRow = new QHBoxLayout(intro);
    introRow->setContentsMargins(0, 0, 0, 0);
    introRow->setSpacing(7);
    introRow->addWidget(symbolLabel(QStringLiteral("bolt.fill"), 14, appPurple(), intro), 0, Qt::AlignTop);
    introRow->addWidget(
        text(
            halvernText(QStringLiteral("在压缩包中选中文件，将指针移到窗口底部的闪电按钮上，查看可用操作。")),
            intro, 13, false, true),
        1);
    rows->addWidget(intro);

    auto* example = new QWidget(block);
    auto* exampleRow = new QHBoxLayout(example);
    exampleRow->setContentsMargins(0, 0, 0, 0);
    exampleRow->setSpacing(16);
    auto* sampleColumn = new QWidget(example);
    auto* samples = new QVBoxLayout(sampleColumn);
    samples->setContentsMargins(0, 0, 0, 0);
    samples->setSpacing(5);
    // The buttons appear in the order of files(). They are also collected in samples_, which
    // showState() walks to mark the chosen one.
    for (const Sample& s : files()) {
        auto* button =
            new FlowSampleButton(QString::fromLatin1(s.extension), halvernText(QString::fromUtf8(s.name)),
                                 QString::fromLatin1(s.symbol), sampleColumn);
        connect(button, &QAbstractButton::clicked, this, [this, button] { choose(button->extension()); });
        samples->addWidget(button);
        samples_.push_back(button);
    }
    exampleRow->addWidget(sampleColumn, 1, Qt::AlignVCenter);
    exampleRow->addWidget(symbolLabel(QStringLiteral("arrow.right"), 16, HalvernStyle::secondary(), example),
                          0, Qt::AlignVCenter);
    auto* barHolder = new QWidget(example);
    auto* barLayout = new QHBoxLayout(barHolder);
    barLayout->setContentsMargins(0, 0, 0, 0);
    // Starts without actions; showState() supplies them at the end of the constructor. The third
    // argument makes it an example, which stays fanned out without a pointer as long as it has two
    // or more actions.
    example_ = new FlowActionStack(
        {}, false, true,
        [this](ArchiveFlowAction a) {
            // The example only explains: it starts nothing.
            selection_ = a;
            // The sample is unchanged here, so the stack receives the same list and keeps its
            // pointer and focus state; what changes is the description.
            showState();
        },
        barHolder);
    example_->setObjectName(QStringLiteral("flow.example"));
    barLayout->addWidget(example_, 0, Qt::AlignCenter);
    exampleRow->addWidget(barHolder, 1);
    rows->addWidget(example);

    // Left empty here, since showState() fills it in together with the rest.
    description_ = text(QString(), block, 12, true, true);
    description_->setObjectName(QStringLiteral("flow.description"));
    rows->addWidget(description_);
    card->addRow(block);

    // The divider and the options share one parent, so hiding this block leaves no stray line
    // under the example.
    installationBlock_ = new QWidget(card);
    auto* installColumn = new QVBoxLayout(installationBlock_);
    installColumn->setContentsMargins(0, 0, 0, 0);
    installColumn->setSpacing(0);
    installColumn->addWidget(divider(installationBlock_));
    installation_ = new AppInstallationSettings(store_, installationBlock_);
    installColumn->addWidget(installation_);
    card->addRow(installationBlock_);
}

// Returns null for an extension without a button, so callers have to check the result.
FlowSampleButton* ReferenceFlowSettings::sampleButton(const QString& extension) const {
    for (FlowSampleButton* b : samples_)
        if (b->extension() == extension) return b;
    return nullptr;
}

void ReferenceFlowSettings::choose(const QString& extension) {
    sample_ = extension;
    // The explanation belongs to an action of the previous sample. Clearing it before showState()
    // brings the general hint back.
    selection_.reset();
    showState();
}

void ReferenceFlowSettings::showState() {
    for (FlowSampleButton* b : samples_) {
        // A click has already toggled the button by itself: clicking the chosen sample again
        // unchecks it, and this line checks it again. The buttons are connected through clicked(),
        // which setChecked() does not emit, so this cannot loop.
        b->setChecked(b->extension() == sample_);
        b->update();
    }
    // One flag for two uses: the application sample is passed to fileActions() as a folder, the
    // others as files, and the installation options are shown for it alone. With "jpg" the call is
    // fileActions("example.jpg", false) and the options are hidden.
    const bool app = sample_ == QLatin1String("app");
    // A new list starts the example afresh.
    example_->setActions(ReferenceFlow::fileActions(QStringLiteral("example.") + sample_, app));
    description_->setText(description(selection_));
    installationBlock_->setVisible(app);
}

}  // namespace halvern
