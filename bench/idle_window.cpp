// The peer of the program's idle footprint: a Qt window and a one-second timer that does
// nothing, on the same toolkit and build settings.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("idle");
    window.resize(176, 160);
    window.show();
    QTimer timer;
    timer.setInterval(1000);
    QObject::connect(&timer, &QTimer::timeout, [] {});
    timer.start();
    return app.exec();
}
