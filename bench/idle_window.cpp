// The peers of the window program's footprint, on the same toolkit and build settings:
//   idle_window                 a bare Qt window and a one-second timer that does nothing;
//   idle_window --same-widgets  a window with the program's widgets (the eight bevels, the
//                               labels in the same font, the two coloured bars, the button, the
//                               status bar) whose one-second timer sets the two totals, the two
//                               rates and the two bar positions as the connected tick does;
//   idle_window --same-widgets --offline  the same window whose timer sets nothing, as the
//                               program's tick while it is offline changes nothing shown.
#include <QApplication>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>
#include <cstring>

namespace {

void Bevel(QWidget* parent, QFrame::Shadow shadow, int x, int y, int w, int h) {
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Panel | shadow);
    frame->setGeometry(x, y, w, h);
}

QLabel* Label(QWidget* parent, const QString& text, int x, int y, int w, Qt::Alignment side,
              const QColor& colour = QColor()) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(x, y, w, 13);
    label->setAlignment(side | Qt::AlignTop);
    if (colour.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
    return label;
}

QProgressBar* Bar(QWidget* parent, const QColor& colour, int x, int y) {
    auto* bar = new QProgressBar(parent);
    bar->setTextVisible(false);
    bar->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: transparent; }"
                                      "QProgressBar::chunk { background-color: %1; }")
                           .arg(colour.name()));
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setGeometry(x, y, 107, 9);
    return bar;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool sameWidgets = argc > 1 && std::strcmp(argv[1], "--same-widgets") == 0;
    const bool offline = argc > 2 && std::strcmp(argv[2], "--offline") == 0;
    QWidget window(nullptr, sameWidgets ? Qt::Tool | Qt::WindowStaysOnTopHint : Qt::Window);
    window.setWindowTitle("idle");
    QTimer timer;
    timer.setInterval(1000);
    if (!sameWidgets) {
        window.resize(176, 160);
        QObject::connect(&timer, &QTimer::timeout, [] {});
    } else {
        window.setFixedSize(170, 184);
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                    QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans Condensed")});
        QFont font(QStringLiteral("MS Sans Serif"));
        font.setPixelSize(11);
        window.setFont(font);
        const QColor blue(0, 0, 255);
        const QColor red(255, 0, 0);
        Bevel(&window, QFrame::Raised, 0, 0, 169, 57);
        Bevel(&window, QFrame::Sunken, 3, 3, 163, 51);
        Bevel(&window, QFrame::Raised, 8, 8, 153, 41);
        Bevel(&window, QFrame::Raised, 0, 60, 169, 57);
        Bevel(&window, QFrame::Sunken, 3, 64, 163, 49);
        Bevel(&window, QFrame::Raised, 6, 78, 157, 32);
        Bevel(&window, QFrame::Sunken, 0, 116, 169, 33);
        Bevel(&window, QFrame::Raised, 2, 119, 165, 27);
        Label(&window, "10.77.0.2", 14, 14, 52, Qt::AlignLeft);
        Label(&window, "Internet since 12.03.2025 10:00:00", 14, 29, 142, Qt::AlignLeft);
        Label(&window, "Traffic since 12.03.2025 10:00:00", 7, 65, 139, Qt::AlignRight);
        Label(&window, "in:", 8, 79, 15, Qt::AlignLeft);
        QLabel* bytesIn = Label(&window, "0", 91, 79, 35, Qt::AlignRight, blue);
        Label(&window, "out:", 8, 92, 22, Qt::AlignLeft);
        QLabel* bytesOut = Label(&window, "0", 91, 92, 35, Qt::AlignRight, red);
        QProgressBar* barIn = Bar(&window, blue, 5, 121);
        QLabel* rateIn = Label(&window, "0", 131, 119, 34, Qt::AlignRight, blue);
        QProgressBar* barOut = Bar(&window, red, 5, 135);
        QLabel* rateOut = Label(&window, "0", 131, 132, 34, Qt::AlignRight, red);
        auto* button = new QPushButton(QStringLiteral("Ping"), &window);
        button->setGeometry(3, 151, 163, 15);
        auto* status = new QStatusBar(&window);
        status->setSizeGripEnabled(false);
        status->setGeometry(0, 165, 170, 19);
        status->showMessage(QStringLiteral("Connected"));
        // The same texts and positions a connected tick sets, a little traffic each second.
        if (offline) QObject::connect(&timer, &QTimer::timeout, [] {});
        else QObject::connect(&timer, &QTimer::timeout, [=, tick = 0]() mutable {
            ++tick;
            bytesIn->setText(QString::number(tick * 84));
            bytesOut->setText(QString::number(tick * 84));
            rateIn->setText(QStringLiteral("%1 B/s").arg(84));
            rateOut->setText(QStringLiteral("%1 B/s").arg(84));
            barIn->setValue(tick % 100);
            barOut->setValue(tick % 100);
        });
    }
    window.show();
    timer.start();
    return app.exec();
}
