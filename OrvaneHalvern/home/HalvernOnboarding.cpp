/*
 * Runs a fixed-size, window-modal guide that shows one page at a time between a constant header
 * and footer. Footer buttons and dots change the current step, and showStep() then refreshes the
 * frame and swaps in a new page from makeContent(). Pages are thrown away on each change, so
 * choices that must outlast them live in Defaults or in members of the dialog. Work outside the
 * guide, such as opening system settings, goes through the replaceable hooks of
 * onboardingServices(). The last function gives the settings window a card that opens the guide
 * again.
 */
#include "home/HalvernOnboarding.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include "foundation/Artwork.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernLanguage.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernSettingCard.h"
#include "foundation/widgets/HalvernSettingRow.h"
#include "foundation/widgets/HalvernStyle.h"
#include "foundation/widgets/HalvernSwitch.h"
#include "foundation/widgets/ToolIcon.h"
#include "platform/SymbolIcons.h"
#include "shell/SettingsWindow.h"

namespace halvern {

namespace {

// Shared by the mini page, which writes it, and the ready page, which reads it back for its
// summary. Both must use the same key or the summary would not follow the choice.
const QString miniKey = QStringLiteral("defaultMini");

// Builds a translated label: key goes through halvernText(), so callers pass the source text and
// not a finished translation. Labels wrap by default; the ones in the header turn wrapping off
// again to stay on one line.
QLabel* text(const QString& key, QWidget* parent, bool secondary = true, qreal points = 13,
             QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(halvernText(key), parent);
    // QLabel otherwise guesses the format from its content, and a text that looks like markup
    // would be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(HalvernStyle::font(points, weight));
    // Hands over the colour function itself, not a colour value taken once at this moment.
    if (secondary) HalvernStyle::keepColour(label, QPalette::WindowText, HalvernStyle::secondary);
    return label;
}

// Draws the symbol once, at the pixel density of parent, which therefore must not be null. The
// fixed size keeps the layout from stretching the label around its pixmap.
QLabel* symbolLabel(const QString& symbol, int side, const QColor& tint, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(symbolPixmap(symbol, {side, side}, tint, parent->devicePixelRatioF()));
    label->setFixedSize(side, side);
    return label;
}

// A block on the surface colour with rounded corners.
class Card : public QFrame {
public:
    Card(int radius, QWidget* parent) : QFrame(parent), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The colour is asked for at each paint, so no stored copy has to be renewed when the
        // appearance changes.
        painter.setBrush(HalvernStyle::surface());
        painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }

private:
    int radius_;
};

// One dot of the footer: a wide purple capsule for the current step.
class StepDot : public QAbstractButton {
public:
    // Goes through setCurrent() so that a new dot already has the size that fits its state.
    StepDot(bool current, QWidget* parent) : QAbstractButton(parent), current_(current) {
        setCursor(Qt::PointingHandCursor);
        setCurrent(current);
    }
    // Changes state and size together: 16 pixels wide for the current step and 6 for the others.
    // The height stays 20, so the footer grows or shrinks only sideways, and the fixed size makes
    // the surrounding layout move the neighbouring dots.
    void setCurrent(bool current) {
        current_ = current;
        setFixedSize(current ? 16 : 6, 20);
        update();
    }
    bool isCurrent() const { return current_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor fill = current_ ? HalvernStyle::purple() : HalvernStyle::secondary();
        if (!current_) fill.setAlphaF(0.28);
        painter.setBrush(fill);
        // The capsule is 6 pixels high in a widget of 20, so 7 pixels stay free above and below
        // it. Its width must match the one set in setCurrent(), or it would be cut off or leave a
        // gap.
        const QRectF capsule(0, 7, current_ ? 16 : 6, 6);
        painter.drawRoundedRect(capsule, 3, 3);
    }
    // Takes clicks on the whole 20-pixel height, not just on the thin capsule that is drawn.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    bool current_;
};

// The position text with every digit in a cell as wide as the widest digit.
class PositionText : public QWidget {
public:
    explicit PositionText(QWidget* parent) : QWidget(parent) {}
    // updateGeometry() makes the layout ask for sizeHint() again, since a new text can need
    // another width; update() alone would only repaint in the old space.
    void setText(const QString& text) {
        text_ = text;
        updateGeometry();
        update();
    }
    QSize sizeHint() const override { return {widthOf(text_), fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(HalvernStyle::secondary());
        // Starts half of the spare width in from the left, so the text stays centred when the
        // widget is wider than its hint. With a width of 60 and a text of 40, x begins at 10.
        int x = (width() - widthOf(text_)) / 2;
        const int cell = digitCell();
        for (const QChar c : text_) {
            // Must use the same advances as widthOf(), or the drawn text would drift from the
            // centre and could run past the hinted size.
            const int advance = c.isDigit() ? cell : fontMetrics().horizontalAdvance(c);
            painter.drawText(QRect(x, 0, advance, height()), Qt::AlignCenter, QString(c));
            x += advance;
        }
    }

private:
    // Measures all ten digits in the current font and returns the widest. It is worked out afresh
    // at each call, so a font change needs no extra handling.
    int digitCell() const {
        int widest = 0;
        for (char d = '0'; d <= '9'; ++d)
            widest = std::max(widest, fontMetrics().horizontalAdvance(QChar(d)));
        return widest;
    }
    // Adds one cell per digit and the natural advance of other characters. "1 / 5" and "4 / 5"
    // therefore come out equally wide, and the buttons on both sides of the text don't shift while
    // the user pages through.
    int widthOf(const QString& text) const {
        int total = 0;
        for (const QChar c : text) total += c.isDigit() ? digitCell() : fontMetrics().horizontalAdvance(c);
        return total;
    }
    QString text_;
};

// Default for the makeAssociationsView hook: a page with a single notice, used until another view
// is put in its place. The page belongs to the parent passed in.
QWidget* associationsStandIn(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->addWidget(text(QStringLiteral(HALVERN_TEXT("文件格式的关联在这里设置，尚未提供。")), page));
    column->addStretch(1);
    return page;
}

bool startPrivacySettings() {
    const QStringList command = privacySettingsCommand(qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                                                       qEnvironmentVariable("FLATPAK_ID"));
    // No command is known for this desktop. Returning false makes the access page show its
    // message, and front() below would not be valid on an empty list.
    if (command.isEmpty()) return false;
    // A fixed program with an argument list; no shell reads it.
    return QProcess::startDetached(command.front(), command.mid(1));
}

// The settings window on its general page, at the file-manager card.
void openFileManagerCard(QWidget*) {
    // Without a registered hook the request is dropped silently. The first argument picks the
    // settings page, the second names the card on it.
    if (settingsRevealHook())
        settingsRevealHook()(QStringLiteral("通用"), QStringLiteral("settings.card.finderExtension"));
}

}  // namespace

// Chooses the program and arguments that open the desktop's privacy settings, from values passed
// in rather than read here. An empty list means that there is nothing to start.
QStringList privacySettingsCommand(const QString& desktop, const QString& flatpakId) {
    // The desktop variable can hold several names separated by colons, and each is compared as a
    // whole without regard to case. "ubuntu:GNOME" splits into "ubuntu" and "GNOME" and matches;
    // "KDE" does not, and gives an empty list.
    const bool gnome = desktop.split(QLatin1Char(':')).contains(QLatin1String("GNOME"), Qt::CaseInsensitive);
    if (!gnome) return {};
    // Inside Flatpak the app has an id, which leads to its own entry on the applications panel;
    // otherwise the general privacy panel is opened.
    if (!flatpakId.isEmpty())
        return {QStringLiteral("gnome-control-center"), QStringLiteral("applications"), flatpakId};
    return {QStringLiteral("gnome-control-center"), QStringLiteral("privacy")};
}

// Holds the one shared set of hooks, filled with the defaults on first use. The reference is
// writable, so other code can replace a hook; the guide tests each hook before calling it because
// it may have been cleared.
OnboardingServices& onboardingServices() {
    static OnboardingServices services = [] {
        OnboardingServices s;
        s.makeAssociationsView = associationsStandIn;
        s.openPrivacySettings = startPrivacySettings;
        s.openFileManagerMenu = openFileManagerCard;
        return s;
    }();
    return services;
}

// ---- picture ----

OnboardingPictureView::OnboardingPictureView(const QString& base, bool focusMenu, QWidget* parent)
    : OnboardingPictureView(OnboardingPicture::load(base, HalvernLanguage::activeLanguage(), focusMenu),
                            base == QLatin1String("OnboardingMiniWindow"), 5, parent) {}

// Both ways to build the view end here. The one that takes a base name passes an inset of 5 and
// asks for the badge only for the mini window picture; the file box page passes its own image with
// no inset and no badge.
OnboardingPictureView::OnboardingPictureView(QImage image, bool badge, int inset, QWidget* parent)
    : QWidget(parent), image_(std::move(image)), badge_(badge), inset_(inset) {
    // Lets the picture take up the free space of its page, while the minimum height keeps it from
    // being squeezed away by the text and card around it.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumHeight(60);
}

// Shrinks the widget area by the inset, has the image fitted into it and centres the result. In a
// widget of 500 by 300 with an inset of 5, the space is 490 by 290 around the point (250, 150); an
// image fitted to 400 by 200 then starts at (50, 50).
QRectF OnboardingPictureView::pictureRect() const {
    const QRectF space = QRectF(rect()).adjusted(inset_, inset_, -inset_, -inset_);
    const QSizeF fitted = OnboardingPicture::fit(image_.size(), space.size());
    return QRectF(space.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
}

void OnboardingPictureView::paintEvent(QPaintEvent*) {
    // A picture that failed to load draws nothing. The pages also hide such a view and put a
    // stretch in its place.
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF target = pictureRect();
    painter.drawImage(target, image_);
    if (!badge_) return;
    // The badge is worked out from the size of the drawn picture, not of the widget, so it scales
    // with the image when the space changes.
    const OnboardingPicture::Badge b = OnboardingPicture::badge(target.size());
    // Badge positions count from the picture's own corner, so they must be moved to where the
    // picture sits in the widget.
    const QRectF capsule = b.capsule.translated(target.topLeft());
    painter.setPen(Qt::NoPen);
    // A fixed light grey that doesn't follow the appearance, since it belongs to the picture. The
    // black text below relies on it.
    painter.setBrush(QColor::fromRgbF(0.947, 0.947, 0.947));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    QFont title = HalvernStyle::font(b.titlePoints, QFont::Bold);
    QFont subtitle = HalvernStyle::font(b.subtitlePoints, QFont::Medium);
    const QString name = halvernText(QStringLiteral("QOLMA"));
    const QString mini = halvernText(QStringLiteral("精简窗口"));
    // The wider of the two lines sets the width of the text column, and both lines are
    // right-aligned in it.
    const qreal textWidth = std::max(QFontMetricsF(title).horizontalAdvance(name),
                                     QFontMetricsF(subtitle).horizontalAdvance(mini));
    const qreal total = b.iconSide + b.spacing + textWidth;
    // Centres icon, gap and text as one group. With an icon of 20, a gap of 5 and text 60 wide the
    // total is 85; around a centre of 100 the icon starts at 57.5, the text at 82.5, and the group
    // ends at 142.5.
    qreal x = capsule.center().x() - total / 2;
    const QPixmap icon =
        artwork(QStringLiteral("BrandArchive"), std::max(1, qRound(b.iconSide)), devicePixelRatioF());
    painter.drawPixmap(QRectF(x, capsule.center().y() - b.iconSide / 2, b.iconSide, b.iconSide), icon,
                       QRectF(icon.rect()));
    x += b.iconSide + b.spacing;
    painter.setPen(Qt::black);
    const qreal lineTitle = QFontMetricsF(title).height();
    const qreal lineSub = QFontMetricsF(subtitle).height();
    // The two line heights are stacked and centred together, so the subtitle begins exactly where
    // the title's line ends.
    const qreal top = capsule.center().y() - (lineTitle + lineSub) / 2;
    painter.setFont(title);
    painter.drawText(QRectF(x, top, textWidth, lineTitle), Qt::AlignRight | Qt::AlignVCenter, name);
    painter.setFont(subtitle);
    painter.drawText(QRectF(x, top + lineTitle, textWidth, lineSub), Qt::AlignRight | Qt::AlignVCenter, mini);
}

// ---- quick tour ----

const std::vector<HalvernQuickTour::Item>& HalvernQuickTour::basicItems() {
    // Built once and shared by every tour. Title and detail are kept as source texts and
    // translated in refresh(). Buttons and counter take their limits from the size of this list,
    // so an entry can be added without touching them.
    static const std::vector<Item> items = {
        {QStringLiteral("magnifyingglass"), QStringLiteral(HALVERN_TEXT("文件搜索")),
         QStringLiteral(HALVERN_TEXT("按名称或路径查找文件，无需逐层翻找。"))},
        {QStringLiteral("eye"), QStringLiteral(HALVERN_TEXT("悬浮预览")),
         QStringLiteral(HALVERN_TEXT("鼠标悬停即可查看图片与文档，不必逐个打开。"))},
        {QStringLiteral("archivebox"), QStringLiteral(HALVERN_TEXT("更多压缩选项")),
         QStringLiteral(HALVERN_TEXT("按用途压缩，使用加密、分卷与更多格式。"))},
        {QStringLiteral("square.and.pencil"), QStringLiteral(HALVERN_TEXT("编辑已有压缩包")),
         QStringLiteral(HALVERN_TEXT("添加、删除、替换、重命名内部文件，以及保存修改。"))},
        {QStringLiteral("bolt"), QStringLiteral(HALVERN_TEXT("快捷操作")),
         QStringLiteral(HALVERN_TEXT("在压缩包中选中文件，将指针移到窗口底部的闪电按钮上，查看可用操作。"))},
    };
    return items;
}

HalvernQuickTour::HalvernQuickTour(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Equal stretches above and below the card keep it in the middle of the page.
    outer->addStretch(1);
    auto* card = new Card(16, this);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(25, 25, 25, 25);
    column->setSpacing(16);
    column->setAlignment(Qt::AlignHCenter);
    symbol_ = new QLabel(card);
    symbol_->setAlignment(Qt::AlignCenter);
    title_ = text(QString(), card, false, 22, QFont::Bold);
    title_->setAlignment(Qt::AlignCenter);
    detail_ = text(QString(), card);
    detail_->setAlignment(Qt::AlignCenter);
    column->addWidget(symbol_);
    column->addWidget(title_);
    column->addWidget(detail_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    previous_ = new QPushButton(symbolIcon(QStringLiteral("chevron.left")),
                                halvernText(QStringLiteral("上一项功能")), card);
    next_ = new QPushButton(symbolIcon(QStringLiteral("chevron.right")),
                            halvernText(QStringLiteral("下一项功能")), card);
    // Reversing the direction puts the arrow after the text, so it points away from the label just
    // as the one on the previous button does.
    next_->setLayoutDirection(Qt::RightToLeft);
    auto* position = new PositionText(card);
    // refresh() casts this member back to PositionText without a check, so it must never hold
    // another kind of widget.
    position_ = position;
    row->addWidget(previous_);
    row->addWidget(position_);
    row->addWidget(next_);
    row->addStretch(1);
    column->addLayout(row);
    outer->addWidget(card);
    outer->addStretch(1);
    // Both handlers clamp before selecting: from item 0 the step back gives max(-1, 0) = 0, and
    // from item 4 of five the step forward gives min(5, 4) = 4.
    connect(previous_, &QPushButton::clicked, this, [this] { select(std::max(index() - 1, 0)); });
    connect(next_, &QPushButton::clicked, this,
            [this] { select(std::min(index() + 1, static_cast<int>(basicItems().size()) - 1)); });
    // Comes last because it fills the labels and sets the buttons, which must all exist by then.
    refresh();
}

// Caps the stored selection at the last item: with five items a stored 9 reads as 4. Only the
// upper end is limited here, so select() has to be given zero or more.
int HalvernQuickTour::index() const { return std::min(selected_, static_cast<int>(basicItems().size()) - 1); }

void HalvernQuickTour::select(int selected) {
    selected_ = selected;
    refresh();
}

QString HalvernQuickTour::positionText() const {
    // The source text keeps the other platform's placeholders; the
    // translations use Qt's numbered ones.
    QString format = halvernText(QStringLiteral("%lld / %lld"));
    // Turns each placeholder into a numbered one, from left to right: "%lld / %lld" becomes "%1 /
    // %lld" and then "%1 / %2". The 4 is the length of "%lld". A translation that already has
    // numbered placeholders passes through unchanged.
    for (int n = 1; format.contains(QLatin1String("%lld")); ++n)
        format.replace(format.indexOf(QLatin1String("%lld")), 4, QStringLiteral("%") + QString::number(n));
    // Counts from one for the reader: index 0 of five items gives "1 / 5". Since the placeholders
    // are numbered, a translation may put the total first.
    return format.arg(index() + 1).arg(basicItems().size());
}

// Brings everything visible in line with the selected item; select() and the constructor both end
// here. Reading through index() keeps the list access within its upper end.
void HalvernQuickTour::refresh() {
    const Item& item = basicItems()[static_cast<size_t>(index())];
    symbol_->setPixmap(symbolPixmap(item.symbol, {46, 46}, HalvernStyle::purple(), devicePixelRatioF()));
    title_->setText(halvernText(item.title));
    detail_->setText(halvernText(item.detail));
    static_cast<PositionText*>(position_)->setText(positionText());
    previous_->setEnabled(index() > 0);
    // At the last of five items, 4 + 1 < 5 is false and the button is disabled, just as the
    // previous button is at item 0.
    next_->setEnabled(index() + 1 < static_cast<int>(basicItems().size()));
}

// ---- file box introduction ----

ReferenceBoxOnboarding::ReferenceBoxOnboarding(FileBoxActivation activation, QWidget* parent)
    : QWidget(parent), activation_(activation) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(
        text(QStringLiteral(HALVERN_TEXT("把不同位置的文件收集在一起，再打开、整理或处理。")), this));
    // One picture for every language.
    const QString path = OnboardingPicture::locate(QStringLiteral("OnboardingBoxDesktop"));
    // If the file was not found, a null image is passed and the view has no picture, which the
    // next lines deal with.
    picture_ = new OnboardingPictureView(path.isEmpty() ? QImage() : QImage(path), false, 0, this);
    picture_->setVisible(picture_->hasPicture());
    column->addWidget(picture_, 1);
    // With the picture hidden nothing else would fill the height, so a stretch keeps the card at
    // the bottom.
    if (!picture_->hasPicture()) column->addStretch(1);
    auto* card = new Card(12, this);
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 14, 14, 14);
    const QString label = halvernText(QStringLiteral("启用文件盒并显示菜单栏图标"));
    auto* title = new QLabel(label, card);
    title->setTextFormat(Qt::PlainText);
    title->setFont(HalvernStyle::font(13, QFont::DemiBold));
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    switch_ = new HalvernSwitch(label, card);
    // Set before the signal is connected, so that showing the page doesn't write the setting.
    switch_->setChecked(activation_.enabled());
    // Saves the new state, then reads it back and shows what is really stored. If the write had no
    // effect, the switch returns to its old position.
    connect(switch_, &HalvernSwitch::toggled, this, [this](bool on) {
        activation_.setEnabled(on);
        // Setting the switch from inside its own handler could emit toggled again and run the
        // handler once more; the blocker holds the signals back until the lambda ends.
        const QSignalBlocker blocker(switch_);
        switch_->setChecked(activation_.enabled());
    });
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(switch_);
    column->addWidget(card);
}

// ---- the guide ----

HalvernOnboarding::HalvernOnboarding(HalvernOnboardingStep initialStep, QWidget* parent)
    : QDialog(parent), current_(initialStep) {
    setWindowTitle(halvernText(QStringLiteral("欢迎使用QOLMA")));
    setFixedSize(guideSize);
    setWindowModality(Qt::WindowModal);
    HalvernStyle::keepColour(this, QPalette::Highlight, HalvernStyle::purple);
    HalvernStyle::keepColour(this, QPalette::Window, HalvernStyle::canvas);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 14, 24, 14);
    header->setSpacing(10);
    auto* brand = new QLabel(this);
    brand->setPixmap(artwork(QStringLiteral("BrandArchive"), 27, devicePixelRatioF()));
    header->addWidget(brand);
    auto* name = text(QStringLiteral("QOLMA"), this, false, 13, QFont::DemiBold);
    name->setWordWrap(false);
    header->addWidget(name);
    header->addStretch(1);
    subtitle_ = text(QString(), this, true, 12);
    subtitle_->setWordWrap(false);
    header->addWidget(subtitle_);
    // Closing the guide here rejects the dialog; only the primary button on the ready step accepts
    // it.
    close_ = ToolIcon::symbol(
        QStringLiteral("xmark.circle.fill"), halvernText(QStringLiteral("关闭")), 24, [this] { reject(); },
        this);
    close_->setTint(HalvernStyle::secondary());
    // The tint is a plain colour, so it has to be set again when the appearance changes. With the
    // button as the context object, the connection ends when the button is destroyed.
    connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, close_,
            [this] { close_->setTint(HalvernStyle::secondary()); });
    header->addWidget(close_);
    column->addLayout(header);
    auto divider = [this] {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        QPalette p = line->palette();
        // Middle grey at 60 of 255, about 24 percent opacity, stands out a little on both light
        // and dark backgrounds without needing a change of colour.
        p.setColor(QPalette::WindowText, QColor(128, 128, 128, 60));
        line->setPalette(p);
        return line;
    };
    column->addWidget(divider());

    // Holds the title, which stays, and below it the page of the current step, which showStep()
    // replaces. The stretch of 1 gives this part all the height that header and footer leave.
    body_ = new QVBoxLayout;
    body_->setContentsMargins(30, 19, 30, 9);
    body_->setSpacing(8);
    title_ = text(QString(), this, false, 28, QFont::Bold);
    body_->addWidget(title_);
    column->addLayout(body_, 1);
    column->addWidget(divider());

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(24, 14, 24, 14);
    footer->setSpacing(9);
    back_ = new QPushButton(halvernText(QStringLiteral("返回")), this);
    // Push buttons in a QDialog are auto-default, so with the focus here Enter would go back
    // instead of pressing the primary button. The other secondary buttons of the guide switch it
    // off for the same reason.
    back_->setAutoDefault(false);
    connect(back_, &QPushButton::clicked, this, [this] { move(-1); });
    footer->addWidget(back_);
    auto* dots = new QHBoxLayout;
    dots->setContentsMargins(5, 0, 0, 0);
    dots->setSpacing(5);
    // Creates one dot per step in the order of allCases(). showStep() pairs dots and steps by
    // position, so this order must stay the same.
    for (HalvernOnboardingStep step : OnboardingSteps::allCases()) {
        auto* dot = new StepDot(false, this);
        dot->setToolTip(halvernText(OnboardingSteps::nameKey(step)));
        dot->setAccessibleName(halvernText(OnboardingSteps::nameKey(step)));
        // A dot jumps straight to its step, whatever lies between. The step is captured by value
        // because the loop variable is gone when the click arrives.
        connect(dot, &QAbstractButton::clicked, this, [this, step] { setCurrent(step); });
        dots->addWidget(dot);
        dots_.push_back(dot);
    }
    footer->addLayout(dots);
    footer->addStretch(1);
    skip_ = new QPushButton(halvernText(QStringLiteral("跳过")), this);
    skip_->setFlat(true);
    skip_->setAutoDefault(false);
    // Skipping only moves on by one step; it doesn't close the guide or change a setting.
    connect(skip_, &QPushButton::clicked, this, [this] { move(1); });
    footer->addWidget(skip_);
    primary_ = new QPushButton(this);
    primary_->setDefault(true);
    primary_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px;"
                                           " padding: 5px 14px; }")
                                .arg(HalvernStyle::purple().name()));
    connect(primary_, &QPushButton::clicked, this, [this] {
        // The decision is made at click time from current_, so this one connection serves all
        // steps while showStep() merely changes the button's text.
        if (current_ == HalvernOnboardingStep::ready)
            accept();
        else
            move(1);
    });
    footer->addWidget(primary_);
    column->addLayout(footer);
    // Needs the title, the buttons and the dots, so it has to stay at the end of the constructor.
    showStep();
}

