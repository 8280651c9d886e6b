/*
 * Builds a viewer for one file on disk, chosen by the kind its name suggests: picture, PDF pages,
 * read-only text, or a player with a button and slider. Pictures, PDFs and text are loaded in the
 * constructor, and whatever cannot be shown leaves content_ null and ends in showIcon. Media
 * reports failure later through signals, so retryOrFail allows one more attempt before mediaFailed
 * swaps the player for the icon. stop takes the player apart and is shared by that path and the
 * destructor; player_ being null afterwards tells the remaining callbacks to do nothing.
 */
#include "window/MemberPreviewView.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSlider>
#include <QStackedLayout>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>

#include "foundation/DisplayName.h"
#include "foundation/widgets/HalvernStyle.h"
#include "previews/ArchiveMemberPreview.h"
#include "window/browsers/MemberPictures.h"

#ifdef HALVERN_HAVE_QTPDFWIDGETS
#include <QPdfDocument>
#include <QPdfView>
#endif

namespace halvern {

namespace {

// A picture that keeps its aspect, drawn within the space it is given and
// never beyond its own size.
class FittedPicture : public QWidget {
public:
    FittedPicture(QImage image, QWidget* parent) : QWidget(parent), image_(std::move(image)) {
        setMinimumSize(1, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QSizeF size = image_.deviceIndependentSize();
        // Only shrinks: in a 400 by 400 space an 800 by 400 picture is drawn 400 by 200, while one
        // of 100 by 50 keeps its size.
        if (size.width() > width() || size.height() > height())
            size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        p.drawImage(target, image_);
    }

private:
    QImage image_;
};

}  // namespace

VideoSurface::VideoSurface(QWidget* parent) : QWidget(parent), sink_(new QVideoSink(this)) {
    setMinimumSize(1, 1);
    connect(sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        // An invalid frame is ignored, so the last good one stays on screen.
        if (!frame.isValid()) return;
        frame_ = frame.toImage();
        update();
    });
}

void VideoSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (frame_.isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QSizeF size = frame_.size();
    // Unlike a still picture, a video is also enlarged: 320 by 240 in a 640 by 360 surface becomes
    // 480 by 360, with black at the sides.
    size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    p.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), frame_);
}

MemberPreviewView::MemberPreviewView(const QString& file, const Options& options, QWidget* parent)
    : QWidget(parent), file_(file), compact_(options.compact) {
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    const QString name = QFileInfo(file).fileName();
    const MemberKind kind = memberKind(name);
    const std::optional<QMimeType> type = memberType(name);
    switch (kind) {
        case MemberKind::image: {
            if (!type) break;
            // The bound is in logical units, the decoder's in pixels: 400 at a ratio of 2 asks for
            // 800. Setting the same ratio on the result brings it back to 400 logical units when
            // drawn.
            const int pixels = int(options.pictureBound * devicePixelRatioF());
            try {
                ArchiveMemberPreview::Result result = ArchiveMemberPreview::decode(file, *type, pixels);
                if (result.image) {
                    picture_ = *result.image;
                    picture_.setDevicePixelRatio(devicePixelRatioF());
                    content_ = new FittedPicture(picture_, this);
                    shown_ = Shown::picture;
                }
            } catch (...) {
            }
            break;
        }
        case MemberKind::pdf: {
#ifdef HALVERN_HAVE_QTPDFWIDGETS
            auto* document = new QPdfDocument(this);
            // A document that loads but has no pages is treated like one that fails. In a build
            // without the PDF widgets this case goes straight to the icon.
            if (document->load(file) == QPdfDocument::Error::None && document->pageCount() > 0) {
                auto* view = new QPdfView(this);
                view->setDocument(document);
                view->setPageMode(QPdfView::PageMode::MultiPage);
                view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
                content_ = view;
                shown_ = Shown::pdf;
            } else {
                delete document;
            }
#endif
            break;
        }
        case MemberKind::text: {
            try {
                // Read before the editor is created, so a failed read leaves no stray child widget
                // behind.
                const QString text =
                    ArchiveMemberPreview::brokenForLayout(ArchiveMemberPreview::readText(file, textLimit));
                auto* edit = new QPlainTextEdit(this);
                edit->setReadOnly(true);
                edit->setFrameShape(QFrame::NoFrame);
                edit->setPlainText(text);
                content_ = edit;
                shown_ = Shown::text;
            } catch (...) {
            }
            break;
        }
        case MemberKind::movie:
        case MemberKind::audio:
            showMedia(kind == MemberKind::movie, options);
            // Returns rather than breaks, because showMedia has already put its own widget on the
            // stack.
            return;
        default:
            break;
    }
    if (content_)
        stack_->addWidget(content_);
    else
        showIcon();
}

