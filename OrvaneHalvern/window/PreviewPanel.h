#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>

#include "window/MemberPreviewView.h"

namespace halvern {

// The window's quick preview panel for an extracted member (the shared
// preview view: pictures fitted, PDF documents, text, audio and video).
// Escape and Space hide it; every hide and close is reported through didHide,
// and the player stops whenever the panel hides.
class PreviewPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize contentSize{650, 470};

    explicit PreviewPanel(QWidget* parent = nullptr);

    // Replaces the preview with a new one of `file`.
    void showFile(const QString& file);
    const QString& file() const { return file_; }
    MemberPreviewView* view() const { return view_; }

    std::function<void()> didHide;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString file_;
    QPointer<MemberPreviewView> view_;
};

}  // namespace halvern
