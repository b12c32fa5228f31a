// Tarvik::BarcodeWidget under the offscreen platform: its pixels against the control's own
// files, the scanners, its properties and signals, sizing, files, forms and printing.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPrinter>
#include <QSignalSpy>
#include <QUiLoader>
#include <QVBoxLayout>
#include <QtUiTools/QUiLoader>
#include <QtDesigner/QFormBuilder>
#include <QPointer>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <thread>

#include "qt_support.h"
#include "tarvik/qt/BarcodeWidget.h"

using namespace qt_support;
using Tarvik::BarcodeWidget;

namespace {

struct GrabCase {
    const char* Name;
    const char* Args;  // for tarvik save
    BarcodeWidget::BarcodeType Type;
    const char* Digits;
    bool Caption, Rescale;
    QColor Bar, Background;
    const char* Font;  // family, 8 points; null for the control's own face
    const char* Scanned;  // what zbar reads, or null
};

const GrabCase GrabCases[] = {
    {"itf", "--type itf 0123456789", BarcodeWidget::Interleaved2of5, "0123456789", false, true, Qt::black, Qt::white,
     nullptr, "I2/5:0123456789"},
    {"itf_caption", "--type itf --caption 0123456789", BarcodeWidget::Interleaved2of5, "0123456789", true, true,
     Qt::black, Qt::white, nullptr, "I2/5:0123456789"},
    {"code39_caption", "--type code39 --caption TARVIK-39", BarcodeWidget::Code39, "TARVIK-39", true, true, Qt::black,
     Qt::white, nullptr, "CODE-39:TARVIK-39"},
    {"code39_lower", "--type code39 abc", BarcodeWidget::Code39, "abc", false, true, Qt::black, Qt::white, nullptr,
     "CODE-39:ABC"},
    {"ean13_caption", "--type ean13 --caption --no-rescale-ean 590123412345", BarcodeWidget::EAN13, "590123412345",
     true, false, Qt::black, Qt::white, nullptr, "EAN-13:5901234123457"},
    {"ean13", "--type ean13 --no-rescale-ean 400638133393", BarcodeWidget::EAN13, "400638133393", false, false,
     Qt::black, Qt::white, nullptr, "EAN-13:4006381333931"},
    {"ean8_caption", "--type ean8 --caption --no-rescale-ean 9638507", BarcodeWidget::EAN8, "9638507", true, false,
     Qt::black, Qt::white, nullptr, "EAN-8:96385074"},
    {"ean13_colours", "--type ean13 --caption --no-rescale-ean --bar-color '#1F3A93' --background-color '#FFF4C2' 590123412345",
     BarcodeWidget::EAN13, "590123412345", true, false, QColor(0x1F, 0x3A, 0x93), QColor(0xFF, 0xF4, 0xC2), nullptr,
     "EAN-13:5901234123457"},
    {"code39_colours", "--type code39 --caption --bar-color '#7A0000' --background-color '#E0FFE0' QT6", BarcodeWidget::Code39,
     "QT6", true, true, QColor(0x7A, 0, 0), QColor(0xE0, 0xFF, 0xE0), nullptr, "CODE-39:QT6"},
    {"ean13_named_font", "--type ean13 --caption --no-rescale-ean --font 'DejaVu Sans' --font-size 8 590123412345",
     BarcodeWidget::EAN13, "590123412345", true, false, Qt::black, Qt::white, "DejaVu Sans", "EAN-13:5901234123457"},
    {"itf_named_font", "--type itf --caption --font 'DejaVu Serif' --font-size 8 123456", BarcodeWidget::Interleaved2of5,
     "123456", true, true, Qt::black, Qt::white, "DejaVu Serif", "I2/5:123456"},
};

// A widget configured as the command line configures its control.
// (RescaleEAN first: a widget paints after each change, and an EAN symbol painted under
// RescaleEAN has taken its derived height by the time RescaleEAN is switched off.)
void Configure(BarcodeWidget& w, const GrabCase& c) {
    w.setRescaleEAN(c.Rescale);
    w.setDigits(QString::fromLatin1(c.Digits));
    w.setBarcodeType(c.Type);
    w.setBarColor(c.Bar);
    w.setBackgroundColor(c.Background);
    if (c.Font != nullptr)
        w.setFont(QFont(QString::fromLatin1(c.Font), 8));
    w.setBarCaption(c.Caption);
}

class GrabTest : public ::testing::TestWithParam<GrabCase> {};

TEST_P(GrabTest, GrabEqualsTheSavedPictureAndScans) {
    const GrabCase& c = GetParam();
    TempDir dir;
    const QImage saved = SavedPicture(dir, c.Args);
    ASSERT_FALSE(saved.isNull());
    BarcodeWidget w;
    Configure(w, c);
    EXPECT_EQ(w.size(), saved.size()) << "AutoWidth gives the picture's width; the height is the control's";
    EXPECT_EQ(w.sizeHint(), saved.size());
    const QImage grab = w.grab().toImage();
    EXPECT_EQ(Rgb(w.picture()), Rgb(saved));
    ASSERT_EQ(Rgb(grab), Rgb(saved)) << "the widget shows other pixels than the saved file";
    if (c.Scanned != nullptr) {
        const std::string png = dir / "grab.png";
        ASSERT_TRUE(ForScanner(grab).save(QString::fromStdString(png)));
        EXPECT_EQ(Zbar(png), c.Scanned);
        const std::string text = std::string(c.Scanned).substr(std::string(c.Scanned).find(':') + 1);
        const char* format = c.Type == BarcodeWidget::Interleaved2of5 ? "ITF"
                             : c.Type == BarcodeWidget::Code39        ? "Code39"
                             : c.Type == BarcodeWidget::EAN13         ? "EAN-13"
                                                                      : "EAN-8";
        EXPECT_EQ(Zxing(png, format, ""), text);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GrabTest, ::testing::ValuesIn(GrabCases),
                         [](const ::testing::TestParamInfo<GrabCase>& p) { return std::string(p.param.Name); });

TEST(BarcodeWidget, NewWidgetIsTheNewControl) {
    TempDir dir;
    BarcodeWidget w;
    EXPECT_EQ(w.digits(), QStringLiteral("000000000000"));
    EXPECT_EQ(w.barcodeType(), BarcodeWidget::Interleaved2of5);
    EXPECT_FALSE(w.barCaption());
    EXPECT_TRUE(w.autoWidth());
    EXPECT_TRUE(w.rescaleEAN());
    EXPECT_EQ(w.barColor(), QColor(Qt::black));
    EXPECT_EQ(w.backgroundColor(), QColor(Qt::white));
    EXPECT_EQ(w.size(), QSize(117, 70));
    EXPECT_EQ(w.sizeHint(), QSize(117, 70));
    EXPECT_EQ(w.modules().size(), 117);
    EXPECT_TRUE(w.checkDigit().isEmpty());
    EXPECT_TRUE(w.warning().isEmpty());
    const QImage saved = SavedPicture(dir, "");
    EXPECT_EQ(Rgb(w.grab().toImage()), Rgb(saved));
    // A font the widget only inherits leaves the control's own face.
    QWidget parent;
    parent.setFont(QFont(QStringLiteral("DejaVu Serif"), 20));
    auto* child = new BarcodeWidget(&parent);
    child->setBarCaption(true);
    BarcodeWidget alone;
    alone.setBarCaption(true);
    EXPECT_EQ(Rgb(child->picture()), Rgb(alone.picture()));
    // Set on the widget itself, it is the caption's font.
    child->setFont(QFont(QStringLiteral("DejaVu Serif"), 20));
    EXPECT_NE(Rgb(child->picture()), Rgb(alone.picture()));
}

TEST(BarcodeWidget, RescaleEANSizesAsTheControl) {
    struct Case {
        BarcodeWidget::BarcodeType Type;
        const char* Digits;
        bool Caption;
        QSize Size;
    } cases[] = {
        {BarcodeWidget::EAN13, "590123412345", false, {95, 66}},
        {BarcodeWidget::EAN13, "590123412345", true, {123, 86}},
        {BarcodeWidget::EAN8, "9638507", false, {67, 54}},
        {BarcodeWidget::EAN8, "9638507", true, {95, 76}},
    };
    for (const Case& c : cases) {
        BarcodeWidget w;
        w.setBarCaption(c.Caption);
        w.setDigits(QString::fromLatin1(c.Digits));
        w.setBarcodeType(c.Type);
        EXPECT_EQ(w.size(), c.Size) << c.Digits << " caption " << c.Caption;
        EXPECT_EQ(w.sizeHint(), c.Size);
        // The picture is rendered at the height the control took: the widget shows it as it is.
        const QImage picture = Rgb(w.picture());
        EXPECT_EQ(picture.size(), c.Size);
        EXPECT_EQ(Rgb(w.grab().toImage()), picture);
    }
    // Off: the height stays; with a type that does not rescale it stays as well.
    BarcodeWidget w;
    w.setDigits(QStringLiteral("590123412345"));
    w.setRescaleEAN(false);
    w.setBarcodeType(BarcodeWidget::EAN13);
    EXPECT_EQ(w.size(), QSize(95, 70));
}

TEST(BarcodeWidget, SizeFromOutside) {
    BarcodeWidget w;
    w.setAutoWidth(false);
    w.resize(300, 120);
    w.grab();
    EXPECT_EQ(w.size(), QSize(300, 120));
    // The next change renders at the widget's height, stretched over its width.
    w.setDigits(QStringLiteral("1234"));
    EXPECT_EQ(w.size(), QSize(300, 120));
    EXPECT_EQ(w.picture().height(), 120);
    EXPECT_EQ(w.picture().width(), static_cast<int>(w.modules().size()));
    // AutoWidth takes the picture's width back.
    w.setAutoWidth(true);
    EXPECT_EQ(w.size(), QSize(static_cast<int>(w.modules().size()), 120));
    // In a layout the widget asks for the control's size.
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* inLayout = new BarcodeWidget;
    layout->addWidget(inLayout);
    form.resize(400, 300);
    form.show();
    QApplication::processEvents();
    EXPECT_EQ(inLayout->size(), QSize(117, 70));
}

TEST(BarcodeWidget, PropertyWritesEmitTheirSignals) {
    BarcodeWidget w;
    QSignalSpy digits(&w, &BarcodeWidget::digitsChanged), type(&w, &BarcodeWidget::barcodeTypeChanged),
        caption(&w, &BarcodeWidget::barCaptionChanged), autoWidth(&w, &BarcodeWidget::autoWidthChanged),
        rescale(&w, &BarcodeWidget::rescaleEANChanged), bar(&w, &BarcodeWidget::barColorChanged),
        background(&w, &BarcodeWidget::backgroundColorChanged), modules(&w, &BarcodeWidget::modulesChanged);
    QSignalSpy valid(&w, &BarcodeWidget::validChanged), warning(&w, &BarcodeWidget::warningChanged);
    w.setBarcodeType(BarcodeWidget::EAN13);
    ASSERT_EQ(type.count(), 1);
    EXPECT_EQ(type.takeFirst().at(0).value<BarcodeWidget::BarcodeType>(), BarcodeWidget::EAN13);
    EXPECT_EQ(modules.count(), 1);
    EXPECT_EQ(w.checkDigit(), QStringLiteral("0"));
    EXPECT_TRUE(w.valid());
    // Content EAN-13 cannot encode is shown as the control corrects it; the symbology set stays
    // and the widget says so.
    w.setDigits(QStringLiteral("abc-1"));
    EXPECT_EQ(w.digits(), QStringLiteral("abc-1"));
    EXPECT_EQ(w.encodedDigits(), QStringLiteral("ABC-1"));
    EXPECT_EQ(digits.count(), 1);
    EXPECT_EQ(type.count(), 0);
    EXPECT_EQ(w.barcodeType(), BarcodeWidget::EAN13);
    EXPECT_EQ(w.encodedType(), BarcodeWidget::Code39);
    EXPECT_FALSE(w.valid());
    EXPECT_EQ(valid.count(), 1);
    EXPECT_TRUE(w.warning().contains(QLatin1String("btEAN13"))) << w.warning().toStdString();
    EXPECT_TRUE(w.checkDigit().isEmpty());
    // EAN-8 of 12 digits is shown as Interleaved 2 of 5; EAN-8 stays the symbology asked for.
    w.setDigits(QStringLiteral("123456789012"));
    w.setBarcodeType(BarcodeWidget::EAN8);
    EXPECT_EQ(w.barcodeType(), BarcodeWidget::EAN8);
    EXPECT_EQ(w.encodedType(), BarcodeWidget::Interleaved2of5);
    ASSERT_EQ(type.count(), 1);
    EXPECT_EQ(type.takeFirst().at(0).value<BarcodeWidget::BarcodeType>(), BarcodeWidget::EAN8);
    // Seven digits fit it: valid again.
    w.setDigits(QStringLiteral("9638507"));
    EXPECT_TRUE(w.valid());
    EXPECT_TRUE(w.warning().isEmpty());
    EXPECT_EQ(w.encodedType(), BarcodeWidget::EAN8);
    w.setBarCaption(true);
    w.setAutoWidth(false);
    w.setRescaleEAN(false);
    w.setBarColor(Qt::darkBlue);
    w.setBackgroundColor(Qt::yellow);
    EXPECT_EQ(caption.count(), 1);
    EXPECT_EQ(autoWidth.count(), 1);
    EXPECT_EQ(rescale.count(), 1);
    ASSERT_EQ(bar.count(), 1);
    EXPECT_EQ(bar.takeFirst().at(0).value<QColor>(), QColor(Qt::darkBlue));
    EXPECT_EQ(background.count(), 1);
    // Writing what is there emits nothing.
    const qsizetype modulesBefore = modules.count();
    w.setBarCaption(true);
    w.setDigits(w.digits());
    w.setBarColor(Qt::darkBlue);
    EXPECT_EQ(caption.count(), 1);
    EXPECT_EQ(digits.count(), 3);
    EXPECT_EQ(bar.count(), 0);
    EXPECT_EQ(modules.count(), modulesBefore);
    // The resets bring the new widget's values back.
    w.resetDigits();
    w.resetBarCaption();
    w.resetAutoWidth();
    w.resetRescaleEAN();
    w.resetBarColor();
    w.resetBackgroundColor();
    w.resetBarcodeType();
    // The size is not a property: the new widget's size back, the content renders at it.
    w.resize(117, 70);
    w.resetDigits();
    BarcodeWidget fresh;
    EXPECT_EQ(Rgb(w.grab().toImage()), Rgb(fresh.grab().toImage()));
}

TEST(BarcodeWidget, TextOutsideLatin1IsReplacedAndSaidSo) {
    BarcodeWidget w;
    w.setBarcodeType(BarcodeWidget::Code128);
    QSignalSpy warning(&w, &BarcodeWidget::warningChanged);
    w.setDigits(QString::fromUtf8("Stra\u00dfe \u20ac5 \U0001F600"));
    // Latin-1 characters stay as their byte (upper-casing is ASCII only); the euro sign and the
    // face (one character, two UTF-16 units) become one '?' each in the symbol. The property keeps
    // the text as it was set: a QR Code made of it later carries every character.
    EXPECT_EQ(w.digits(), QString::fromUtf8("Stra\u00dfe \u20ac5 \U0001F600"));
    EXPECT_EQ(w.encodedDigits(), QString::fromUtf8("Stra\u00dfe ?5 ?"));
    EXPECT_EQ(w.encodedType(), BarcodeWidget::Code128);
    ASSERT_EQ(warning.count(), 1);
    EXPECT_TRUE(w.warning().contains(QLatin1String("2 characters outside Latin-1"))) << w.warning().toStdString();
    EXPECT_FALSE(w.valid());
    // The next content that is all Latin-1 clears it.
    w.setDigits(QString::fromUtf8("caf\u00e9"));
    EXPECT_TRUE(w.warning().isEmpty()) << w.warning().toStdString();
    EXPECT_TRUE(w.valid());
    EXPECT_EQ(warning.count(), 2);
    EXPECT_EQ(w.encodedDigits(), QString::fromUtf8("caf\u00e9"));
}

TEST(BarcodeWidget, ContentTooWideIsRefusedAndNothingIsLost) {
    BarcodeWidget w;
    w.setDigits(QStringLiteral("4006381333931"));
    const QImage before = Rgb(w.picture());
    QSignalSpy warning(&w, &BarcodeWidget::warningChanged), digits(&w, &BarcodeWidget::digitsChanged);
    w.setDigits(QString(1 << 20, QLatin1Char('7')));
    EXPECT_EQ(w.digits(), QStringLiteral("4006381333931"));
    EXPECT_EQ(Rgb(w.picture()), before);
    EXPECT_EQ(digits.count(), 0);
    EXPECT_EQ(warning.count(), 1);
    EXPECT_TRUE(w.warning().contains(QLatin1String("refused")));
    // The widget goes on working.
    w.setDigits(QStringLiteral("12"));
    EXPECT_EQ(w.digits(), QStringLiteral("12"));
    EXPECT_TRUE(w.warning().isEmpty());
}

TEST(BarcodeWidget, EmptyContent) {
    BarcodeWidget w;
    w.setDigits(QString());
    EXPECT_EQ(w.size().width(), 0);
    EXPECT_TRUE(w.picture().isNull());
    w.setBarCaption(true);
    EXPECT_EQ(w.size().width(), 28);
    EXPECT_FALSE(w.saveBarcode(QDir::temp().filePath(QStringLiteral("tarvik-no-such-dir/x.png"))));
}

TEST(BarcodeWidget, SaveBarcodeWritesTheControlsFile) {
    TempDir dir;
    std::string reference;
    SavedPicture(dir, "--type ean13 --caption --no-rescale-ean 590123412345", &reference);
    BarcodeWidget w;
    w.setRescaleEAN(false);
    w.setDigits(QStringLiteral("590123412345"));
    w.setBarcodeType(BarcodeWidget::EAN13);
    w.setBarCaption(true);
    const std::string bmp = dir / "widget.bmp", png = dir / "widget.PNG", other = dir / "widget.gif";
    WriteFile(bmp, "an older file");
    ASSERT_TRUE(w.saveBarcode(QString::fromStdString(bmp)));
    EXPECT_EQ(ReadFile(bmp), ReadFile(reference)) << "the BMP is the control's file, byte for byte";
    ASSERT_TRUE(w.saveBarcode(QString::fromStdString(other)));
    EXPECT_EQ(ReadFile(other), ReadFile(reference)) << "an unknown extension is the control's BMP";
    ASSERT_TRUE(w.saveBarcode(QString::fromStdString(png)));
    QImage read(QString::fromStdString(png), "PNG");
    EXPECT_EQ(Rgb(read), Rgb(QImage(QString::fromStdString(reference))));
    EXPECT_EQ(RunCommand("identify -format %m " + Quote(png)).Out, "PNG");
    // Failures: false, and the old file stays.
    EXPECT_FALSE(w.saveBarcode(QString::fromStdString(dir / "missing/widget.bmp")));
    EXPECT_FALSE(w.saveBarcode(QString::fromStdString(dir / "missing/widget.png")));
    EXPECT_FALSE(w.saveBarcode(QString()));
    // A folder in the way is not replaced.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir / "folder.png")));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir / "folder.bmp")));
    EXPECT_FALSE(w.saveBarcode(QString::fromStdString(dir / "folder.png")));
    EXPECT_FALSE(w.saveBarcode(QString::fromStdString(dir / "folder.bmp")));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(dir / "folder.png")).isDir());
}

