// Shows the form two ways, compiled by uic and loaded by QUiLoader through the installed
// Designer plugin, and saves the barcode of each: qt-consumer UIC.png LOADER.png.
#include <QApplication>
#include <QFile>
#include <QUiLoader>
#include <cstdio>
#include <memory>

#include "tarvik/qt/BarcodeWidget.h"
#include "ui_LabelForm.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    QWidget compiled;
    Ui::LabelForm ui;
    ui.setupUi(&compiled);
    if (!ui.barcode->grab().save(QString::fromLocal8Bit(argv[1])))
        return 1;

    QUiLoader loader;
    QFile file(QStringLiteral(FORM_FILE));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    std::unique_ptr<QWidget> loaded(loader.load(&file));
    auto* barcode = loaded ? loaded->findChild<Tarvik::BarcodeWidget*>(QStringLiteral("barcode")) : nullptr;
    if (barcode == nullptr) {
        std::fprintf(stderr, "QUiLoader did not make the widget: %s\n", qPrintable(loader.errorString()));
        return 1;
    }
    return barcode->grab().save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
