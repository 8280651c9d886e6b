// The reference of the previewer's start in `bench/run preview`: a Qt Widgets
// program that shows one window of the previewer's size and prints
// "first-paint" once it has painted, as the previewer prints its first rows.
#include <QApplication>
#include <QPaintEvent>
#include <QWidget>
#include <cstdio>

namespace {
class Window : public QWidget {
protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        if (painted_) return;
        painted_ = true;
        std::printf("first-paint\n");
        std::fflush(stdout);
    }

private:
    bool painted_ = false;
};
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Window window;
    window.setWindowTitle(QStringLiteral("reference"));
    window.resize(640, 440);
    window.show();
    return app.exec();
}