// ---- Forms -----------------------------------------------------------------------------------

BarcodeWidget* LoadForm(QUiLoader& loader, const QByteArray& xml, std::unique_ptr<QWidget>& form) {
    QBuffer buffer;
    buffer.setData(xml);
    buffer.open(QIODevice::ReadOnly);
    form.reset(loader.load(&buffer));
    if (!form)
        return nullptr;
    return form->findChild<BarcodeWidget*>(QStringLiteral("barcode"));
}

const char* const Ean13Properties = R"(
   <property name="digits"><string>590123412345</string></property>
   <property name="barcodeType"><enum>Tarvik::BarcodeWidget::EAN13</enum></property>
   <property name="barCaption"><bool>true</bool></property>
   <property name="barColor"><color><red>31</red><green>58</green><blue>147</blue></color></property>
   <property name="backgroundColor"><color><red>255</red><green>244</green><blue>194</blue></color></property>
   <property name="font"><font><family>DejaVu Sans</family><pointsize>7</pointsize></font></property>)";

TEST(Forms, UiLoaderMakesTheWidgetThroughThePlugin) {
    QUiLoader loader;
    loader.clearPluginPaths();
    loader.addPluginPath(QStringLiteral(TARVIK_BINARY_DIR "/plugins/designer"));
    ASSERT_TRUE(loader.availableWidgets().contains(QStringLiteral("Tarvik::BarcodeWidget")))
        << loader.availableWidgets().join(QLatin1Char(' ')).toStdString();
    std::unique_ptr<QWidget> form;
    BarcodeWidget* w = LoadForm(loader, FormXml(QString::fromLatin1(Ean13Properties)), form);
    ASSERT_NE(w, nullptr) << loader.errorString().toStdString();
    EXPECT_EQ(w->barcodeType(), BarcodeWidget::EAN13);
    EXPECT_EQ(w->size(), QSize(123, 86));
    BarcodeWidget byCode;
    byCode.setDigits(QStringLiteral("590123412345"));
    byCode.setBarcodeType(BarcodeWidget::EAN13);
    byCode.setBarCaption(true);
    byCode.setBarColor(QColor(31, 58, 147));
    byCode.setBackgroundColor(QColor(255, 244, 194));
    byCode.setFont(QFont(QStringLiteral("DejaVu Sans"), 7));
    EXPECT_EQ(Rgb(w->grab().toImage()), Rgb(byCode.grab().toImage()));
    // The picture the consumer test compares with.
    if (const char* out = std::getenv("TARVIK_QT_FORM_GRAB"))
        w->grab().save(QString::fromLocal8Bit(out));
}

