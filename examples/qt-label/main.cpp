// qt-label: type a content, see the barcode, save, copy or print it.
//   qt-label                   the window
//   qt-label --grab FILE.png   saves the window's picture and quits (for a look without a screen)
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

#include "tarvik/qt/BarcodeWidget.h"
#include "ui_LabelWindow.h"

namespace {

class LabelWindow : public QWidget {
public:
    LabelWindow() {
        ui.setupUi(this);
        // The form connects the line edit to setDigits; what the widget could not take as typed
        // (characters outside Latin-1) shows as the window's tooltip.
        connect(ui.barcode, &Tarvik::BarcodeWidget::warningChanged, this,
                [this](const QString& warning) { setToolTip(warning); });
        connect(ui.save, &QPushButton::clicked, this, [this] {
            const QString name = QFileDialog::getSaveFileName(this, tr("Save the barcode"), QString(),
                                                              tr("Pictures (*.bmp *.png)"));
            if (!name.isEmpty() && !ui.barcode->saveBarcode(name))
                QMessageBox::warning(this, tr("Save"), tr("Cannot write %1").arg(name));
        });
        connect(ui.print, &QPushButton::clicked, this, [this] {
            QPrinter printer(QPrinter::HighResolution);
            QPrintDialog dialog(&printer, this);
            if (dialog.exec() != QDialog::Accepted)
                return;
            // 0.33 mm per module, the nominal size of an EAN-13 symbol, 20 mm from the corner.
            const QImage picture = ui.barcode->picture();
            const double width = 0.33 * picture.width();
            const double height = width * ui.barcode->height() / std::max(ui.barcode->width(), 1);
            if (!ui.barcode->printBarcode(&printer, QRectF(20, 20, width, height), QPageLayout::Millimeter))
                QMessageBox::warning(this, tr("Print"), tr("The barcode does not fit on the page"));
        });
    }

private:
    Ui::LabelWindow ui;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    LabelWindow window;
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--grab")) {
        window.show();
        QApplication::processEvents();
        return window.grab().save(args[2]) ? 0 : 1;
    }
    window.show();
    return app.exec();
}