// Stops playback while the members the player's callbacks use still exist.
MemberPreviewView::~MemberPreviewView() { stop(); }

void MemberPreviewView::showIcon() {
    auto* other = new QWidget(this);
    auto* column = new QVBoxLayout(other);
    column->setAlignment(Qt::AlignCenter);
    auto* icon = new QLabel(other);
    const int side = compact_ ? 64 : 128;
    icon->setPixmap(
        memberIcon(QFileInfo(file_).fileName(), false).pixmap(QSize(side, side), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    auto* name = new QLabel(displayName(QFileInfo(file_).fileName()), other);
    // Plain text, so a file name that contains markup is shown literally.
    name->setTextFormat(Qt::PlainText);
    name->setFont(HalvernStyle::font(compact_ ? 12 : 15, QFont::DemiBold));
    name->setAlignment(Qt::AlignCenter);
    name->setWordWrap(true);
    column->addWidget(icon);
    column->addWidget(name);
    content_ = other;
    shown_ = Shown::icon;
    stack_->addWidget(other);
    stack_->setCurrentWidget(other);
}

void MemberPreviewView::showMedia(bool movie, const Options& options) {
    // GStreamer plays without a sound server (the FFmpeg backend of this Qt
    // needs an audio device); a choice made in the environment stands.
    static const bool chosen = [] {
        // Has to happen before the first QMediaPlayer below, since Qt Multimedia picks its backend
        // when it is first used. The static initialiser runs it once per process.
        if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "gstreamer");
        return true;
    }();
    (void)chosen;
    auto* face = new QWidget(this);
    auto* column = new QVBoxLayout(face);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    player_ = new QMediaPlayer(this);
    audio_ = new QAudioOutput(this);
    // Sound of a video may be off; sound alone never is.
    audio_->setMuted(movie && options.muted);
    player_->setAudioOutput(audio_);
    if (movie) {
        video_ = new VideoSurface(face);
        player_->setVideoSink(video_->videoSink());
        column->addWidget(video_, 1);
    } else {
        auto* icon = new QLabel(face);
        const int side = options.compact ? 64 : 128;
        icon->setPixmap(
            memberIcon(QFileInfo(file_).fileName(), false).pixmap(QSize(side, side), devicePixelRatioF()));
        icon->setAlignment(Qt::AlignCenter);
        column->addWidget(icon, 1);
        auto* name = new QLabel(displayName(QFileInfo(file_).fileName()), face);
        name->setTextFormat(Qt::PlainText);
        name->setAlignment(Qt::AlignCenter);
        column->addWidget(name);
    }
    auto* bar = new QWidget(face);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 4, 6, 4);
    playButton_ = new QToolButton(bar);
    playButton_->setAutoRaise(true);
    playButton_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    position_ = new QSlider(Qt::Horizontal, bar);
    // Stays empty until the duration is known, so there is nothing to seek to yet.
    position_->setRange(0, 0);
    row->addWidget(playButton_);
    row->addWidget(position_, 1);
    column->addWidget(bar);
    connect(playButton_, &QToolButton::clicked, this, [this] {
        if (!player_) return;
        if (player_->playbackState() == QMediaPlayer::PlayingState)
            player_->pause();
        else
            player_->play();
    });
    connect(player_, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        playButton_->setIcon(style()->standardIcon(
            state == QMediaPlayer::PlayingState ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    });
    // Durations are 64-bit milliseconds and the slider takes an int, so values are capped at
    // INT_MAX, about 24.8 days.
    connect(player_, &QMediaPlayer::durationChanged, this,
            [this](qint64 duration) { position_->setRange(0, int(std::min<qint64>(duration, INT_MAX))); });
    connect(player_, &QMediaPlayer::positionChanged, this, [this](qint64 at) {
        // While the user drags the handle, playback must not pull it away.
        if (!position_->isSliderDown()) position_->setValue(int(std::min<qint64>(at, INT_MAX)));
    });
    // sliderMoved comes from dragging and not from setValue, so the position updates above do not
    // turn into seeks.
    connect(position_, &QSlider::sliderMoved, this, [this](int at) {
        if (player_) player_->setPosition(at);
    });
    autoplay_ = options.autoplay;
    // One failure may be reported by both the error and the status signal; retryPending_ makes the
    // pair count once.
    connect(player_, &QMediaPlayer::errorOccurred, this, [this] { retryOrFail(); });
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia) retryOrFail();
    });
    // Recorded before the source is set, as mediaFailed acts only in the media state and removes
    // the widget in content_.
    content_ = face;
    shown_ = Shown::media;
    stack_->addWidget(face);
    player_->setSource(QUrl::fromLocalFile(file_));
    if (options.autoplay) player_->play();
}

