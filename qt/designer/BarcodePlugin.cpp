#include "BarcodePlugin.h"

#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QDesignerFormWindowInterface>
#include <QtDesigner/QDesignerPropertyEditorInterface>
#include <QtDesigner/QDesignerPropertySheetExtension>
#include <QtDesigner/QExtensionManager>
#include "Package.h"
#include "tarvik/qt/BarcodeWidget.h"

namespace Tarvik {

namespace {

// The package's palette glyph (a 24 by 24 BMP) as the widget box's icon.
QIcon PaletteGlyph() {
    const QImage glyph = QImage::fromData(GlyphData(), static_cast<int>(GlyphSize()), "BMP");
    return glyph.isNull() ? QIcon() : QIcon(QPixmap::fromImage(glyph));
}

// A property the widget changed by itself (the symbology it switched to, the size it took):
// Designer marks it as set, so the form stores it, and its property editor shows the new value.
void ShowInDesigner(QWidget* widget, const char* property) {
    QDesignerFormWindowInterface* form = QDesignerFormWindowInterface::findFormWindow(widget);
    if (form == nullptr)
        return;
    QDesignerFormEditorInterface* core = form->core();
    const QString name = QString::fromLatin1(property);
    if (auto* sheet = qt_extension<QDesignerPropertySheetExtension*>(core->extensionManager(), widget)) {
        const int index = sheet->indexOf(name);
        if (index >= 0)
            sheet->setChanged(index, true);
    }
    if (QDesignerPropertyEditorInterface* editor = core->propertyEditor(); editor != nullptr && editor->object() == widget)
        editor->setPropertyValue(name, widget->property(property), true);
}

}  // namespace

BarcodeWidgetPlugin::BarcodeWidgetPlugin(QObject* parent) : QObject(parent) {}

QString BarcodeWidgetPlugin::name() const { return QStringLiteral("Tarvik::BarcodeWidget"); }
QString BarcodeWidgetPlugin::group() const { return QStringLiteral("Barcodes"); }
QString BarcodeWidgetPlugin::toolTip() const {
    return QStringLiteral("Barcode: Interleaved 2 of 5, Code 39, EAN-13, EAN-8, Code 128, GS1-128, UPC-A, UPC-E or ITF-14, "
                          "with an optional caption");
}
QString BarcodeWidgetPlugin::whatsThis() const {
    return QStringLiteral(
        "A one-dimensional barcode. Type the content in 'digits' and pick the symbology in 'barcodeType'; "
        "both keep what is set, in any order. Content the symbology cannot encode is shown as the control "
        "corrects it, with 'valid' false and 'warning' saying why. 'barCaption' shows the human-readable text under the bars; "
        "'autoWidth' and 'rescaleEAN' size the widget to the symbol. At run time saveBarcode(), "
        "copyBarcode() and printBarcode() hand the picture on.");
}
QString BarcodeWidgetPlugin::includeFile() const { return QStringLiteral("tarvik/qt/BarcodeWidget.h"); }
QIcon BarcodeWidgetPlugin::icon() const { return PaletteGlyph(); }
bool BarcodeWidgetPlugin::isContainer() const { return false; }
bool BarcodeWidgetPlugin::isInitialized() const { return FInitialized; }
void BarcodeWidgetPlugin::initialize(QDesignerFormEditorInterface*) { FInitialized = true; }

QWidget* BarcodeWidgetPlugin::createWidget(QWidget* parent) {
    auto* widget = new BarcodeWidget(parent);
    // Changes the widget makes by itself reach Designer once the edit that caused them is done.
    auto later = [widget](const char* property) {
        QTimer::singleShot(0, widget, [w = QPointer<BarcodeWidget>(widget), property] {
            if (w)
                ShowInDesigner(w, property);
        });
    };
    QObject::connect(widget, &BarcodeWidget::barcodeTypeChanged, widget, [later] { later("barcodeType"); });
    QObject::connect(widget, &BarcodeWidget::digitsChanged, widget, [later] { later("digits"); });
    QObject::connect(widget, &BarcodeWidget::modulesChanged, widget, [later] { later("geometry"); });
    return widget;
}

QString BarcodeWidgetPlugin::domXml() const {
    return QStringLiteral(
        "<ui language=\"c++\" displayname=\"Barcode\">\n"
        " <widget class=\"Tarvik::BarcodeWidget\" name=\"barcode\">\n"
        "  <property name=\"geometry\">\n"
        "   <rect><x>0</x><y>0</y><width>117</width><height>70</height></rect>\n"
        "  </property>\n"
        "  <property name=\"digits\"><string>000000000000</string></property>\n"
        "  <property name=\"barcodeType\"><enum>Tarvik::BarcodeWidget::Interleaved2of5</enum></property>\n"
        " </widget>\n"
        "</ui>\n");
}

DesignerPlugins::DesignerPlugins(QObject* parent) : QObject(parent) { FWidgets.append(new BarcodeWidgetPlugin(this)); }

QList<QDesignerCustomWidgetInterface*> DesignerPlugins::customWidgets() const { return FWidgets; }

}  // namespace Tarvik
