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
        // The form connects the line edit to setDigits. The symbology chosen stays; when the
        // content does not fit it, the line edit turns red and its tooltip says why.
        auto showState = [this] {
            ui.content->setStyleSheet(ui.barcode->valid() ? QString() : QStringLiteral("QLineEdit { background: #ffd0d0; }"));
            ui.content->setToolTip(ui.barcode->warning());
            ui.save->setEnabled(ui.barcode->valid());
            ui.copy->setEnabled(ui.barcode->valid());
            ui.print->setEnabled(ui.barcode->valid());
        };
        connect(ui.barcode, &Tarvik::BarcodeWidget::validChanged, this, showState);
        connect(ui.barcode, &Tarvik::BarcodeWidget::warningChanged, this, showState);
        showState();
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
            // 0.33 mm per module, the nominal size of an EAN-13 symbol, 20 mm from the corner,
            // in whole printer pixels.
            QString note;
            if (!ui.barcode->printBarcode(&printer, QPointF(20, 20), 0.33, 25, QPageLayout::Millimeter, &note))
                QMessageBox::warning(this, tr("Print"), tr("The barcode was not printed: %1").arg(note));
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