TEST(Forms, BadValuesGiveAWorkingWidget) {
    QUiLoader loader;
    loader.clearPluginPaths();
    loader.addPluginPath(QStringLiteral(TARVIK_BINARY_DIR "/plugins/designer"));
    struct Case {
        const char* Name;
        QString Properties;
    } cases[] = {
        {"unknown enum key", QStringLiteral(R"(<property name="barcodeType"><enum>Tarvik::BarcodeWidget::QRCode</enum></property>
   <property name="digits"><string>1234</string></property>)")},
        {"negative size", QStringLiteral(R"(<property name="geometry"><rect><x>0</x><y>0</y><width>-50</width><height>-9</height></rect></property>
   <property name="autoWidth"><bool>false</bool></property>
   <property name="digits"><string>1234</string></property>)")},
        {"a megabyte of digits", QStringLiteral("<property name=\"digits\"><string>%1</string></property>")
                                     .arg(QString(1 << 20, QLatin1Char('1')))},
        {"wrong value types", QStringLiteral(R"(<property name="barColor"><string>green</string></property>
   <property name="barCaption"><string>maybe</string></property>
   <property name="digits"><number>1234</number></property>)")},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QWidget> form;
        BarcodeWidget* w = LoadForm(loader, FormXml(c.Properties), form);
        ASSERT_NE(w, nullptr) << c.Name;
        EXPECT_GE(w->width(), 0) << c.Name;
        EXPECT_GE(w->height(), 0) << c.Name;
        w->grab();
        // It goes on working: a symbol set afterwards is there and scans.
        w->resize(117, 70);
        w->setAutoWidth(true);
        w->setDigits(QStringLiteral("590123412345"));
        w->setBarcodeType(BarcodeWidget::EAN13);
        EXPECT_EQ(w->barcodeType(), BarcodeWidget::EAN13) << c.Name;
        EXPECT_EQ(w->width(), w->barCaption() ? 123 : 95) << c.Name;
        TempDir dir;
        ASSERT_TRUE(ForScanner(w->grab().toImage()).save(QString::fromStdString(dir / "bad.png")));
        EXPECT_EQ(Zbar(dir / "bad.png"), "EAN-13:5901234123457") << c.Name;
    }
}

// ---- Printing --------------------------------------------------------------------------------
// The box of the dark pixels of a page rendered by pdftoppm.
QRect DarkBox(const QImage& page) {
    int left = page.width(), right = -1, top = page.height(), bottom = -1;
    for (int y = 0; y < page.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(page.constScanLine(y));
        for (int x = 0; x < page.width(); ++x)
            if (qGray(row[x]) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

TEST(Printing, TheSymbolHasTheRequestedSizeOnThePage) {
    TempDir dir;
    struct Case {
        BarcodeWidget::BarcodeType Type;
        const char* Digits;
        QRectF Rect;
        QPageLayout::Unit Unit;
        const char* Scanned;
    } cases[] = {
        {BarcodeWidget::EAN13, "590123412345", QRectF(20, 30, 37.29, 25.93), QPageLayout::Millimeter, "EAN-13:5901234123457"},
        {BarcodeWidget::Interleaved2of5, "0123456789", QRectF(1, 2, 2.5, 0.75), QPageLayout::Inch, "I2/5:0123456789"},
        {BarcodeWidget::Code39, "PAGE-1", QRectF(50, 100, 80, 20), QPageLayout::Point, "CODE-39:PAGE-1"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string pdf = dir / ("page" + std::to_string(++n) + ".pdf");
        BarcodeWidget w;
        w.setDigits(QString::fromLatin1(c.Digits));
        w.setBarcodeType(c.Type);
        {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(pdf));
            printer.setResolution(600);
            printer.setPageSize(QPageSize(QPageSize::A4));
            printer.setFullPage(true);
            ASSERT_TRUE(w.printBarcode(&printer, c.Rect, c.Unit));
        }
        ASSERT_EQ(RunCommand("pdftoppm -r 600 -gray -singlefile " + Quote(pdf) + " " + Quote(dir / "page")).Status, 0);
        const QImage page(QString::fromStdString(dir / "page.pgm"));
        ASSERT_FALSE(page.isNull());
        const double perUnit = 600.0 / (c.Unit == QPageLayout::Millimeter ? 25.4 : c.Unit == QPageLayout::Inch ? 1.0 : 72.0);
        // Each module the largest whole number of device pixels the width holds, the symbol
        // centred across the rectangle and as high as it (no caption).
        const QImage rgb = page.convertToFormat(QImage::Format_RGB32);
        const QRect box = DarkBox(rgb);
        const QString modules = w.modules();
        const double rectPx = c.Rect.width() * perUnit;
        const int k = static_cast<int>(std::lround(rectPx)) / static_cast<int>(modules.size());
        ASSERT_GE(k, 1);
        const double symbolPx = static_cast<double>(k) * static_cast<double>(modules.size());
        EXPECT_NEAR(box.width(), symbolPx, 1.5) << c.Digits;
        EXPECT_NEAR(box.left(), c.Rect.left() * perUnit + (rectPx - symbolPx) / 2, 1.5) << c.Digits;
        EXPECT_NEAR(box.top(), c.Rect.top() * perUnit, 1.5) << c.Digits;
        EXPECT_NEAR(box.height(), c.Rect.height() * perUnit, 1.5) << c.Digits;
        // The bars are vectors, not a picture, and every run of modules is k pixels a module.
        EXPECT_EQ(RunCommand("pdfimages -list " + Quote(pdf) + " | tail -n +3").Out, "") << "a picture in the PDF";
        const int row = box.top() + box.height() / 2;
        int x = box.left();
        for (qsizetype i = 0; i < modules.size();) {
            qsizetype j = i;
            while (j < modules.size() && modules[j] == modules[i])
                ++j;
            const bool dark = modules[i] == QLatin1Char('B');
            int run = 0;
            while (x + run < rgb.width() && (qGray(rgb.pixel(x + run, row)) < 128) == dark)
                ++run;
            ASSERT_NEAR(run, double(j - i) * k, 1.0) << c.Digits << " modules " << i << " to " << j;
            x += run;
            i = j;
        }
        const QImage framed = ForScanner(page.copy(box.adjusted(-80, -80, 80, 80)), 1, 0);
        const std::string png = dir / "framed.png";
        ASSERT_TRUE(framed.save(QString::fromStdString(png)));
        EXPECT_EQ(Zbar(png), c.Scanned);
    }
}

TEST(Printing, AnEmptyOrOffPageRectangleIsRefused) {
    TempDir dir;
    BarcodeWidget w;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(dir / "refused.pdf"));
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    const QRectF refused[] = {
        {10, 10, 0, 20}, {10, 10, 30, 0}, {10, 10, -30, 20}, {-1, 10, 30, 20}, {10, -1, 30, 20},
        {180, 10, 30, 20},  // beyond the right margin (190 mm paintable)
        {10, 270, 30, 20},  // beyond the bottom margin
        {qQNaN(), 10, 30, 20}, {10, 10, qInf(), 20},
    };
    for (const QRectF& r : refused)
        EXPECT_FALSE(w.printBarcode(&printer, r, QPageLayout::Millimeter)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    EXPECT_FALSE(w.printBarcode(nullptr, QRectF(10, 10, 30, 20), QPageLayout::Millimeter));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir / "refused.pdf"))) << "nothing was printed";
    // On the caller's page, beside what it draws itself.
    {
        QPainter painter(&printer);
        painter.drawText(QPointF(100, 100), QStringLiteral("Label"));
        EXPECT_TRUE(w.printBarcode(&printer, QRectF(20, 20, 40, 20), QPageLayout::Millimeter));
        EXPECT_TRUE(painter.isActive());
    }
    EXPECT_TRUE(QFile::exists(QString::fromStdString(dir / "refused.pdf")));
    EXPECT_EQ(RunCommand("pdfinfo " + Quote(dir / "refused.pdf") + " | grep -c '^Pages: *1$'").Out, "1\n");
}


// ---- The symbology kept --------------------------------------------------------------------------

// Every property of a widget a form or program can see, for comparing two widgets.
std::string State(BarcodeWidget& w) {
    return w.digits().toStdString() + "|" + std::to_string(w.barcodeType()) + "|" + std::to_string(w.encodedType()) + "|" +
           w.encodedDigits().toStdString() + "|" + w.modules().toStdString() + "|" + std::to_string(w.valid()) + "|" +
           w.warning().toStdString() + "|" + std::to_string(w.width()) + "x" + std::to_string(w.height());
}

TEST(KeptSymbology, AnyOrderGivesTheSameWidget) {
    struct Case {
        BarcodeWidget::BarcodeType Type;
        const char* Digits;
        bool Valid;
        BarcodeWidget::BarcodeType Encoded;
    } cases[] = {
        {BarcodeWidget::EAN13, "590123412345", true, BarcodeWidget::EAN13},
        {BarcodeWidget::EAN13, "5901234123457", true, BarcodeWidget::EAN13},  // a full number, its check digit right
        {BarcodeWidget::EAN13, "5901234123458", false, BarcodeWidget::Interleaved2of5},  // its check digit wrong
        {BarcodeWidget::EAN8, "9638507", true, BarcodeWidget::EAN8},
        {BarcodeWidget::EAN8, "96385074", true, BarcodeWidget::EAN8},
        {BarcodeWidget::EAN8, "1234", false, BarcodeWidget::Interleaved2of5},
        {BarcodeWidget::EAN13, "", false, BarcodeWidget::EAN13},
        {BarcodeWidget::UPCA, "03600029145", true, BarcodeWidget::UPCA},
        {BarcodeWidget::Code39, "abc", true, BarcodeWidget::Code39},  // upper case: harmless, said
    };
    for (const Case& c : cases) {
        BarcodeWidget first, second;
        QSignalSpy typeSpy(&first, &BarcodeWidget::barcodeTypeChanged);
        first.setBarcodeType(c.Type);
        first.setDigits(QString::fromLatin1(c.Digits));
        second.setDigits(QString::fromLatin1(c.Digits));
        second.setBarcodeType(c.Type);
        EXPECT_EQ(State(first), State(second)) << c.Digits;
        EXPECT_EQ(first.barcodeType(), c.Type) << c.Digits;
        EXPECT_EQ(typeSpy.count(), 1) << "only the program's own change is signalled";
        EXPECT_EQ(first.valid(), c.Valid) << c.Digits << ": " << first.warning().toStdString();
        EXPECT_EQ(first.valid(), first.warning().isEmpty() || c.Type == BarcodeWidget::Code39) << c.Digits;
        if (*c.Digits != 0) {
            EXPECT_EQ(first.encodedType(), c.Encoded) << c.Digits;
        }
        // Clearing the content and typing it again gives the symbol back.
        first.setDigits(QString());
        EXPECT_EQ(first.barcodeType(), c.Type);
        first.setDigits(QString::fromLatin1(c.Digits));
        EXPECT_EQ(State(first), State(second)) << c.Digits;
    }
    // A wrong check digit is said in the control's words.
    BarcodeWidget w;
    w.setBarcodeType(BarcodeWidget::EAN13);
    w.setDigits(QStringLiteral("5901234123458"));
    EXPECT_TRUE(w.warning().contains(QLatin1String("check digit"))) << w.warning().toStdString();
}

TEST(KeptSymbology, AFormInEitherOrder) {
    QUiLoader loader;
    loader.clearPluginPaths();
    loader.addPluginPath(QStringLiteral(TARVIK_BINARY_DIR "/plugins/designer"));
    const QString type = QStringLiteral(R"(<property name="barcodeType"><enum>Tarvik::BarcodeWidget::EAN8</enum></property>)");
    const QString digits = QStringLiteral(R"(<property name="digits"><string>9638507</string></property>)");
    std::unique_ptr<QWidget> a, b;
    BarcodeWidget* typeFirst = LoadForm(loader, FormXml(type + digits), a);
    BarcodeWidget* digitsFirst = LoadForm(loader, FormXml(digits + type), b);
    ASSERT_NE(typeFirst, nullptr);
    ASSERT_NE(digitsFirst, nullptr);
    EXPECT_EQ(typeFirst->encodedType(), BarcodeWidget::EAN8);
    EXPECT_EQ(State(*typeFirst), State(*digitsFirst));
    EXPECT_EQ(Rgb(typeFirst->grab().toImage()), Rgb(digitsFirst->grab().toImage()));
}

TEST(KeptSymbology, ActionsRefusedWhileNotValid) {
    TempDir dir;
    BarcodeWidget w;
    w.setBarcodeType(BarcodeWidget::EAN13);
    w.setDigits(QStringLiteral("12345"));
    ASSERT_FALSE(w.valid());
    const std::string file = dir / "refused.png";
    EXPECT_FALSE(w.saveBarcode(QString::fromStdString(file)));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file)));
    EXPECT_FALSE(w.copyBarcode());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(dir / "refused.pdf"));
    EXPECT_FALSE(w.printBarcode(&printer, QRectF(10, 10, 60, 20)));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir / "refused.pdf")));
    // The program takes the control's correction.
    QSignalSpy accept(&w, &BarcodeWidget::acceptCorrectionChanged);
    w.setAcceptCorrection(true);
    EXPECT_EQ(accept.count(), 1);
    ASSERT_TRUE(w.saveBarcode(QString::fromStdString(file)));
    ASSERT_TRUE(ForScanner(QImage(QString::fromStdString(file))).save(QString::fromStdString(dir / "big.png")));
    EXPECT_EQ(Zbar(dir / "big.png"), "I2/5:012345");
}

