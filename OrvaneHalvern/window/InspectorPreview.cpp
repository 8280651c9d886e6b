/*
 * Draws one member's picture, text card or icon, and does the slow loading outside paintEvent.
 * Construction, setPath and a new model generation all lead to restart, which clears the old
 * result, filters out members that get no preview and starts one detached task, through either the
 * Java session or extractAndDecode. The completion callback runs against the widget again and
 * hands its result to apply, which stores it and asks for a repaint. The serial and the generation
 * captured at the start decide whether a late result still counts. paintEvent reads only the
 * stored state, so the icon stands in while a task runs or after it fails.
 */
#include "window/InspectorPreview.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <atomic>

#include "foundation/Artwork.h"
#include "foundation/DisplayName.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernStyle.h"
#include "platform/DetachedTask.h"
#include "platform/TemporaryBase.h"
#include "previews/ArchiveMemberPreview.h"
#include "protocol/ArchiveScratch.h"
#include "protocol/SafeRemove.h"
#include "window/WindowColors.h"
#include "window/browsers/MemberPictures.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/extraction/ExtractionLayout.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"
#include "workspace/model/WorkspaceServices.h"

namespace halvern {

namespace {

// Atomic because extractAndDecode raises it from detached work while extractions() may read it
// from another thread.
std::atomic<int64_t> inspectorExtractions{0};

// With both fields empty there is nothing to show, and the widget stays with the icon.
struct Decoded {
    std::optional<QImage> image;
    std::optional<QString> excerpt;
};

// Extracts one member into a private folder of its own, decodes it and
// removes the folder on every path.
Decoded extractAndDecode(const QString& work, const QString& path, const std::optional<QString>& password,
                         const QMimeType& type) {
    const std::filesystem::path scratch = tessiva::ArchiveScratch::make(temporaryBasePath());
    // Declared before the extraction, so its destructor also removes the folder when extracting,
    // the cancellation check or decoding throws.
    struct Removal {
        std::filesystem::path folder;
        ~Removal() { tessiva::removeTreeNoFollow(folder); }
    } removal{scratch};
    const QString folder = QFile::decodeName(QByteArray::fromStdString(scratch.string()));
    ++inspectorExtractions;
    ArchiveClient::extract(work, {path}, folder, password);
    // Checked between the two slow steps, so work dropped during the extraction need not go on to
    // decode.
    tessiva::Task::checkCancellation();
    const QString file = ExtractionLayout::item(path, folder);
    const QFileInfo info(file);
    // The link test is needed beside isFile(), which follows links and would accept one that
    // points at a regular file elsewhere on the disk.
    if (info.isSymLink() || !info.isFile()) return {};
    const ArchiveMemberPreview::Result result =
        ArchiveMemberPreview::decode(file, type, InspectorPreview::pixels);
    return Decoded{result.image, result.excerpt};
}

// The grapheme-safe first characters of a text.
QString firstCharacters(const QString& text, int count) {
    // Counts user-visible characters, so a letter with a combining accent is one and is not cut
    // apart. With "abc" and a count of 2 the end moves to 1, then 2, giving "ab"; with a count of
    // 5 the fourth step finds no boundary and the whole text is returned.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) return text;
        end = next;
    }
    return text.left(end);
}

}  // namespace

int64_t InspectorPreview::extractions() { return inspectorExtractions.load(); }

InspectorPreview::InspectorPreview(WorkspaceModel& model, const std::optional<QString>& path, QWidget* parent)
    : QWidget(parent), model_(&model), path_(path) {
    setAccessibleName(halvernText(path ? QStringLiteral("所选项目缩略图") : QStringLiteral("压缩包缩略图")));
    // The signal also comes for changes that keep the listing, so only a different generation
    // restarts the loading.
    connect(&model, &WorkspaceModel::changed, this, [this] {
        if (model_ && model_->generation() != generation_) restart();
    });
    restart();
}

InspectorPreview::~InspectorPreview() {
    // Cancelling does not wait for the task; a completion that still arrives finds its QPointer
    // null and returns.
    if (task_) task_->cancel();
}

void InspectorPreview::setPath(const std::optional<QString>& path) {
    if (path == path_) return;
    path_ = path;
    setAccessibleName(halvernText(path ? QStringLiteral("所选项目缩略图") : QStringLiteral("压缩包缩略图")));
    restart();
}

