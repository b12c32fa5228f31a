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
    // face (one character, two UTF-16 units) become one '?' each.
    EXPECT_EQ(w.digits(), QString::fromUtf8("Stra\u00dfe ?5 ?"));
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
        EXPECT_NEAR(box.width(), k * modules.size(), 1.5) << c.Digits;
        EXPECT_NEAR(box.left(), c.Rect.left() * perUnit + (rectPx - k * modules.size()) / 2, 1.5) << c.Digits;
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

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QImageReader::setAllocationLimit(0);  // whole pages at 600 dpi
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