TEST(KeptSymbology, NewSymbologiesScanAsTheirContent) {
    struct Case {
        BarcodeWidget::BarcodeType Type;
        const char* Digits;
        const char* Scanned;
    } cases[] = {
        {BarcodeWidget::GS1128, "(00)106141411234567897", "CODE-128:00106141411234567897"},
        {BarcodeWidget::Code128, "1Z999AA10123456784", "CODE-128:1Z999AA10123456784"},
        {BarcodeWidget::UPCA, "03600029145", "UPC-A:036000291452"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        BarcodeWidget w;
        w.setDigits(QString::fromLatin1(c.Digits));
        w.setBarcodeType(c.Type);
        w.setBarCaption(true);
        EXPECT_TRUE(w.valid()) << c.Digits << ": " << w.warning().toStdString();
        EXPECT_EQ(w.encodedType(), c.Type);
        const std::string png = dir / "new.png";
        ASSERT_TRUE(ForScanner(w.grab().toImage()).save(QString::fromStdString(png)));
        std::string scanned =
            RunCommand("zbarimg --quiet -Sdisable -Scode128.enable -Sean13.enable -Supca.enable " + Quote(png)).Out;
        while (!scanned.empty() && scanned.back() == '\n')
            scanned.pop_back();
        EXPECT_EQ(scanned, c.Scanned) << c.Digits;
    }
}

// QR Code and Data Matrix take the text as UTF-8, every character; the level and the shape are
// the widget's properties.
TEST(KeptSymbology, MatrixSymbolsTakeTheTextAsUtf8) {
    struct Case {
        BarcodeWidget::BarcodeType Type;
        QString Text;
        const char* Reader;  // the zbarimg or dmtxread command
    } cases[] = {
        {BarcodeWidget::QRCode, QString::fromUtf8("K\xc3\xb6ln \xe2\x82\xac 42, \xe6\x9d\xb1\xe4\xba\xac"),
         "zbarimg --quiet --raw -Sbinary "},
        {BarcodeWidget::DataMatrix, QStringLiteral("Lot 42/B"), "dmtxread "},
    };
    TempDir dir;
    for (const Case& c : cases) {
        BarcodeWidget w;
        w.setBarcodeType(c.Type);
        w.setDigits(c.Text);
        w.setErrorCorrection(BarcodeWidget::ecH);
        EXPECT_EQ(w.digits(), c.Text);
        EXPECT_TRUE(w.valid()) << w.warning().toStdString();
        EXPECT_EQ(w.encodedType(), c.Type);
        EXPECT_EQ(w.errorCorrection(), BarcodeWidget::ecH);
        const std::string png = dir / "matrix.png";
        ASSERT_TRUE(ForScanner(w.grab().toImage().scaled(w.width() * 4, w.height() * 4)).save(QString::fromStdString(png)));
        std::string read = RunCommand(c.Reader + Quote(png) + " 2>/dev/null").Out;
        while (!read.empty() && read.back() == '\n')
            read.pop_back();
        EXPECT_EQ(read, c.Text.toStdString());
    }
}

TEST(KeptSymbology, ACaptionFontThatCoversTheBarsIsRefused) {
    TempDir dir;
    for (int points : {6, 12, 24}) {
        BarcodeWidget w;
        w.setRescaleEAN(false);
        w.setBarcodeType(BarcodeWidget::EAN13);
        w.setDigits(QStringLiteral("590123412345"));
        w.setBarCaption(true);
        w.setFont(QFont(QStringLiteral("DejaVu Sans"), points));
        EXPECT_EQ(w.valid(), points == 6) << points << ": " << w.warning().toStdString();
        const std::string png = dir / "font.png";
        ASSERT_TRUE(ForScanner(w.grab().toImage()).save(QString::fromStdString(png)));
        EXPECT_EQ(Zbar(png), "EAN-13:5901234123457") << points;
    }
    // A font of 2048 pixels is refused before a face is made for it.
    BarcodeWidget w;
    w.setBarCaption(true);
    QFont huge(QStringLiteral("DejaVu Sans"));
    huge.setPixelSize(2048);
    w.setFont(huge);
    EXPECT_FALSE(w.valid());
    EXPECT_EQ(w.size(), QSize(117, 70));
}

// ---- Crisp at every size -------------------------------------------------------------------------
TEST(Crisp, AGrabAfterAResizeIsTheSavedPictureAtThatHeight) {
    TempDir dir;
    struct Case {
        QSize Cell;
        const char* Args;
        int Scale;  // the whole pixels a module that the cell's width holds
        int Height;  // the control's height whose picture at that scale the cell shows
    } cases[] = {
        {{300, 200}, "--type ean13 --no-rescale-ean --caption --auto-width false 590123412345", 2, 100},
        {{117, 50}, "0123456789", 1, 50},
    };
    for (const Case& c : cases) {
        BarcodeWidget w;
        w.setRescaleEAN(false);
        if (c.Scale > 1) {
            w.setAutoWidth(false);
            w.setBarCaption(true);
            w.setBarcodeType(BarcodeWidget::EAN13);
            w.setDigits(QStringLiteral("590123412345"));
        } else {
            w.setDigits(QStringLiteral("0123456789"));
        }
        // Resized while hidden, in a cell of a layout.
        QWidget form;
        auto* layout = new QVBoxLayout(&form);
        layout->setContentsMargins(0, 0, 0, 0);
        w.setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        layout->addWidget(&w);
        form.resize(c.Cell);
        layout->activate();
        ASSERT_EQ(w.size(), c.Cell);
        const QImage saved = SavedPicture(dir, std::string(c.Scale > 1 ? "--type ean13 --no-rescale-ean --caption 590123412345"
                                                                        : "0123456789") +
                                                   " --height " + std::to_string(c.Height) + " --scale " + std::to_string(c.Scale));
        ASSERT_FALSE(saved.isNull());
        const QImage grab = Rgb(w.grab().toImage());
        ASSERT_EQ(grab.size(), c.Cell);
        const QPoint at((c.Cell.width() - saved.width()) / 2, (c.Cell.height() - saved.height()) / 2);
        EXPECT_EQ(grab.copy(QRect(at, saved.size())), Rgb(saved));
        layout->removeWidget(&w);
        w.setParent(nullptr);
    }
}

// ---- Nothing lost, nothing crashes ---------------------------------------------------------------
TEST(NothingLost, AChangeTheControlRefusesLeavesEverything) {
    BarcodeWidget w;
    w.setAutoWidth(false);
    w.setBarcodeType(BarcodeWidget::Code128);
    w.setDigits(QString(320, QLatin1Char('A')));
    w.resize(200, 60000);
    ASSERT_TRUE(w.valid()) << w.warning().toStdString();
    const QImage before = Rgb(w.picture());
    const std::string state = State(w);
    QSignalSpy type(&w, &BarcodeWidget::barcodeTypeChanged), warning(&w, &BarcodeWidget::warningChanged);
    // Code 39 of the same content: a picture past the bound at this height.
    w.setBarcodeType(BarcodeWidget::Code39);
    EXPECT_EQ(w.barcodeType(), BarcodeWidget::Code128);
    EXPECT_EQ(type.count(), 0);
    EXPECT_EQ(warning.count(), 1);
    EXPECT_TRUE(w.warning().contains(QLatin1String("refused"))) << w.warning().toStdString();
    EXPECT_EQ(Rgb(w.picture()), before);
    EXPECT_EQ(w.encodedType(), BarcodeWidget::Code128);
}

// Every signal of the widget, each with a change that emits it (after `prepare`, made before the
// slot is connected), and a slot that deletes the widget there: the change returns without
// touching the widget again (AddressSanitizer in the sanitizer build checks every access).
TEST(NothingLost, DeletingTheWidgetInASlot) {
    using Action = std::function<void(BarcodeWidget&)>;
    using Connect = std::function<void(BarcodeWidget*, const std::function<void()>&)>;
    struct Case {
        const char* signal;
        Connect connect;
        Action prepare, change;
    };
#define TARVIK_ON(sig) \
    #sig, [](BarcodeWidget* w, const std::function<void()>& f) { QObject::connect(w, &BarcodeWidget::sig, w, f); }
    const Action none = [](BarcodeWidget&) {};
    QFont huge(QStringLiteral("DejaVu Sans"));
    huge.setPixelSize(200);
    const std::vector<Case> cases = {
        {TARVIK_ON(digitsChanged), none, [](BarcodeWidget& w) { w.setDigits(QStringLiteral("1234")); }},
        {TARVIK_ON(barcodeTypeChanged), none, [](BarcodeWidget& w) { w.setBarcodeType(BarcodeWidget::EAN13); }},
        {TARVIK_ON(addOnChanged), [](BarcodeWidget& w) { w.setBarcodeType(BarcodeWidget::EAN13); },
         [](BarcodeWidget& w) { w.setAddOn(QStringLiteral("12")); }},
        {TARVIK_ON(errorCorrectionChanged), [](BarcodeWidget& w) { w.setBarcodeType(BarcodeWidget::QRCode); },
         [](BarcodeWidget& w) { w.setErrorCorrection(BarcodeWidget::ecH); }},
        {TARVIK_ON(matrixShapeChanged), [](BarcodeWidget& w) { w.setBarcodeType(BarcodeWidget::DataMatrix); },
         [](BarcodeWidget& w) { w.setMatrixShape(BarcodeWidget::Rectangle); }},
        {TARVIK_ON(barCaptionChanged), none, [](BarcodeWidget& w) { w.setBarCaption(true); }},
        {TARVIK_ON(autoWidthChanged), none, [](BarcodeWidget& w) { w.setAutoWidth(false); }},
        {TARVIK_ON(rescaleEANChanged), none, [](BarcodeWidget& w) { w.setRescaleEAN(false); }},
        {TARVIK_ON(barColorChanged), none, [](BarcodeWidget& w) { w.setBarColor(Qt::darkBlue); }},
        {TARVIK_ON(backgroundColorChanged), none, [](BarcodeWidget& w) { w.setBackgroundColor(Qt::yellow); }},
        {TARVIK_ON(acceptCorrectionChanged), none, [](BarcodeWidget& w) { w.setAcceptCorrection(true); }},
        {TARVIK_ON(encodingChanged), none, [](BarcodeWidget& w) { w.setDigits(QStringLiteral("ABC")); }},
        {TARVIK_ON(modulesChanged), none, [](BarcodeWidget& w) { w.setDigits(QStringLiteral("1234")); }},
        {TARVIK_ON(validChanged), none, [](BarcodeWidget& w) { w.setDigits(QStringLiteral("abc")); }},
        {TARVIK_ON(warningChanged), none, [](BarcodeWidget& w) { w.setDigits(QStringLiteral("abc")); }},
    };
#undef TARVIK_ON
    // The table names every signal the widget declares.
    std::set<std::string> covered;
    for (const Case& c : cases)
        covered.insert(c.signal);
    const QMetaObject& meta = BarcodeWidget::staticMetaObject;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        if (meta.method(i).methodType() == QMetaMethod::Signal) {
            EXPECT_EQ(covered.count(meta.method(i).name().toStdString()), 1U) << meta.method(i).name().toStdString();
        }

    for (const Case& c : cases) {
        auto* w = new BarcodeWidget;
        c.prepare(*w);
        QPointer<BarcodeWidget> alive(w);
        c.connect(w, [w] { delete w; });
        c.change(*w);
        EXPECT_TRUE(alive.isNull()) << c.signal << " was not emitted";
        if (alive)
            delete w;
    }

    // A change made by a resize or a font change of the widget itself: Qt goes on using the widget
    // after its event handler, so a slot that deletes it runs from the event loop, and the widget
    // is gone once it has.
    const std::vector<std::pair<const char*, Action>> events = {
        {"a resize", [](BarcodeWidget& w) { w.resize(w.width(), 12); }},
        {"a font change", [&huge](BarcodeWidget& w) { w.setFont(huge); }},
    };
    for (const auto& [what, change] : events) {
        auto* w = new BarcodeWidget;
        w->setBarCaption(true);
        w->show();
        QPointer<BarcodeWidget> alive(w);
        QObject::connect(w, &BarcodeWidget::validChanged, w, [w] { delete w; });
        change(*w);
        EXPECT_FALSE(alive.isNull()) << what << ": the signal waits for the event loop";
        for (int i = 0; i < 10 && alive; ++i)
            QCoreApplication::processEvents();
        EXPECT_TRUE(alive.isNull()) << what << ": validChanged was not emitted";
        if (alive)
            delete w;
    }
}

TEST(NothingLost, CallsFromAnotherThreadAreRefused) {
    BarcodeWidget w;
    w.setDigits(QStringLiteral("1234"));
    std::vector<std::thread> threads;
    threads.reserve(2);
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&w] {
            BarcodeWidget own;
            for (int i = 0; i < 50; ++i) {
                own.setDigits(QString::number(i));
                w.setDigits(QString::number(i));
                (void)w.picture();
            }
        });
    for (int i = 0; i < 50; ++i)
        w.setBarCaption(i % 2 == 0);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(w.digits(), QStringLiteral("1234"));
}

