#include <QApplication>
#include <QLabel>
#include <cstring>
#include <cstdio>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("dravine %s\n", DRAVINE_VERSION);
            return 0;
        }
    QApplication app(argc, argv);
    QLabel label("Dravine 2.00");
    label.show();
    return app.exec();
}
