// Application entry point.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("Orvane Halvern")));
    window.resize(640, 420);
    window.show();
    return app.exec();
}