void HalvernOnboarding::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), HalvernStyle::canvas());
}

// The offset counts steps, not pixels as in QWidget::move: back passes -1, skip and next pass 1.
// Which step results is decided by OnboardingSteps::moved().
void HalvernOnboarding::move(int offset) { setCurrent(OnboardingSteps::moved(current_, offset)); }

void HalvernOnboarding::setCurrent(HalvernOnboardingStep step) {
    // A click on the dot of the step already shown keeps the page, and with it such things as the
    // item chosen in the quick tour. Without a page the call goes on, even for the same step.
    if (step == current_ && content_) return;
    current_ = step;
    showStep();
}

// Brings the whole dialog in line with current_: texts first, then buttons and dots, and finally
// the page. It always builds a new page, so setCurrent() filters out repeated steps beforehand.
void HalvernOnboarding::showStep() {
    subtitle_->setText(halvernText(OnboardingSteps::subtitleKey(current_)));
    title_->setText(halvernText(OnboardingSteps::titleKey(current_)));
    // The window's name follows the step, so the desktop (and a test) can tell where the guide stands.
    setWindowTitle(title_->text());
    back_->setVisible(current_ != HalvernOnboardingStep::welcome);
    skip_->setVisible(OnboardingSteps::skippable(current_));
    primary_->setText(
        halvernText(current_ == HalvernOnboardingStep::ready ? QStringLiteral(HALVERN_TEXT("开始使用"))
                    : current_ == HalvernOnboardingStep::welcome ? QStringLiteral(HALVERN_TEXT("开始设置"))
                                                                 : QStringLiteral(HALVERN_TEXT("下一步"))));
    const auto& steps = OnboardingSteps::allCases();
    for (size_t i = 0; i < steps.size(); ++i) {
        // The list holds nothing but the StepDots made in the constructor, which is what makes the
        // cast valid.
        auto* dot = static_cast<StepDot*>(dots_[i]);
        const bool now = steps[i] == current_;
        dot->setCurrent(now);
        // Tells assistive tools which dot is selected, as sighted users see it only from colour
        // and width.
        dot->setAccessibleDescription(now ? halvernText(QStringLiteral("已选择")) : QString());
    }
    // Deletion waits for the event loop, so the old page is taken out of the layout and hidden at
    // once; otherwise it would share the space with the new page until then.
    if (content_) {
        body_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    // Pages read their settings while being built, so a step visited again shows the present
    // values.
    content_ = makeContent(current_);
    body_->addWidget(content_, 1);
    content_->show();
    // With the focus back on the primary button, the keyboard can go through the guide step by
    // step, even after a button that is now hidden was used.
    primary_->setFocus();
}

// Opens the format sheet over the guide. formats_ marks it as open, so a second call does nothing
// until the first sheet has finished.
void HalvernOnboarding::chooseFormats() {
    if (formats_) return;
    auto* sheet = new QDialog(this);
    formats_ = sheet;
    // Closed by Escape or "完成"; the guide stays on its step.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (formats_ == sheet) formats_ = nullptr;
        // The signal comes from within the dialog's own closing code, so the sheet may only be
        // deleted once control is back in the event loop.
        sheet->deleteLater();
    });
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setFixedSize(620, 450);
    sheet->setWindowTitle(halvernText(QStringLiteral("格式关联")));
    HalvernStyle::keepColour(sheet, QPalette::Window, HalvernStyle::canvas);
    sheet->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->addWidget(text(QStringLiteral(HALVERN_TEXT("格式关联")), sheet, false, 22, QFont::Bold));
    row->addStretch(1);
    auto* done = new QPushButton(halvernText(QStringLiteral("完成")), sheet);
    done->setAutoDefault(false);
    // Escape rejects the sheet, as HALVERN_TEXT("完成") does.
    connect(done, &QPushButton::clicked, sheet, &QDialog::reject);
    row->addWidget(done);
    column->addLayout(row);
    auto* scroll = new QScrollArea(sheet);
    // Makes the view follow the width of the scroll area instead of keeping its own size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // If the hook is not set, the sheet still opens, with an empty scroll area. setWidget() takes
    // ownership of the view, so it goes away with the sheet.
    if (onboardingServices().makeAssociationsView)
        scroll->setWidget(onboardingServices().makeAssociationsView(scroll));
    column->addWidget(scroll, 1);
    // Returns at once instead of waiting for the sheet, which is why the clean-up hangs on the
    // finished signal above.
    sheet->open();
}

