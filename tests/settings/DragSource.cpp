// A second X client that drags URLs: a 200 x 200 window at (0, 0); a press
// and a move past the drag distance start a drag of the URLs given on the
// command line as text/uri-list. It prints the drop's outcome ("accepted=1"
// or "accepted=0") and waits for the next drag.
//   settings_drag_source URL...
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

class Source : public QWidget {
public:
    explicit Source(QList<QUrl> urls) : urls_(std::move(urls)) {
        setWindowTitle(QStringLiteral("drag source"));
        setFixedSize(200, 200);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { pressed_ = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton) ||
            (event->position().toPoint() - pressed_).manhattanLength() < QApplication::startDragDistance())
            return;
        auto* data = new QMimeData;
        data->setUrls(urls_);
        QDrag drag(this);
        drag.setMimeData(data);
        const Qt::DropAction action = drag.exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
        std::printf("accepted=%d\n", action != Qt::IgnoreAction ? 1 : 0);
        std::fflush(stdout);
    }

private:
    QList<QUrl> urls_;
    QPoint pressed_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QList<QUrl> urls;
    for (int i = 1; i < argc; ++i) urls << QUrl(QString::fromLocal8Bit(argv[i]));
    Source source(urls);
    source.move(0, 0);
    source.show();
    return app.exec();
}