TEST(NothingLost, AFormWithAGeometryPastTheBoundKeepsItsProperties) {
    QUiLoader loader;
    loader.clearPluginPaths();
    loader.addPluginPath(QStringLiteral(TARVIK_BINARY_DIR "/plugins/designer"));
    const QString props = QStringLiteral(R"(<property name="geometry"><rect><x>0</x><y>0</y><width>90000</width><height>90000</height></rect></property>
   <property name="digits"><string>590123412345</string></property>
   <property name="barcodeType"><enum>Tarvik::BarcodeWidget::EAN13</enum></property>)");
    std::unique_ptr<QWidget> form;
    BarcodeWidget* w = LoadForm(loader, FormXml(props), form);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->digits(), QStringLiteral("590123412345"));
    EXPECT_EQ(w->barcodeType(), BarcodeWidget::EAN13);
    // Saved by Qt's form builder, the form keeps its content.
    QFormBuilder builder;
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    builder.save(&out, form.get());
    EXPECT_TRUE(out.data().contains("590123412345")) << out.data().left(2000).toStdString();
}

// AddressSanitizer reserves terabytes of address space for its shadow memory: under a limit of a
// few GiB the process cannot start its allocator, so the sanitizer build skips the limit test
// (the other NothingLost tests run there, checked for every access).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSpaceCanBeLimited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool AddressSpaceCanBeLimited = false;
#else
constexpr bool AddressSpaceCanBeLimited = true;
#endif
#else
constexpr bool AddressSpaceCanBeLimited = true;
#endif