// Looked up at each use rather than stored, so no node pointer is kept from one listing to the
// next. Null means no model, no path or a path the index does not have.
const ArchiveNode* InspectorPreview::node() const {
    if (!model_ || !path_) return nullptr;
    return model_->index().node(*path_);
}

// Old results are cleared before any early return, so a member without a preview never shows its
// predecessor's picture or text.
void InspectorPreview::restart() {
    if (task_) task_->cancel();
    task_.reset();
    image_.reset();
    excerpt_.reset();
    update();
    if (!model_) return;
    generation_ = model_->generation();
    // Raised before the checks below, so an earlier task's completion is outdated even when no new
    // task starts.
    const int serial = ++serial_;
    const ArchiveNode* member = node();
    // The limits are inclusive: 1 byte and 83,886,080 bytes are loaded, 0 and 83,886,081 keep the
    // icon.
    if (!member || member->folder || member->size < 1 || member->size > sizeLimit) return;
    const QString work = model_->workURL();
    if (work.isEmpty()) return;
    const std::optional<QMimeType> type = memberType(member->name());
    if (!type || !ArchiveMemberPreview::supports(*type)) return;
    // The values the task needs are copied here, so the detached work touches neither the widget
    // nor the model.
    const QString path = *path_;
    const std::optional<QString> password = model_->password;
    const QUuid generation = model_->generation();
    QPointer<InspectorPreview> self(this);
    if (const std::shared_ptr<WorkspaceJavaSession> java = model_->java(); java && java->supportsText(path)) {
        if (java->stopped()) return;
        task_ = detachThen(
            [java, path] {
                std::optional<QString> text = java->maskedText(path, javaLimit);
                // Cut inside the task, so only 400 characters travel back of a text requested with
                // a limit of 1,048,576.
                if (text) text = firstCharacters(*text, javaCharacters);
                return text;
            },
            this,
            [self, generation, serial](TaskOutcome<std::optional<QString>> outcome) {
                // A task replaced meanwhile (cancelled) does nothing.
                if (!self || self->serial_ != serial) return;
                // Reset before the remaining checks, so loading() turns false even if the result
                // is then discarded.
                self->task_.reset();
                // The session is asked for again because it may have gone or stopped while the
                // text was being read.
                const auto session = self->model_ ? self->model_->java() : nullptr;
                if (!self->model_ || self->model_->generation() != generation || !session ||
                    session->stopped())
                    return;
                self->apply(std::nullopt, outcome.succeeded() ? outcome.get() : std::nullopt);
            });
        return;
    }
    const QMimeType mime = *type;
    task_ = detachThen([work, path, password, mime] { return extractAndDecode(work, path, password, mime); },
                       this,
                       [self, generation, serial](TaskOutcome<Decoded> outcome) {
                           if (!self || self->serial_ != serial) return;
                           self->task_.reset();
                           if (!self->model_ || self->model_->generation() != generation) return;
                           // A failure is applied as an empty result: it counts in applied() and
                           // leaves the icon in place.
                           if (!outcome.succeeded()) return self->apply(std::nullopt, std::nullopt);
                           const Decoded decoded = outcome.get();
                           self->apply(decoded.image, decoded.excerpt);
                       });
}

void InspectorPreview::apply(const std::optional<QImage>& image, const std::optional<QString>& excerpt) {
    image_ = image;
    excerpt_ = excerpt;
    ++applied_;
    update();
}

