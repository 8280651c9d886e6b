/*
 * Describes the open archive or its active member and shows the result as a side pane.
 * InspectorDescription::of reads the model into plain values; refresh compares them with the ones
 * last shown and calls render only when they differ. render throws the old content widget away and
 * builds a new one from shown_, made of a preview, wrapped labels, badges and label/value lines. A
 * change of appearance goes straight to render, because the colours change even where the
 * description does not.
 */
#include "window/InspectorPane.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyle>
#include <QTextLayout>
#include <QUrl>
#include <QVBoxLayout>

#include "foundation/ArchiveTypes.h"
#include "foundation/Artwork.h"
#include "foundation/ByteLabel.h"
#include "foundation/DisplayName.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernLanguage.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernStyle.h"
#include "platform/SymbolIcons.h"
#include "window/InspectorPreview.h"
#include "window/RoundedFace.h"
#include "window/WindowColors.h"
#include "workspace/extraction/ArchiveVolumes.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

// ---- dates ----

QString dateLabel(const QDateTime& date, const QLocale& locale) {
    if (!date.isValid()) return QStringLiteral("—");
    // The locale's long date without the weekday and with the short month,
    // then its short time (which carries the day period where it has one).
    QString day = locale.dateFormat(QLocale::LongFormat);
    // Takes out ddd or dddd with the separators around it but leaves d and dd, the day of the
    // month: "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy" once trimmed, and "MMM d, yyyy" after the
    // next replacement.
    static const QRegularExpression weekday(QStringLiteral("[,，、]?\\s*dddd?\\s*[,，、]?\\s*"));
    day.replace(weekday, QStringLiteral(" "));
    day = day.trimmed();
    day.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    const bool chinese = locale.language() == QLocale::Chinese;
    const QString separator = chinese ? QStringLiteral(" ") : QStringLiteral(", ");
    // Some locales mark the day period with "B", which Qt does not know: its
    // own marker takes the place.
    QString time = locale.timeFormat(QLocale::ShortFormat);
    static const QRegularExpression flexiblePeriod(QStringLiteral("B+"));
    // A whole run of B becomes one marker, so "h:mm BBBB" reads "h:mm AP".
    time.replace(flexiblePeriod, QStringLiteral("AP"));
    // Both halves use local time; mixing zones would let date and time disagree near midnight.
    return locale.toString(date.toLocalTime(), day) + separator + locale.toString(date.toLocalTime(), time);
}

QString dateLabel(const QDateTime& date) { return dateLabel(date, HalvernLanguage::activeLocale()); }

// ---- the description ----

namespace {

QString memberKind(const ArchiveNode& node) {
    if (node.folder) return halvernText(QStringLiteral("文件夹"));
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(node.name());
    // The kind comes from the name alone; the content is not read. The default type,
    // application/octet-stream, is passed over, so a name that matches nothing ends at the general
    // word for a file.
    for (const QMimeType& type : types)
        if (type.isValid() && !type.isDefault() && !type.comment().isEmpty()) return type.comment();
    return halvernText(QStringLiteral("文件"));
}

// Three outcomes: yes or no when the details know it, no for an archive not yet created, and a
// dash while it is unknown.
QString encryptionValue(const WorkspaceModel& model) {
    const auto& details = model.details();
    if (details && details->encrypted)
        return halvernText(*details->encrypted ? QStringLiteral("是") : QStringLiteral("否"));
    return model.isNewArchive() ? halvernText(QStringLiteral("否")) : QStringLiteral("—");
}

}  // namespace

