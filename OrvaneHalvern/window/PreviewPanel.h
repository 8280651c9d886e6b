#pragma once
#include <QWidget>
#include <functional>

namespace halvern {

// The window's preview panel for an extracted member: pictures are shown
// scaled to fit, text files as read-only plain text (the first megabyte),
// anything else as its icon and name. Escape and Space hide it; every hide
// and close is reported through didHide.
class PreviewPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize contentSize{650, 470};

    explicit PreviewPanel(QWidget* parent = nullptr);

    // Replaces the preview with a new one of `file`.
    void showFile(const QString& file);
    const QString& file() const { return file_; }

    std::function<void()> didHide;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString file_;
    QWidget* preview_ = nullptr;
};

}  // namespace halvern
