// The reference of `bench/run app-start`: a Qt Widgets program that shows one
// window titled "QOLMA" and nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("QOLMA"));
    window.resize(900, 600);
    window.show();
    return app.exec();
}
