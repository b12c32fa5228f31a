// Tarvik::BarcodeWidget: the barcode control as a Qt widget.
//
// The widget owns a TBarcode and drives it through its setters: the module string, the picture,
// the caption and the sizing are the control's own, so for the same properties the widget shows
// the pixels that the control saves. Text is handed to the control as Latin-1 (see setDigits).
#pragma once

#include <QColor>
#include <QImage>
#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <memory>

class QPagedPaintDevice;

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
    Q_PROPERTY(bool barCaption READ barCaption WRITE setBarCaption RESET resetBarCaption NOTIFY barCaptionChanged)
    Q_PROPERTY(bool autoWidth READ autoWidth WRITE setAutoWidth RESET resetAutoWidth NOTIFY autoWidthChanged)
    Q_PROPERTY(bool rescaleEAN READ rescaleEAN WRITE setRescaleEAN RESET resetRescaleEAN NOTIFY rescaleEANChanged)
    Q_PROPERTY(QColor barColor READ barColor WRITE setBarColor RESET resetBarColor NOTIFY barColorChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor RESET resetBackgroundColor
                   NOTIFY backgroundColorChanged)
    Q_PROPERTY(QString modules READ modules NOTIFY modulesChanged STORED false)
    Q_PROPERTY(QString checkDigit READ checkDigit NOTIFY modulesChanged STORED false)
    Q_PROPERTY(QString warning READ warning NOTIFY warningChanged STORED false)

public:
    // The symbologies, in the control's order.
    // With its underlying type fixed, so that any int a form hands over is a value of the type
    // that the setter can refuse.
    enum BarcodeType : int { Interleaved2of5, Code39, EAN13, EAN8 };
    Q_ENUM(BarcodeType)

    // A new widget is the new control: Interleaved 2 of 5 of twelve zeros, 117 by 70 pixels,
    // AutoWidth and RescaleEAN on, black bars on white, no caption.
    explicit BarcodeWidget(QWidget* parent = nullptr);
    ~BarcodeWidget() override;

    // The content as the control stored it (upper-cased). The control works on 8-bit text:
    // each character is taken as its Latin-1 byte; a character outside Latin-1 becomes '?' and
    // warning() says how many were replaced. Content the symbology cannot encode switches the
    // symbology as the control does (barcodeTypeChanged is emitted). Content whose symbol
    // would be wider than maximumSymbolWidth() modules is refused with a warning.
    QString digits() const;
    BarcodeType barcodeType() const;
    bool barCaption() const;
    bool autoWidth() const;
    bool rescaleEAN() const;
    QColor barColor() const;
    QColor backgroundColor() const;

    // The module string ("B" a bar module, "E" a space module) and the check digit of EAN
    // symbols (empty for the others).
    QString modules() const;
    QString checkDigit() const;
    // What the last change could not do as asked (characters replaced, content refused), or
    // empty. Each warning is also reported through qWarning.
    QString warning() const;

    // The control's picture: one pixel per module, as high as the widget was at the last change
    // (the picture saveBarcode writes and copyBarcode puts on the clipboard).
    QImage picture() const;
    static constexpr int maximumSymbolWidth() { return 32767; }

    // The size the control takes: under AutoWidth the picture's width, under RescaleEAN the
    // height derived from it for EAN symbols.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public Q_SLOTS:
    // The property writers (see the readers above); each change renders at once.
    void setDigits(const QString& digits);
    void resetDigits();
    void setBarcodeType(BarcodeType type);
    void resetBarcodeType();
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

    // Writes the picture: a .png name (any case) as PNG, every other name as the control's BMP
    // file, exactly as SaveBarcode writes it. The old file stays whole when writing fails.
    bool saveBarcode(const QString& fileName);
    // Puts the picture on the clipboard as an image and the content as text.
    void copyBarcode();
    // Draws the picture at `rect` (measured from the top-left corner of the device's paintable
    // area, in `unit`) on the device's current page; the picture is scaled to whole device
    // pixels, nearest neighbour. Drawn through the device's active painter when it has one,
    // else through a painter of its own. False, with nothing drawn, when there is no device or
    // the rectangle is empty or reaches off the paintable area.
    bool printBarcode(QPagedPaintDevice* device, const QRectF& rect, QPageLayout::Unit unit = QPageLayout::Millimeter);

Q_SIGNALS:
    void digitsChanged(const QString& digits);
    void barcodeTypeChanged(Tarvik::BarcodeWidget::BarcodeType type);
    void barCaptionChanged(bool on);
    void autoWidthChanged(bool on);
    void rescaleEANChanged(bool on);
    void barColorChanged(const QColor& color);
    void backgroundColorChanged(const QColor& color);
    void modulesChanged(const QString& modules);
    void warningChanged(const QString& warning);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    template <class F>
    void change(F&& apply);
    void takePicture();
    void fitToControl();

    std::unique_ptr<BarcodeWidgetPrivate> d;
};

}  // namespace Tarvik