// An excerpt takes precedence over a picture, and a picture over the icon or artwork. frame_ and
// cardLines_ are updated here, so they describe the last paint and not a result just applied.
void InspectorPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const ArchiveNode* member = node();
    if (excerpt_ && path_) {
        // The excerpt card: the name, a divider and at most 10 lines.
        const QFont nameFont = HalvernStyle::font(9, QFont::DemiBold);
        const QFont textFont = HalvernStyle::font(11);
        const QFontMetricsF nameMetrics(nameFont), textMetrics(textFont);
        const qreal padding = 14, spacing = 9;
        // A widget 270 wide gives a card of 246 and a text width of 218; below 64 the card stays
        // 40 wide.
        const qreal cardWidth = std::max<qreal>(40, width() - 2 * 12);
        const qreal inner = cardWidth - 2 * padding;
        // Every newline ends a line of the card (a CR LF pair once).
        QString shown = *excerpt_;
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // QTextLayout breaks at a line separator but not at a plain newline, so each remaining
        // break character is exchanged one for one.
        for (QChar& ch : shown) {
            const char16_t u = ch.unicode();
            if ((u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2029) ch = QChar::LineSeparator;
        }
        QTextLayout layout(shown, textFont);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QStringList lines;
        layout.beginLayout();
        while (lines.size() < 10) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            // The width has to be set before the line's start and length are read, as it decides
            // how much text the line takes.
            line.setLineWidth(inner);
            QString piece = excerpt_->mid(line.textStart(), line.textLength());
            while (!piece.isEmpty() &&
                   (piece.back() == QLatin1Char('\n') || piece.back() == QLatin1Char('\r')))
                piece.chop(1);
            if (lines.size() == 9 && line.textStart() + line.textLength() < excerpt_->size())
                piece = textMetrics.elidedText(excerpt_->mid(line.textStart()).simplified(), Qt::ElideRight,
                                               inner);
            lines << piece;
        }
        layout.endLayout();
        QStringList rows = lines;
        // At least one row is kept, so a card without text still has its normal shape.
        if (rows.isEmpty()) rows << QString();
        cardLines_ = int(rows.size());
        const qreal height = padding + nameMetrics.height() + spacing + 1 + spacing +
                             rows.size() * textMetrics.lineSpacing() + padding;
        // Centred while it fits; a taller card starts at the top and is cut to the widget's
        // height.
        const QRectF card((width() - cardWidth) / 2, std::max<qreal>(0, (this->height() - height) / 2),
                          cardWidth, std::min<qreal>(height, this->height()));
        frame_ = card;
        // A soft shadow three points below the card.
        for (int i = 9; i >= 1; --i) {
            QColor shade(0, 0, 0, int(0.15 * 255 / 9.0 * (10 - i) / 5.0));
            p.setPen(Qt::NoPen);
            p.setBrush(shade);
            p.drawRoundedRect(card.translated(0, 3).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0),
                              9 + i / 2.0, 9 + i / 2.0);
        }
        p.setBrush(WindowColors::textBackground());
        p.drawRoundedRect(card, 9, 9);
        qreal y = card.top() + padding;
        p.setPen(WindowColors::label());
        p.setFont(nameFont);
        // When the index has no such node, the last path component serves as the name:
        // "docs/a.txt" gives "a.txt".
        const QString name = displayName(member ? member->name() : path_->section(QLatin1Char('/'), -1));
        p.drawText(QRectF(card.left() + padding, y, inner, nameMetrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, nameMetrics.elidedText(name, Qt::ElideRight, inner));
        y += nameMetrics.height() + spacing;
        p.fillRect(QRectF(card.left() + padding, y, inner, 1),
                   WindowColors::withOpacity(QColor(128, 128, 128), 0.3));
        y += 1 + spacing;
        p.setFont(textFont);
        for (const QString& row : rows) {
            // Rows that would cross the lower edge of a shortened card are left out.
            if (y + textMetrics.height() > card.bottom()) break;
            p.drawText(QRectF(card.left() + padding, y, inner, textMetrics.lineSpacing()),
                       Qt::AlignLeft | Qt::AlignVCenter, row);
            y += textMetrics.lineSpacing();
        }
        return;
    }
    cardLines_ = 0;
    QImage picture;
    QSizeF bound;
    if (image_) {
        picture = *image_;
        bound = QSizeF(pictureBound);
    } else {
        const qreal ratio = devicePixelRatioF();
        const int side = iconBound.width();
        if (member)
            picture = memberIcon(*member).pixmap(QSize(side, side), ratio).toImage();
        else
            picture = artwork(QStringLiteral("WelcomeArchive"), side, ratio).toImage();
        bound = QSizeF(iconBound);
    }
    if (picture.isNull()) return;
    QSizeF size = picture.deviceIndependentSize();
    // Scales up as well as down: a 460 by 230 picture becomes 230 by 115 within the 230 by 245
    // bound. A smaller widget tightens the bound in each direction.
    size.scale(bound.boundedTo(QSizeF(this->size())), Qt::KeepAspectRatio);
    frame_ = QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    p.drawImage(frame_, picture);
}

}  // namespace halvern
