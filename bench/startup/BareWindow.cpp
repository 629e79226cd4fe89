// The reference of bench_startup: a process that shows a bare window of the same toolkit and says
// so the way the program does ("ready program shown"), then waits to be stopped.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(501, 504);
    window.show();
    QTimer::singleShot(0, &window, [] {
        std::printf("ready program shown\n");
        std::fflush(stdout);
    });
    return QApplication::exec();
}