TEST(NothingLost, MemoryStaysBoundedUnderALimit) {
    if (!AddressSpaceCanBeLimited)
        GTEST_SKIP() << "an address space limit does not go with AddressSanitizer";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const rlimit limit{std::size_t{3} << 30, std::size_t{3} << 30};
        setrlimit(RLIMIT_AS, &limit);
        BarcodeWidget w;
        w.setAutoWidth(false);
        w.resize(40000, 40000);
        (void)w.grab();
        w.setBarCaption(true);
        QFont huge(QStringLiteral("DejaVu Sans"));
        huge.setPixelSize(2048);
        w.setFont(huge);
        (void)w.grab();
        // A whole A4 page at 9600 dpi: drawn as rectangles, never as a picture of the page.
        {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QStringLiteral("/dev/null"));
            printer.setResolution(9600);
            printer.setPageSize(QPageSize(QPageSize::A4));
            printer.setFullPage(true);
            BarcodeWidget p;
            p.setDigits(QStringLiteral("590123412345"));
            p.setBarcodeType(BarcodeWidget::EAN13);
            (void)p.printBarcode(&printer, QRectF(0, 0, 210, 297), QPageLayout::Millimeter);
        }
        _exit(w.digits() == QStringLiteral("000000000000") ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// At a scale factor of 1.5 the widget's modules are whole device pixels: the test runs itself
// again with QT_SCALE_FACTOR set, as Qt reads it when the application starts.
TEST(Crisp, WholeDevicePixelsAtAScaleFactor) {
    if (qEnvironmentVariableIsSet("TARVIK_SCALED_CHILD")) {
        ASSERT_DOUBLE_EQ(qApp->devicePixelRatio(), 1.5);
        for (const auto& [type, digits] : {std::pair{BarcodeWidget::EAN13, "590123412345"}, std::pair{BarcodeWidget::Code39, "ABC-12"}}) {
            BarcodeWidget w;
            w.setBarcodeType(type);
            w.setDigits(QString::fromLatin1(digits));
            w.resize(w.sizeHint());
            const QImage image = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
            // The runs of one colour along the middle row: each a whole number of modules of K pixels.
            std::vector<int> runs;
            const int y = image.height() / 2;
            int start = 0;
            for (int x = 1; x <= image.width(); ++x)
                if (x == image.width() || (qGray(image.pixel(x, y)) < 128) != (qGray(image.pixel(x - 1, y)) < 128)) {
                    runs.push_back(x - start);
                    start = x;
                }
            ASSERT_GT(runs.size(), 20u);
            // The outer runs may hold the centring margins; the bars and spaces between them are modules.
            const int k = *std::min_element(runs.begin() + 1, runs.end() - 1);
            EXPECT_GE(k, 1);
            for (std::size_t i = 1; i + 1 < runs.size(); ++i)
                EXPECT_EQ(runs[i] % k, 0) << "run " << i << " of " << runs[i] << " device pixels, modules of " << k;
        }
        return;
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto r = RunCommand("env QT_SCALE_FACTOR=1.5 TARVIK_SCALED_CHILD=1 " + Quote(self) +
                              " --gtest_filter=Crisp.WholeDevicePixelsAtAScaleFactor 2>&1");
    EXPECT_EQ(r.Status, 0) << r.Out;
    EXPECT_NE(r.Out.find("[  PASSED  ] 1 test"), std::string::npos) << r.Out;
}

// ---- Printing by module width --------------------------------------------------------------------
TEST(Printing, ByModuleWidthInWholeDevicePixels) {
    TempDir dir;
    for (int dpi : {96, 600}) {
        BarcodeWidget w;
        w.setDigits(QStringLiteral("590123412345"));
        w.setBarcodeType(BarcodeWidget::EAN13);
        const std::string pdf = dir / ("mw" + std::to_string(dpi) + ".pdf");
        QString note;
        {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(pdf));
            printer.setResolution(dpi);
            printer.setPageSize(QPageSize(QPageSize::A4));
            printer.setFullPage(true);
            ASSERT_TRUE(w.printBarcode(&printer, QPointF(20, 20), 0.33, 25, QPageLayout::Millimeter, &note)) << note.toStdString();
        }
        const int k = dpi == 96 ? 1 : 8;  // 1.25 and 7.8 device pixels
        EXPECT_TRUE(note.contains(QString::number(k) + QStringLiteral(" pixel"))) << note.toStdString();
        ASSERT_EQ(RunCommand("pdftoppm -r " + std::to_string(dpi) + " -gray -singlefile " + Quote(pdf) + " " + Quote(dir / "mw")).Status, 0);
        const QImage page = QImage(QString::fromStdString(dir / "mw.pgm")).convertToFormat(QImage::Format_RGB32);
        const QRect box = DarkBox(page);
        EXPECT_EQ(box.width(), 95 * k) << dpi;
        EXPECT_NEAR(box.left(), 20 / 25.4 * dpi, 1.0) << dpi;
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QImageReader::setAllocationLimit(0);  // whole pages at 600 dpi
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