// The first failure queues a new attempt, further reports are ignored while it waits, and a
// failure after it goes to mediaFailed.
void MemberPreviewView::retryOrFail() {
    if (!player_ || retryPending_) return;
    if (retried_) return mediaFailed();
    // The first pipeline of a process now and then fails with a stream error
    // and plays at the next attempt: one more try before the icon.
    retryPending_ = true;
    // Queued, so the source is not replaced from within the player's own error signal.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Both flags change before the source is set again; with retryPending_ still true, a
            // second failure would be ignored and the icon would never come.
            retryPending_ = false;
            retried_ = true;
            if (!player_) return;
            // Emptied first, so the player lets go of the failed media instead of being given the
            // URL it already has.
            player_->setSource(QUrl());
            player_->setSource(QUrl::fromLocalFile(file_));
            if (autoplay_) player_->play();
        },
        Qt::QueuedConnection);
}

void MemberPreviewView::mediaFailed() {
    if (shown_ != Shown::media) return;
    // Held in a local because showIcon replaces content_. The player is stopped before its video
    // surface goes away with this widget.
    QWidget* face = content_;
    stop();
    if (face) {
        stack_->removeWidget(face);
        face->hide();
        face->deleteLater();
    }
    showIcon();
}

void MemberPreviewView::pause() {
    if (player_) player_->pause();
}

// Can be called repeatedly; without a player it does nothing. It leaves the visible widgets alone,
// and replacing them is up to mediaFailed.
void MemberPreviewView::stop() {
    if (!player_) return;
    QMediaPlayer* player = player_;
    // Cleared first, so a queued retry or a click on the play button finds no player.
    player_ = nullptr;
    // Disconnected before stopping, so the state changes caused here do not come back as icon
    // updates or as another failure.
    player->disconnect(this);
    player->stop();
    player->setSource(QUrl());
    // Deleted later, since this may run inside a signal the player is still sending.
    player->deleteLater();
    if (audio_) audio_->deleteLater();
    audio_ = nullptr;
    // The surface belongs to the media widget and is deleted with it, so only the pointer is
    // dropped.
    video_ = nullptr;
}

}  // namespace halvern
