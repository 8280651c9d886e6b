#include "window/PreviewPanel.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QUrl>
#include <QVBoxLayout>

#include "foundation/Artwork.h"
#include "foundation/widgets/HalvernStyle.h"

namespace halvern {

namespace {

constexpr qint64 kTextLimit = 1 << 20;

// A picture that keeps its aspect and fills the space it is given.
class FittedPicture : public QLabel {
public:
    FittedPicture(QImage image, QWidget* parent) : QLabel(parent), image_(std::move(image)) {
        setAlignment(Qt::AlignCenter);
        setMinimumSize(1, 1);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        const qreal ratio = devicePixelRatioF();
        QSize target = size() * ratio;
        QImage scaled = image_;
        if (image_.width() > target.width() || image_.height() > target.height())
            scaled = image_.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPixmap pixmap = QPixmap::fromImage(scaled);
        pixmap.setDevicePixelRatio(ratio);
        setPixmap(pixmap);
    }

private:
    QImage image_;
};

QWidget* makePreview(const QString& file, QWidget* parent) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(file);
    if (type.name().startsWith(QLatin1String("image/"))) {
        QImageReader reader(file);
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (!image.isNull()) return new FittedPicture(image, parent);
    }
    if (type.inherits(QStringLiteral("text/plain"))) {
        QFile input(file);
        if (input.open(QIODevice::ReadOnly)) {
            auto* text = new QPlainTextEdit(parent);
            text->setReadOnly(true);
            text->setPlainText(QString::fromUtf8(input.read(kTextLimit)));
            return text;
        }
    }
    auto* other = new QWidget(parent);
    auto* column = new QVBoxLayout(other);
    column->setAlignment(Qt::AlignCenter);
    auto* icon = new QLabel(other);
    icon->setPixmap(applicationIcon(QUrl::fromLocalFile(file), 128));
    icon->setAlignment(Qt::AlignCenter);
    auto* name = new QLabel(QFileInfo(file).fileName(), other);
    name->setTextFormat(Qt::PlainText);
    name->setFont(HalvernStyle::font(15, QFont::DemiBold));
    name->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    column->addWidget(name);
    return other;
}

}  // namespace

PreviewPanel::PreviewPanel(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    resize(contentSize);
}

void PreviewPanel::showFile(const QString& file) {
    file_ = file;
    setWindowTitle(QFileInfo(file).fileName());
    if (preview_) {
        layout()->removeWidget(preview_);
        preview_->hide();
        preview_->deleteLater();
    }
    preview_ = makePreview(file, this);
    preview_->setFocusPolicy(Qt::NoFocus);
    layout()->addWidget(preview_);
}

void PreviewPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Space) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PreviewPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (didHide) didHide();
}

}  // namespace halvern