InspectorDescription InspectorDescription::of(const WorkspaceModel& model) {
    InspectorDescription d;
    d.archivePath = model.archive();
    const QString work = model.workURL();
    const ArchiveNode* node = model.activeNode();
    // Worked out for the archive as a whole, and shown unchanged in a member's rows too.
    const QString encryption = encryptionValue(model);
    // With an active member the function ends inside this branch, so badges, read-only reason and
    // comment are filled in only for the archive itself.
    if (node) {
        d.member = true;
        d.folder = node->folder;
        d.memberPath = node->path();
        d.heading = halvernText(QStringLiteral("项目详情"));
        d.previewHeight = 306;
        d.name = displayName(node->name());
        d.kind = memberKind(*node);
        // A folder shows a dash instead of a size and gets an extra row with the number of its
        // direct children.
        d.rows.push_back({halvernText(QStringLiteral("原始大小")),
                          node->folder ? QStringLiteral("—") : byteLabel(node->size)});
        if (node->folder)
            d.rows.push_back({halvernText(QStringLiteral("项目")), QString::number(node->children.size())});
        d.rows.push_back({halvernText(QStringLiteral("加密")), encryption});
        d.rows.push_back({halvernText(QStringLiteral("修改日期")), dateLabel(node->modifiedDate())});
        return d;
    }

    d.heading = halvernText(QStringLiteral("压缩包详情"));
    d.previewHeight = 162;
    d.name = displayName(model.currentTitle());
    // The kind the content has, where the tools found one the name does not say.
    const QString content = model.misnamedFormat();
    // A detected format is used as it is; otherwise the extension of the title is put in capitals.
    d.kind = halvernFormat(
        QStringLiteral("%@ 压缩包"),
        displayName(content.isEmpty() ? formatExtension(model.currentTitle()).toUpper() : content));
    if (model.isNewArchive()) {
        d.badges.push_back({halvernText(QStringLiteral("待创建")), BadgeColour::purple});
    } else {
        d.badges.push_back(
            {halvernText(model.supportsEditing() ? QStringLiteral("可编辑") : QStringLiteral("只读")),
             BadgeColour::purple});
        if (model.supportsEditing())
            d.badges.push_back({halvernText(QStringLiteral("自动回写")), BadgeColour::green});
        d.readOnlyReason = model.readOnlyReason();
    }

    const QFileInfo file(work);
    // For an archive that is not new, a missing file or an empty path leaves the size at 0 and
    // turns the date into a dash.
    const bool readable = !work.isEmpty() && file.exists();
    int64_t size = 0;
    if (model.isNewArchive()) {
        // A new archive is measured by its members: files of 300 and 200 bytes and a folder give
        // 500.
        for (const auto& [path, member] : model.index().byPath())
            if (!member->folder) size += member->size;
    } else if (readable) {
        // A split archive is the whole of its volumes.
        size = ArchiveVolumes::totalSize(work);
    }
    d.rows.push_back({halvernText(QStringLiteral("大小")), byteLabel(size)});
    d.rows.push_back({halvernText(QStringLiteral("项目")), QString::number(model.memberCount())});
    d.rows.push_back({halvernText(QStringLiteral("加密")), encryption});
    // An invalid date makes dateLabel return the dash.
    const QDateTime modified = model.isNewArchive() || !readable ? QDateTime() : file.lastModified();
    d.rows.push_back({halvernText(QStringLiteral("修改日期")), dateLabel(modified)});
    // The details and the comment inside them may each be absent, so both are tested before the
    // text is read.
    if (model.details() && model.details()->comment && !model.details()->comment->empty())
        d.comment = QString::fromStdString(*model.details()->comment);
    return d;
}

// ---- the pane ----

