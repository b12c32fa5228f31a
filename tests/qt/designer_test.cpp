// Qt Designer's own form editor, in process: the plugin loaded from the plugin path, a form with
// the widget, and a change made where the property editor makes it. The widget shows the new
// symbol at once, and a symbology it switched to by itself is marked as set for the form.
#include <gtest/gtest.h>

#include <QApplication>
#include <QUndoStack>
#include <QtDesigner/QDesignerComponents>
#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QDesignerFormWindowCursorInterface>
#include <QtDesigner/QDesignerFormWindowInterface>
#include <QtDesigner/QDesignerFormWindowManagerInterface>
#include <QtDesigner/QDesignerIntegration>
#include <QtDesigner/QDesignerPropertyEditorInterface>
#include <QtDesigner/QDesignerPropertySheetExtension>
#include <QtDesigner/QExtensionManager>

#include "qt_support.h"
#include "tarvik/qt/BarcodeWidget.h"

using namespace qt_support;

namespace {


// What a scanner reads from the widget as it is painted now.
std::string Scanned(QWidget& widget, const TempDir& dir) {
    const std::string png = dir / "grab.png";
    if (!ForScanner(widget.grab().toImage()).save(QString::fromStdString(png)))
        return {};
    return Zbar(png);
}

}  // namespace

TEST(DesignerEditor, APropertyChangedInThePropertyEditorRepaintsTheWidget) {
    TempDir dir;
    // The form editor as Qt Designer sets it up, with our plugin found on QT_PLUGIN_PATH.
    QDesignerComponents::initializeResources();
    QDesignerFormEditorInterface* core = QDesignerComponents::createFormEditor(nullptr);
    core->setWidgetBox(QDesignerComponents::createWidgetBox(core, nullptr));
    QDesignerComponents::initializePlugins(core);
    core->setPropertyEditor(QDesignerComponents::createPropertyEditor(core, nullptr));
    core->setObjectInspector(QDesignerComponents::createObjectInspector(core, nullptr));
    core->setActionEditor(QDesignerComponents::createActionEditor(core, nullptr));
    auto* integration = new QDesignerIntegration(core, core);
    (void)integration;

    QDesignerFormWindowInterface* form = core->formWindowManager()->createFormWindow(nullptr);
    ASSERT_NE(form, nullptr);
    form->setContents(QString::fromUtf8(
        FormXml(QStringLiteral("   <property name=\"digits\"><string>000000000000</string></property>"), 300, 200)));
    core->formWindowManager()->setActiveFormWindow(form);
    ASSERT_NE(form->mainContainer(), nullptr);
    auto* widget = form->mainContainer()->findChild<Tarvik::BarcodeWidget*>();
    ASSERT_NE(widget, nullptr) << "the form editor made no Tarvik::BarcodeWidget: the plugin was not loaded";
    // (Not shown: the form editor's window activation wants Designer's main window around it.
    // The widget paints into its grab all the same.)
    form->resize(400, 300);
    EXPECT_EQ(Scanned(*widget, dir), "I2/5:000000000000");

    // The property editor reports an edit with propertyChanged; Designer applies it to the
    // selected widget through its undo stack, as a user's edit.
    form->clearSelection(false);
    form->selectWidget(widget, true);
    core->propertyEditor()->setObject(widget);
    int edits = 0;
    QObject::connect(widget, &Tarvik::BarcodeWidget::digitsChanged, [&edits] { ++edits; });
    ASSERT_TRUE(QMetaObject::invokeMethod(core->propertyEditor(), "propertyChanged", Qt::DirectConnection,
                                          Q_ARG(QString, QStringLiteral("digits")), Q_ARG(QVariant, QStringLiteral("TARVIK-42"))));
    QApplication::processEvents();
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(widget->digits(), QStringLiteral("TARVIK-42"));
    // Shown at once: the widget's picture is the new symbol.
    EXPECT_EQ(Scanned(*widget, dir), "CODE-39:TARVIK-42");
    // The symbology chosen stays what the form has; the widget says that the control encoded
    // the content in another one.
    EXPECT_EQ(widget->barcodeType(), Tarvik::BarcodeWidget::Interleaved2of5);
    EXPECT_EQ(widget->encodedType(), Tarvik::BarcodeWidget::Code39);
    EXPECT_FALSE(widget->valid());
    EXPECT_FALSE(widget->warning().isEmpty());
    auto* sheet = qt_extension<QDesignerPropertySheetExtension*>(core->extensionManager(), widget);
    ASSERT_NE(sheet, nullptr);
    const int type = sheet->indexOf(QStringLiteral("barcodeType"));
    ASSERT_GE(type, 0);
    EXPECT_FALSE(sheet->isChanged(type));
    // And undone as one edit.
    form->commandHistory()->undo();
    QApplication::processEvents();
    EXPECT_EQ(widget->digits(), QStringLiteral("000000000000"));
    delete form;
    delete core;
}

int main(int argc, char** argv) {
    // The plugin as built (build/plugins/designer), on the offscreen platform.
    qputenv("QT_PLUGIN_PATH", TARVIK_BINARY_DIR "/plugins");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
