// Tarvik::BarcodeWidget: the barcode control as a Qt widget.
//
// The widget owns a TBarcode and drives it: the module string, the picture, the caption and the
// sizing are the control's own, so for the same properties the widget shows the pixels that the
// control saves. The properties keep the values a program or a form sets, in any order; what the
// control makes of them (its correction, a caption that does not fit) is reported by warning()
// and valid(). Text is handed to the control as Latin-1 (see setDigits).
//
// Like every Qt widget it belongs to the GUI thread: a call from any other thread is refused
// with a qWarning and changes nothing.
#pragma once

#include <QColor>
#include <QImage>
#include <QPageLayout>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <memory>

class QPagedPaintDevice;
class QPainter;

#if defined(TARVIK_QT_BUILDING)
#define TARVIK_QT_EXPORT Q_DECL_EXPORT
#else
#define TARVIK_QT_EXPORT Q_DECL_IMPORT
#endif

namespace Tarvik {

class BarcodeWidgetPrivate;

class TARVIK_QT_EXPORT BarcodeWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString digits READ digits WRITE setDigits RESET resetDigits NOTIFY digitsChanged)
    Q_PROPERTY(BarcodeType barcodeType READ barcodeType WRITE setBarcodeType RESET resetBarcodeType NOTIFY barcodeTypeChanged)
    Q_PROPERTY(QString addOn READ addOn WRITE setAddOn RESET resetAddOn NOTIFY addOnChanged)
    Q_PROPERTY(ErrorCorrection errorCorrection READ errorCorrection WRITE setErrorCorrection RESET resetErrorCorrection
                   NOTIFY errorCorrectionChanged)
    Q_PROPERTY(MatrixShape matrixShape READ matrixShape WRITE setMatrixShape RESET resetMatrixShape NOTIFY matrixShapeChanged)
    Q_PROPERTY(bool barCaption READ barCaption WRITE setBarCaption RESET resetBarCaption NOTIFY barCaptionChanged)
    Q_PROPERTY(bool autoWidth READ autoWidth WRITE setAutoWidth RESET resetAutoWidth NOTIFY autoWidthChanged)
    Q_PROPERTY(bool rescaleEAN READ rescaleEAN WRITE setRescaleEAN RESET resetRescaleEAN NOTIFY rescaleEANChanged)
    Q_PROPERTY(QColor barColor READ barColor WRITE setBarColor RESET resetBarColor NOTIFY barColorChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor RESET resetBackgroundColor
                   NOTIFY backgroundColorChanged)
    Q_PROPERTY(bool acceptCorrection READ acceptCorrection WRITE setAcceptCorrection RESET resetAcceptCorrection
                   NOTIFY acceptCorrectionChanged)
    Q_PROPERTY(BarcodeType encodedType READ encodedType NOTIFY encodingChanged STORED false)
    Q_PROPERTY(QString encodedDigits READ encodedDigits NOTIFY encodingChanged STORED false)
    Q_PROPERTY(QString modules READ modules NOTIFY modulesChanged STORED false)
    Q_PROPERTY(QString checkDigit READ checkDigit NOTIFY modulesChanged STORED false)
    Q_PROPERTY(bool valid READ valid NOTIFY validChanged STORED false)
    Q_PROPERTY(QString warning READ warning NOTIFY warningChanged STORED false)

public:
    // The symbologies, in the control's order. With its underlying type fixed, so that any int a
    // form hands over is a value of the type that the setter can refuse.
    enum BarcodeType : int {
        Interleaved2of5, Code39, EAN13, EAN8, Code128, GS1128, UPCA, UPCE, ITF14,
        QRCode, DataMatrix, GS1QRCode, GS1DataMatrix
    };
    Q_ENUM(BarcodeType)
    // QR Code's error correction level (about 7, 15, 25 and 30 % restorable) and Data Matrix's
    // shape, as the control's ErrorCorrection and MatrixShape.
    enum ErrorCorrection : int { ecL, ecM, ecQ, ecH };
    Q_ENUM(ErrorCorrection)
    enum MatrixShape : int { Square, Rectangle };
    Q_ENUM(MatrixShape)

    // A new widget is the new control: Interleaved 2 of 5 of twelve zeros, 117 by 70 pixels,
    // AutoWidth and RescaleEAN on, black bars on white, no caption.
    explicit BarcodeWidget(QWidget* parent = nullptr);
    ~BarcodeWidget() override;

    // The content as it was set. The linear symbologies work on 8-bit text: each character is
    // taken as its Latin-1 byte; a character outside Latin-1 becomes '?' and warning() says how
    // many were replaced. QR Code and Data Matrix take the text as UTF-8, every character. A full EAN-13, EAN-8, UPC-A, UPC-E or ITF-14 number with its right check digit
    // is taken without it. Content whose symbol would be wider than maximumSymbolWidth()
    // modules is refused with a warning.
    QString digits() const;
    // The symbology as it was set; encodedType() is the one the symbol is made in.
    BarcodeType barcodeType() const;
    // The EAN-2 or EAN-5 add-on of EAN-13, EAN-8, UPC-A and UPC-E symbols: 2 or 5 digits, or empty.
    QString addOn() const;
    ErrorCorrection errorCorrection() const;
    MatrixShape matrixShape() const;
    bool barCaption() const;
    bool autoWidth() const;
    bool rescaleEAN() const;
    QColor barColor() const;
    QColor backgroundColor() const;
    // Whether saveBarcode, printBarcode and copyBarcode hand on a symbol that is not valid():
    // what the control's correction made of the content. Off by default.
    bool acceptCorrection() const;

    // What the control made of the content under the symbology: the symbology and the content
    // of the symbol shown (upper-cased where the symbology has no lower case).
    BarcodeType encodedType() const;
    QString encodedDigits() const;
    // The module string ("B" a bar module, "E" a space module) and the check digit of the
    // symbols that have one (empty for the others).
    QString modules() const;
    QString checkDigit() const;
    // Whether the symbol shown is the one asked for: the content as set, in the symbology set,
    // with its caption where one was asked for. False for no content, a symbology the control
    // switched, content it changed on the way (characters replaced or skipped, a wrong check
    // digit), or a caption font that would cover the bars (the symbol is then shown without
    // its caption).
    bool valid() const;
    // Why the symbol is not the one asked for, or what the last change could not do (a change
    // refused leaves every property as it was), or a harmless normalisation (upper case);
    // empty when there is nothing to say. Each warning is also reported through qWarning.
    QString warning() const;

    // The control's picture: one pixel per module, as high as the widget; `scale` whole pixels
    // per module (the height scaled too) and the symbology's quiet zone outside it when asked,
    // as `tarvik save --scale N --quiet-zone` makes it. Null when there is no symbol or the
    // picture would be past the picture bound.
    QImage picture(int scale = 1, bool quietZone = false) const;
    static constexpr int maximumSymbolWidth() { return 32767; }
    // The largest scale picture() and saveBarcode() take.
    static constexpr int maximumScale() { return 100; }

    // The size the control takes: under AutoWidth the picture's width, under RescaleEAN the
    // height derived from it for EAN symbols.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Draws the symbol into `target` (in the painter's coordinates): bars as rectangles, the
    // caption as text, so that a PDF or SVG painter keeps it as vectors. Nothing is drawn for no
    // symbol or an empty target.
    void render(QPainter* painter, const QRectF& target);
    using QWidget::render;