// Builds the page for one step as a child of the dialog; showStep() places it and later deletes
// it. Handlers that write to the dialog's members or call its methods use the dialog as context,
// while those that only touch settings can use the page.
QWidget* HalvernOnboarding::makeContent(HalvernOnboardingStep step) {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    switch (step) {
        case HalvernOnboardingStep::welcome: {
            column->addWidget(text(QStringLiteral(HALVERN_TEXT("Linux 解压缩工具新体验")), page));
            column->addStretch(1);
            auto* row = new QHBoxLayout;
            row->setSpacing(34);
            row->addStretch(1);
            auto* picture = new QLabel(page);
            picture->setPixmap(artwork(QStringLiteral("WelcomeArchive"), 160, devicePixelRatioF()));
            picture->setFixedSize(160, 160);
            row->addWidget(picture);
            auto* labels = new QVBoxLayout;
            labels->setSpacing(13);
            const std::pair<const char*, const char*> items[] = {{"archivebox", HALVERN_TEXT("查看与解压")},
                                                                 {"macwindow", HALVERN_TEXT("精简窗口")},
                                                                 {"tray", HALVERN_TEXT("随手收集文件")}};
            // Icon names and texts are plain char strings, so both are converted from UTF-8 here;
            // text() then does the translation.
            for (const auto& [symbol, key] : items) {
                auto* line = new QHBoxLayout;
                line->setSpacing(8);
                line->addWidget(symbolLabel(QString::fromUtf8(symbol), 18, HalvernStyle::purple(), page));
                line->addWidget(text(QString::fromUtf8(key), page, false, 15, QFont::Medium));
                labels->addLayout(line);
            }
            row->addLayout(labels);
            row->addStretch(1);
            column->addLayout(row);
            column->addStretch(1);
            break;
        }
        case HalvernOnboardingStep::mini: {
            column->addWidget(text(
                QStringLiteral(HALVERN_TEXT("在精简窗口中快速查看压缩包，需要时再切换到完整窗口。")), page));
            auto* picture = new OnboardingPictureView(QStringLiteral("OnboardingMiniWindow"), false, page);
            picture->setObjectName(QStringLiteral("picture"));
            picture->setVisible(picture->hasPicture());
            column->addWidget(picture, 1);
            // Takes over the height of the hidden picture, so that the card stays at the lower
            // edge.
            if (!picture->hasPicture()) column->addStretch(1);
            auto* card = new Card(12, page);
            auto* row = new QHBoxLayout(card);
            row->setContentsMargins(14, 14, 14, 14);
            row->addWidget(
                text(QStringLiteral(HALVERN_TEXT("默认浏览方式")), card, false, 13, QFont::DemiBold));
            row->addStretch(1);
            auto* segments = new QWidget(card);
            segments->setFixedWidth(230);
            auto* segmentRow = new QHBoxLayout(segments);
            segmentRow->setContentsMargins(0, 0, 0, 0);
            segmentRow->setSpacing(0);
            // A button group is exclusive by default: checking one segment unchecks the other, and
            // a click on the checked one cannot leave both off.
            auto* group = new QButtonGroup(segments);
            const bool mini = Defaults::standard().settingBool(miniKey);
            const std::pair<bool, const char*> options[] = {{false, HALVERN_TEXT("完整窗口")},
                                                            {true, HALVERN_TEXT("精简窗口")}};
            for (const auto& [value, key] : options) {
                auto* button = new QPushButton(halvernText(QString::fromUtf8(key)), segments);
                button->setCheckable(true);
                button->setAutoDefault(false);
                // Done before toggled is connected, so building the page doesn't save anything.
                // With a stored true, only the mini segment starts checked.
                button->setChecked(value == mini);
                button->setObjectName(value ? QStringLiteral("mini") : QStringLiteral("full"));
                group->addButton(button);
                segmentRow->addWidget(button);
                connect(button, &QPushButton::toggled, page, [value](bool on) {
                    // A change fires toggled on both segments, but only the one being switched on
                    // writes. Going from full to mini stores true once, and the full segment's
                    // signal is ignored.
                    if (on) Defaults::standard().setBool(miniKey, value);
                });
            }
            row->addWidget(segments);
            column->addWidget(card);
            break;
        }
        case HalvernOnboardingStep::box:
            column->addWidget(new ReferenceBoxOnboarding(FileBoxActivation{}, page), 1);
            break;
        case HalvernOnboardingStep::features:
            column->addWidget(new HalvernQuickTour(page), 1);
            break;
        case HalvernOnboardingStep::access: {
            column->addWidget(text(
                QStringLiteral(HALVERN_TEXT("这是可选设置，普通压缩包的打开与解压可以直接使用。")), page));
            column->addStretch(1);
            auto* card = new Card(16, page);
            auto* inner = new QVBoxLayout(card);
            inner->setContentsMargins(24, 24, 24, 24);
            inner->setSpacing(16);
            auto* line = new QHBoxLayout;
            line->addWidget(symbolLabel(QStringLiteral("externaldrive"), 18,
                                        palette().color(QPalette::WindowText), card));
            line->addWidget(text(QStringLiteral(HALVERN_TEXT(
                                     "如需打开受保护位置的文件，可在系统设置中管理本机Halvern的访问权限。")),
                                 card, false, 15, QFont::Medium),
                            1);
            inner->addLayout(line);
            auto* open = new QPushButton(halvernText(QStringLiteral("打开设置")), card);
            open->setAutoDefault(false);
            inner->addWidget(open, 0, Qt::AlignLeft);
            auto* confirmed = new QCheckBox(halvernText(QStringLiteral("我已完成设置")), card);
            // The tick is kept in the dialog, so it is still there after moving to another step
            // and back. It lasts as long as the guide, and the primary button doesn't wait for it.
            confirmed->setChecked(userConfirmedAccess_);
            connect(confirmed, &QCheckBox::toggled, this, [this](bool on) { userConfirmedAccess_ = on; });
            inner->addWidget(confirmed);
            auto* error = text(QString(), card);
            error->setObjectName(QStringLiteral("systemSettingsError"));
            // Restores a message from an earlier visit to this step; while there is none, the
            // label stays hidden and takes no space.
            error->setText(systemSettingsError_);
            error->setVisible(!systemSettingsError_.isEmpty());
            inner->addWidget(error);
            // The label can be captured as a bare pointer because it sits on the same page as the
            // button and lives as long.
            connect(open, &QPushButton::clicked, this, [this, error] {
                // False if the hook is missing or reports failure. The default hook does so on a
                // desktop without a known command or when the program cannot be started.
                const bool opened =
                    onboardingServices().openPrivacySettings && onboardingServices().openPrivacySettings();
                // Once shown, the message stays until the guide closes.
                if (!opened)
                    systemSettingsError_ = halvernText(QStringLiteral("请在系统设置中打开隐私设置。"));
                error->setText(systemSettingsError_);
                error->setVisible(!systemSettingsError_.isEmpty());
            });
            column->addWidget(card);
            column->addStretch(1);
            break;
        }
        case HalvernOnboardingStep::finder: {
            column->addWidget(text(QStringLiteral(HALVERN_TEXT("在右键菜单中快速调用QOLMA")), page));
            auto* picture =
                new OnboardingPictureView(QStringLiteral("OnboardingFinderContextMenu"), true, page);
            picture->setObjectName(QStringLiteral("picture"));
            picture->setVisible(picture->hasPicture());
            column->addWidget(picture, 1);
            if (!picture->hasPicture()) column->addStretch(1);
            auto* card = new Card(12, page);
            auto* row = new QHBoxLayout(card);
            row->setContentsMargins(14, 14, 14, 14);
            row->addWidget(
                text(QStringLiteral(HALVERN_TEXT("在设置的文件管理器菜单中，开启 QOLMA 的右键菜单。")), card,
                     true, 12),
                1);
            auto* go = new QPushButton(halvernText(QStringLiteral("前往扩展设置")), card);
            go->setAutoDefault(false);
            connect(go, &QPushButton::clicked, this, [this] {
                // The guide passes itself along for a hook that needs a parent window; the default
                // one ignores it.
                if (onboardingServices().openFileManagerMenu) onboardingServices().openFileManagerMenu(this);
            });
            row->addWidget(go);
            column->addWidget(card);
            break;
        }
        case HalvernOnboardingStep::associations: {
            column->addWidget(text(QStringLiteral(HALVERN_TEXT("选择双击文件时由 QOLMA 打开的格式")), page));
            column->addStretch(1);
            auto* card = new Card(16, page);
            auto* row = new QHBoxLayout(card);
            row->setContentsMargins(22, 22, 22, 22);
            row->setSpacing(16);
            row->addWidget(symbolLabel(QStringLiteral("link"), 38, HalvernStyle::purple(), card));
            auto* texts = new QVBoxLayout;
            texts->setSpacing(6);
            texts->addWidget(
                text(QStringLiteral(HALVERN_TEXT("打开方式")), card, false, 13, QFont::DemiBold));
            texts->addWidget(
                text(QStringLiteral(HALVERN_TEXT("只有在格式设置中确认选择后，系统的默认打开方式才会改变。")),
                     card));
            row->addLayout(texts, 1);
            auto* all = new QPushButton(halvernText(QStringLiteral("查看全部格式")), card);
            all->setAutoDefault(false);
            // The sheet belongs to the dialog and not to this page, so it doesn't depend on the
            // page staying alive.
            connect(all, &QPushButton::clicked, this, &HalvernOnboarding::chooseFormats);
            row->addWidget(all);
            column->addWidget(card);
            column->addWidget(text(QStringLiteral(HALVERN_TEXT("以后可在设置中调整。")), page, true, 12));
            column->addStretch(1);
            break;
        }
        case HalvernOnboardingStep::ready: {
            column->addWidget(text(QStringLiteral(HALVERN_TEXT("现在，就从一个压缩包开始。")), page));
            column->addStretch(1);
            auto* mark =
                symbolLabel(QStringLiteral("checkmark.circle.fill"), 53, HalvernStyle::purple(), page);
            column->addWidget(mark, 0, Qt::AlignHCenter);
            column->addSpacing(6);
            // Reads the stored choice, not the state of the earlier page, so the summary is right
            // even if the user jumped here directly by a dot.
            const bool mini = Defaults::standard().settingBool(miniKey);
            auto* heading = text(mini ? QStringLiteral(HALVERN_TEXT("默认使用精简窗口"))
                                      : QStringLiteral(HALVERN_TEXT("默认使用完整窗口")),
                                 page, false, 17, QFont::Bold);
            heading->setObjectName(QStringLiteral("heading"));
            heading->setAlignment(Qt::AlignCenter);
            column->addWidget(heading);
            // Asks the same setting that the switch on the file box page writes, through a fresh
            // FileBoxActivation, which holds no state of its own.
            auto* box = text(FileBoxActivation{}.enabled() ? QStringLiteral(HALVERN_TEXT("文件盒已开启"))
                                                           : QStringLiteral(HALVERN_TEXT("文件盒暂未开启")),
                             page);
            box->setObjectName(QStringLiteral("boxStatus"));
            box->setAlignment(Qt::AlignCenter);
            column->addWidget(box);
            auto* note = text(QStringLiteral(HALVERN_TEXT("这些选择随时可以在设置中调整。")), page);
            note->setAlignment(Qt::AlignCenter);
            column->addWidget(note);
            column->addStretch(1);
            break;
        }
    }
    return page;
}

// Returns a card with one row whose button shows the guide again. Running the guide afresh resets
// no settings, because its pages begin with the stored values.
QWidget* makeWelcomeCard(QWidget* parent) {
    auto* card = new HalvernSettingCard(halvernText(QStringLiteral("欢迎页面")), parent);
    auto* again = new QPushButton(halvernText(QStringLiteral("重新显示")), card);
    again->setObjectName(QStringLiteral("showWelcome"));
    // The window is looked up at the click, when the card has been placed in its final window; at
    // building time it may still be without one.
    QObject::connect(again, &QPushButton::clicked, card, [card] {
        // Always a new guide from its first step, window-modal over the settings.
        auto* guide = new HalvernOnboarding(HalvernOnboardingStep::welcome, card->window());
        // No pointer to the guide is kept, so it has to delete itself when closed; otherwise each
        // click would leave another dialog behind until the settings window is destroyed.
        guide->setAttribute(Qt::WA_DeleteOnClose);
        guide->open();
    });
    card->addRow(new HalvernSettingRow(halvernText(QStringLiteral("重新显示欢迎页面")),
                                       halvernText(QStringLiteral("重新浏览介绍，不会重置设置")), again,
                                       card));
    return card;
}

}  // namespace halvern