namespace {

// A plain-text label that shows at most `lines` lines, the last one cut
// with an ellipsis when the text is longer.
class LineLimitedLabel : public QWidget {
public:
    LineLimitedLabel(QString text, QFont font, QColor colour, int lines, Qt::Alignment alignment,
                     QWidget* parent)
        : QWidget(parent), text_(std::move(text)), colour_(colour), lines_(lines), alignment_(alignment) {
        setFont(font);
        setAccessibleName(text_);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    const QString& text() const { return text_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Must count lines with the same layoutLines that paints them, or the last line would be
        // cut or leave a gap.
        return int(layoutLines(width).size()) * fontMetrics().lineSpacing();
    }
    QSize sizeHint() const override {
        // Asks for the text on one line up to 220 pixels; a text 300 wide asks for 220 and the
        // height it wraps to there.
        const int w = std::min(fontMetrics().horizontalAdvance(text_) + 2, 220);
        return QSize(w, heightForWidth(w));
    }
    QSize minimumSizeHint() const override { return QSize(20, fontMetrics().lineSpacing()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(colour_);
        int y = 0;
        for (const QString& line : layoutLines(width())) {
            p.drawText(QRect(0, y, width(), fontMetrics().lineSpacing()), int(alignment_ | Qt::AlignVCenter),
                       line);
            y += fontMetrics().lineSpacing();
        }
    }

private:
    // Breaks the text into the lines to draw at the given width. It returns at least one entry, so
    // even an empty label keeps the height of one line.
    std::vector<QString> layoutLines(int width) const {
        std::vector<QString> out;
        if (width <= 0 || text_.isEmpty()) return {QString()};
        QTextLayout layout(text_, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            // The last permitted line takes all the remaining text and elides it. With three
            // lines, the first two are kept as broken and the third runs from its start to the end
            // of the text, cut to fit.
            if (int(out.size()) == lines_ - 1) {
                // Line breaks in the rest become single spaces, as it is drawn on one line.
                const QString rest = text_.mid(line.textStart()).simplified();
                out.push_back(fontMetrics().elidedText(rest, Qt::ElideRight, width));
                break;
            }
            out.push_back(text_.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        if (out.empty()) out.push_back(QString());
        return out;
    }

    QString text_;
    QColor colour_;
    int lines_;
    Qt::Alignment alignment_;
};

// A pill-shaped label: its own colour at 14 % as the face, with the text in the full colour on
// top.
class Badge : public QLabel {
public:
    Badge(const QString& text, QColor colour, QWidget* parent) : QLabel(text, parent), colour_(colour) {
        // Stops QLabel from reading markup in the text.
        setTextFormat(Qt::PlainText);
        setFont(HalvernStyle::font(10, QFont::DemiBold));
        setContentsMargins(8, 4, 8, 4);
        QPalette p = palette();
        p.setColor(QPalette::WindowText, colour);
        setPalette(p);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(WindowColors::withOpacity(colour_, 0.14));
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        // QLabel opens its own painter on this widget, so this one has to end first.
        p.end();
        QLabel::paintEvent(event);
    }

private:
    QColor colour_;
};

}  // namespace

InspectorPane::InspectorPane(WorkspaceModel& model, QWidget* parent) : QWidget(parent), model_(&model) {
    setFixedWidth(workspaceInspectorWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(15);
    heading_ =
        plainLabel(QString(), HalvernStyle::font(13, QFont::DemiBold), WindowColors::secondaryLabel(), this);
    heading_->setContentsMargins(16, 12, 0, 0);
    column->addWidget(heading_);

    // The rounded white card that holds the pane's content.
    auto* card = new RoundedFace(WindowColors::textBackground, 17, this);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(card);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    body_ = new QWidget(scroll);
    body_->setAutoFillBackground(false);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(16, 16, 16, 16);
    bodyLayout_->setSpacing(5);
    // The stretch takes up the spare height below; render inserts the content at index 0, above
    // it, which keeps it at the top.
    bodyLayout_->addStretch(1);
    scroll->setWidget(body_);
    cardLayout->addWidget(scroll);
    column->addWidget(card, 1);
    // Its texts take their colours when they are made: a live switch of the appearance makes
    // them again, and the card takes the new face.
    connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, this, [this] {
        // The heading outlives each render, so its palette is changed by hand.
        QPalette p = heading_->palette();
        p.setColor(QPalette::WindowText, WindowColors::secondaryLabel());
        heading_->setPalette(p);
        // The style sheet of the card's scroll area fixed its palette when it was polished.
        for (QScrollArea* scroll : findChildren<QScrollArea*>()) {
            for (QWidget* widget : {static_cast<QWidget*>(scroll), scroll->viewport()}) {
                widget->style()->unpolish(widget);
                widget->style()->polish(widget);
            }
            scroll->viewport()->setAutoFillBackground(false);
            scroll->widget()->setAutoFillBackground(false);
        }
        // Not refresh: when only the appearance changed, it would find an equal description and
        // return without making the texts again.
        render();
        update();
    });
    // Comes last, since render uses the heading, body and layout made above.
    refresh();
}

void InspectorPane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half the pen's width inside, so the border is not clipped at the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(WindowColors::withOpacity(appPurple(), 0.15), 1));
    p.setBrush(WindowColors::withOpacity(appPurple(), 0.065));
    p.drawRoundedRect(box, 24, 24);
}

void InspectorPane::refresh() {
    if (!model_) return;
    InspectorDescription d = InspectorDescription::of(*model_);
    // rendered_ covers the first call, when shown_ is still a default value that was never drawn.
    if (rendered_ && d == shown_) return;
    // Stored before render, which takes the values it shows from shown_.
    shown_ = std::move(d);
    rendered_ = true;
    render();
}

void InspectorPane::render() {
    // Each rendering builds a fresh content widget; the old one goes at once.
    if (content_) {
        bodyLayout_->removeWidget(content_);
        // deleteLater waits for the event loop, so the old widget is hidden now to keep it from
        // showing beside the new one until then.
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(body_);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    bodyLayout_->insertWidget(0, content_);
    QWidget* body = content_;
    const InspectorDescription& d = shown_;
    heading_->setText(d.heading);

    // The path is passed only for a member; for the archive it is nullopt, not an empty string.
    auto* preview =
        new InspectorPreview(*model_, d.member ? std::optional<QString>(d.memberPath) : std::nullopt, body);
    preview->setFixedHeight(d.previewHeight);
    // Belongs to content_, so it is replaced at each render and must not be kept elsewhere.
    picture_ = preview;
    column->addWidget(picture_);
    column->addWidget(new LineLimitedLabel(d.name, HalvernStyle::font(15, QFont::DemiBold),
                                           WindowColors::label(), 3, Qt::AlignLeft, body));
    QLabel* kind = plainLabel(d.kind, HalvernStyle::font(12), WindowColors::secondaryLabel(), body);
    kind->setObjectName(QStringLiteral("kind"));
    column->addWidget(kind);

    if (!d.badges.empty()) {
        auto* badges = new QHBoxLayout;
        badges->setSpacing(7);
        for (const auto& badge : d.badges) {
            const QColor colour = badge.colour == InspectorDescription::BadgeColour::green
                                      ? WindowColors::systemGreen()
                                      : appPurple();
            badges->addWidget(new Badge(badge.text, colour, body));
        }
        // Keeps the badges at their own width on the left.
        badges->addStretch(1);
        column->addLayout(badges);
    }
    if (!d.readOnlyReason.isEmpty()) {
        QLabel* reason =
            plainLabel(d.readOnlyReason, HalvernStyle::font(10), WindowColors::secondaryLabel(), body);
        reason->setObjectName(QStringLiteral("readOnlyReason"));
        reason->setWordWrap(true);
        column->addWidget(reason);
    }

    auto* rows = new QVBoxLayout;
    rows->setSpacing(8);
    rows->setContentsMargins(0, 15, 0, 0);
    for (const auto& row : d.rows) rows->addWidget(new InspectorLine(row.label, row.value, body));
    if (!d.comment.isEmpty()) {
        QLabel* comment = plainLabel(d.comment, HalvernStyle::font(10), WindowColors::label(), body);
        comment->setObjectName(QStringLiteral("comment"));
        comment->setWordWrap(true);
        comment->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        rows->addWidget(comment);
    }
    column->addLayout(rows);
}

// ---- a label/value line ----

InspectorLine::InspectorLine(const QString& label, const QString& value, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    const QFont font = HalvernStyle::font(11);
    QLabel* name = plainLabel(label, font, WindowColors::secondaryLabel(), this);
    // One line high and aligned to the top, so the label stays level with the first line of a
    // value that wraps.
    name->setFixedHeight(name->fontMetrics().lineSpacing());
    line->addWidget(name, 0, Qt::AlignTop);
    auto* shown = new LineLimitedLabel(value, font, WindowColors::label(), 2, Qt::AlignRight, this);
    shown->setObjectName(QStringLiteral("value"));
    // The stretch factor hands the value the width the label leaves, which decides where it wraps.
    line->addWidget(shown, 1, Qt::AlignTop);
    column->addLayout(line);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,50); background: rgba(128,128,128,50);"));
    column->addWidget(divider);
}

}  // namespace halvern