public Q_SLOTS:
    // The property writers (see the readers above); each change renders at once.
    void setDigits(const QString& digits);
    void resetDigits();
    void setBarcodeType(BarcodeType type);
    void resetBarcodeType();
    void setAddOn(const QString& addOn);
    void resetAddOn();
    void setErrorCorrection(ErrorCorrection level);
    void resetErrorCorrection();
    void setMatrixShape(MatrixShape shape);
    void resetMatrixShape();
    void setBarCaption(bool on);
    void resetBarCaption();
    void setAutoWidth(bool on);
    void resetAutoWidth();
    void setRescaleEAN(bool on);
    void resetRescaleEAN();
    void setBarColor(const QColor& color);
    void resetBarColor();
    void setBackgroundColor(const QColor& color);
    void resetBackgroundColor();
    void setAcceptCorrection(bool on);
    void resetAcceptCorrection();

    // Writes picture(scale, quietZone): a .png name (any case) as PNG, every other name as the
    // control's BMP file, exactly as `tarvik save` writes it. The old file stays whole when
    // writing fails. False, with the warning, while the symbol is not valid() unless
    // acceptCorrection is on.
    bool saveBarcode(const QString& fileName, int scale = 1, bool quietZone = false);
    // Puts the picture on the clipboard as an image and the content as text; false (and the
    // clipboard untouched) as saveBarcode refuses.
    bool copyBarcode();
    // Draws the symbol at `rect` (measured from the top-left corner of the device's paintable
    // area, in `unit`) on the device's current page, as rectangles and text: each module the
    // largest whole number of device pixels that the rectangle's width holds, the symbol
    // centred in it across and as high as it. Drawn through the device's active painter when
    // it has one, else through a painter of its own. False, with nothing drawn, when there is
    // no device, the rectangle is empty or reaches off the paintable area, its width holds less
    // than one device pixel a module, or (as saveBarcode) the symbol is not valid().
    bool printBarcode(QPagedPaintDevice* device, const QRectF& rect, QPageLayout::Unit unit = QPageLayout::Millimeter);
    // The same with a module width (for example 0.33 mm) and the symbol's height, its top-left
    // corner at `position`: the module width becomes the nearest whole number of device pixels
    // (at least one); `note`, when given, receives the width that gives when it differs.
    bool printBarcode(QPagedPaintDevice* device, const QPointF& position, qreal moduleWidth, qreal height,
                      QPageLayout::Unit unit = QPageLayout::Millimeter, QString* note = nullptr);

Q_SIGNALS:
    void digitsChanged(const QString& digits);
    void barcodeTypeChanged(Tarvik::BarcodeWidget::BarcodeType type);
    void addOnChanged(const QString& addOn);
    void errorCorrectionChanged(Tarvik::BarcodeWidget::ErrorCorrection level);
    void matrixShapeChanged(Tarvik::BarcodeWidget::MatrixShape shape);
    void barCaptionChanged(bool on);
    void autoWidthChanged(bool on);
    void rescaleEANChanged(bool on);
    void barColorChanged(const QColor& color);
    void backgroundColorChanged(const QColor& color);
    void acceptCorrectionChanged(bool on);
    void encodingChanged();
    void modulesChanged(const QString& modules);
    void validChanged(bool valid);
    void warningChanged(const QString& warning);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class BarcodeWidgetPrivate;
    bool onGuiThread(const char* call) const;
    void fitToControl();

    std::unique_ptr<BarcodeWidgetPrivate> d;
};

}  // namespace Tarvik
