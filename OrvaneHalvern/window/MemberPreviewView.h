#pragma once
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

class QMediaPlayer;
class QAudioOutput;
class QVideoSink;
class QSlider;
class QToolButton;
class QStackedLayout;

namespace halvern {

// The frames of a video player drawn into a plain widget, fitted and
// centred on black (no window of its own, so it works on any surface the
// panel has).
class VideoSurface : public QWidget {
    Q_OBJECT
public:
    explicit VideoSurface(QWidget* parent = nullptr);
    QVideoSink* videoSink() const { return sink_; }
    const QImage& frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVideoSink* sink_;
    QImage frame_;
};

// One extracted file shown as the preview panels show it: a picture decoded
// to fit (never at full size), a PDF document with every page, the start of
// a text (1 MiB, the excerpt's encoding rules), audio and video in a player
// with play/pause and a position bar, otherwise the file's icon and name.
// A medium the player cannot play falls back to the icon and the name. Every
// name is shown as plain text.
class MemberPreviewView : public QWidget {
    Q_OBJECT
public:
    enum class Shown { picture, pdf, text, media, icon };

    struct Options {
        // The longer side, in device-independent pixels, a picture is decoded to.
        int pictureBound = 650;
        // Starts playing at once (audio and video).
        bool autoplay = true;
        // The player's sound is off.
        bool muted = false;
        // A small face: no title under the icon, a thinner bar.
        bool compact = false;
    };

    static constexpr qint64 textLimit = 1 << 20;

    MemberPreviewView(const QString& file, const Options& options, QWidget* parent = nullptr);
    ~MemberPreviewView() override;

    Shown shown() const { return shown_; }
    bool isMedia() const { return shown_ == Shown::media; }
    QMediaPlayer* player() const { return player_; }
    QAudioOutput* audio() const { return audio_; }
    VideoSurface* video() const { return video_; }
    const QImage& picture() const { return picture_; }
    QWidget* content() const { return content_; }
    // Pauses the player (a dismissal or a hidden panel).
    void pause();
    // Stops the player and lets go of the file.
    void stop();

private:
    void showIcon();
    void showMedia(bool movie, const Options& options);
    void retryOrFail();
    void mediaFailed();

    QString file_;
    Shown shown_ = Shown::icon;
    QImage picture_;
    QWidget* content_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QMediaPlayer* player_ = nullptr;
    QAudioOutput* audio_ = nullptr;
    VideoSurface* video_ = nullptr;
    QToolButton* playButton_ = nullptr;
    QSlider* position_ = nullptr;
    bool compact_ = false;
    bool autoplay_ = true;
    bool retried_ = false;
    bool retryPending_ = false;
};

}  // namespace halvern
