#include "tarvik/qt/BarcodeWidget.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLayout>
#include <QMimeData>
#include <QPagedPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QThread>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "Barcode.h"
#include "ModuleWidth.h"
#include "Render.h"
#include "Symbology.h"
#include "host/controls.h"
#include "host/files.h"
#include "host/limits.h"
#include "host/picture.h"
#include "host/text.h"

namespace Tarvik {

namespace {

static_assert(BarcodeWidget::Interleaved2of5 == static_cast<int>(barcode::btInterleaved2of5) &&
                  BarcodeWidget::Code39 == static_cast<int>(barcode::btCode39) &&
                  BarcodeWidget::EAN13 == static_cast<int>(barcode::btEAN13) &&
                  BarcodeWidget::EAN8 == static_cast<int>(barcode::btEAN8) &&
                  BarcodeWidget::Code128 == static_cast<int>(barcode::btCode128) &&
                  BarcodeWidget::GS1128 == static_cast<int>(barcode::btGS1128) &&
                  BarcodeWidget::UPCA == static_cast<int>(barcode::btUPCA) &&
                  BarcodeWidget::UPCE == static_cast<int>(barcode::btUPCE) &&
                  BarcodeWidget::ITF14 == static_cast<int>(barcode::btITF14) &&
                  BarcodeWidget::QRCode == static_cast<int>(barcode::btQRCode) &&
                  BarcodeWidget::DataMatrix == static_cast<int>(barcode::btDataMatrix) &&
                  BarcodeWidget::GS1QRCode == static_cast<int>(barcode::btGS1QRCode) &&
                  BarcodeWidget::GS1DataMatrix == static_cast<int>(barcode::btGS1DataMatrix) &&
                  BarcodeWidget::GS1DataMatrix + 1 == barcode::BarcodeTypeCount,
              "the widget's symbologies are the control's, in the control's order");
static_assert(int(BarcodeWidget::ecL) == int(barcode::ecL) && int(BarcodeWidget::ecH) == int(barcode::ecH) &&
                  int(BarcodeWidget::Square) == int(barcode::msSquare) &&
                  int(BarcodeWidget::Rectangle) == int(barcode::msRectangle),
              "the widget's levels and shapes are the control's");

const char* const DefaultDigits = "000000000000";

// The widget drives the control and the host layer under it, which keep state of their own
// (the paint queue, the caches of faces): one widget at a time is in them.
std::recursive_mutex& HostLock() {
    static std::recursive_mutex m;
    return m;
}

// Colours: QColor and the control's 0x00BBGGRR.
host::TColor ToTColor(const QColor& c) { return static_cast<host::TColor>(c.red() | c.green() << 8 | c.blue() << 16); }

QColor ToQColor(host::TColor c) {
    const host::TColor rgb = host::ColorToRGB(c);
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

QString FromBytes(const host::String& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

// The bytes of a text for a symbology: UTF-8 for QR Code and Data Matrix, which carry every
// character; for the others the 8-bit text of ToLatin1.
host::String ToLatin1(const QString& text, int& replaced);
host::String BytesFor(int type, const QString& text, int& replaced) {
    if (barcode::IsMatrixSymbology(static_cast<barcode::TBarcodeType>(type))) {
        replaced = 0;
        const QByteArray utf8 = text.toUtf8();
        return {utf8.constData(), static_cast<std::size_t>(utf8.size())};
    }
    return ToLatin1(text, replaced);
}

// The text of a symbology's bytes, as BytesFor made them.
QString TextOf(int type, const host::String& bytes) {
    if (barcode::IsMatrixSymbology(static_cast<barcode::TBarcodeType>(type)))
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The control's 8-bit text: Latin-1 characters as their byte, every other character as '?'.
host::String ToLatin1(const QString& text, int& replaced) {
    host::String bytes;
    replaced = 0;
    const QList<uint> codes = text.toUcs4();
    bytes.reserve(static_cast<std::size_t>(codes.size()));
    for (uint code : codes) {
        if (code <= 0xFF) {
            bytes += static_cast<char>(code);
        } else {
            bytes += '?';
            ++replaced;
        }
    }
    return bytes;
}

// A QImage holding a copy of 24-bit blue-green-red pixels; null for an empty picture.
QImage ToImage(const host::TImageView& v) {
    if (v.Width <= 0 || v.Height <= 0)
        return {};
    QImage image(v.Width, v.Height, QImage::Format_BGR888);
    if (image.isNull())
        return {};
    for (int y = 0; y < v.Height; ++y)
        std::memcpy(image.scanLine(y), v.Row(y), static_cast<std::size_t>(v.Width) * 3);
    return image;
}

// Points per unit of a page layout.
double PointsPer(QPageLayout::Unit unit) {
    switch (unit) {
    case QPageLayout::Millimeter: return 72.0 / 25.4;
    case QPageLayout::Point: return 1.0;
    case QPageLayout::Inch: return 72.0;
    case QPageLayout::Pica: return 12.0;
    case QPageLayout::Didot: return 72.0 / 25.4 * 0.376;
    case QPageLayout::Cicero: return 72.0 / 25.4 * 4.512;
    }
    return 72.0 / 25.4;
}

const char* UnitName(QPageLayout::Unit unit) {
    switch (unit) {
    case QPageLayout::Millimeter: return "mm";
    case QPageLayout::Point: return "pt";
    case QPageLayout::Inch: return "in";
    case QPageLayout::Pica: return "pc";
    case QPageLayout::Didot: return "dd";
    case QPageLayout::Cicero: return "cc";
    }
    return "mm";
}

bool InLayout(const QWidget* w) {
    const QWidget* parent = w->parentWidget();
    return parent != nullptr && parent->layout() != nullptr && parent->layout()->indexOf(w) >= 0;
}

// The largest caption font the widget hands to the control, in pixels: a face is made for it.
constexpr int MaxCaptionPixels = 512;

// The control's font for a Qt font set on the widget.
void FaceOf(const QFont& f, const host::TFont& base, host::TFont& face) {
    face.Assign(const_cast<host::TFont*>(&base));
    if (f.resolveMask() & QFont::FamiliesResolved || f.resolveMask() & QFont::FamilyResolved)
        face.SetName(host::String(f.family().toUtf8().constData()));
    if (f.pixelSize() > 0)
        face.SetHeight(-std::min(f.pixelSize(), host::text::MaxFontHeight + 1));
    else if (f.pointSizeF() > 0 && f.pointSizeF() == std::floor(f.pointSizeF()) && f.pointSizeF() <= 4096)
        face.SetSize(f.pointSize());
    else if (f.pointSizeF() > 0)
        face.SetHeight(-static_cast<int>(std::min(f.pointSizeF() * face.PixelsPerInch() / 72.0 + 0.5, 4096.0)));
    host::TFontStyles style = 0;
    if (f.bold())
        style |= host::fsBold;
    if (f.italic())
        style |= host::fsItalic;
    if (f.underline())
        style |= host::fsUnderline;
    if (f.strikeOut())
        style |= host::fsStrikeOut;
    face.SetStyle(style);
}

bool SameFont(const host::TFont& a, const host::TFont& b) {
    return a.Name() == b.Name() && a.Height() == b.Height() && a.Style() == b.Style() && a.Color() == b.Color();
}

// What the properties ask for, as the program or the form set them.
struct Wanted {
    QString text = QString::fromLatin1(DefaultDigits);  // as it was set
    host::String content = DefaultDigits;               // its bytes for the symbology (BytesFor)
    int replaced = 0;  // characters outside Latin-1 that became '?'
    int type = barcode::btInterleaved2of5;
    host::String addOn;
    bool caption = false, autoWidth = true, rescale = true;
    QColor bar = Qt::black, background = Qt::white;
    bool ownFont = false;
    QFont font;
    bool acceptCorrection = false;
    barcode::TMatrixOptions matrix;
};

struct Outcome {
    bool valid = true;
    QString warning;
};

// A message for a failure the control reported.
QString Why(const std::exception& e) { return QString::fromLocal8Bit(e.what()); }

}  // namespace

class BarcodeWidgetPrivate {
public:
    explicit BarcodeWidgetPrivate(BarcodeWidget* w) : q(w) {}

    BarcodeWidget* q;
    // The control itself, without an owner: the widget owns it.
    std::unique_ptr<barcode::TBarcode> control = std::make_unique<barcode::TBarcode>(nullptr);
    host::TFont initialFont;
    Wanted wanted;
    QSize outer{117, 70};  // the size given from outside: the constructor's, a program's or a layout's
    QSize seen{117, 70};   // the widget's size when the control last followed it
    QString warning;
    bool valid = true;
    // What the widget shows: the symbol rendered `shownRows` high at one pixel a module, drawn
    // `shownScale` device pixels a module, for a widget of `shownFor` device pixels.
    QImage shown;
    int shownScale = 1;
    QSize shownFor;
    qreal shownRatio = 1;
    bool fitting = false, fitQueued = false, shownQueued = false;
    bool deferSignals = false;  // commitFromEvent: the signals are sent from the event loop
    barcode::TPicturePlan plan;
    std::vector<int> scratch;

    struct Snapshot {
        QString digits;
        int type;
        QString addOn;
        bool caption, autoWidth, rescale, accept;
        QColor bar, background;
        int encodedType;
        QString encodedDigits, modules, warning;
        bool valid;
    };
    Snapshot snapshot() const {
        const barcode::TBarcode& c = *control;
        return {wanted.text,      wanted.type,      FromBytes(wanted.addOn), wanted.caption,
                wanted.autoWidth, wanted.rescale,   wanted.acceptCorrection, wanted.bar,
                wanted.background, int(c.BarcodeType()), TextOf(c.BarcodeType(), c.Digits()), FromBytes(c.BarStr()),
                warning,          valid};
    }

    // The symbol's width in modules for `content` under `type` after the control's correction.
    static long long symbolWidth(barcode::TBarcodeType type, const host::String& content) {
        if (content.empty())
            return 0;
        const barcode::TFullNumber full = barcode::TakeFullNumber(type, content);
        const barcode::TEncodingReport report =
            barcode::ReportEncoding(type, full.State == barcode::TFullNumber::Right ? full.Data : content);
        // A matrix symbol is at most 177 modules wide, whatever its content.
        if (barcode::IsMatrixSymbology(report.Made))
            return 0;
        host::String modules;
        barcode::Encode(report.Made, report.Content, modules);
        return static_cast<long long>(modules.size());
    }

    // The control's size for a size given from outside: past the picture bound the control
    // stays at the bound (the symbol is then centred in the widget).
    static QSize controlSize(QSize s) {
        return {std::clamp(s.width(), 0, host::MaxPictureSide), std::clamp(s.height(), 0, host::MaxPictureSide)};
    }

    // Lets the control paint itself, as the host does after a change: its Paint sets its width
    // (AutoWidth) and the height of EAN symbols (RescaleEAN); a size it changed is rendered at.
    void settle() {
        barcode::TBarcode& c = *control;
        std::uint8_t pixel[4] = {};
        for (int round = 0; round < 4; ++round) {
            const int w = c.Width(), h = c.Height();
            host::TRasterDC dc(pixel, 1, 1, 4);
            c.PaintTo(&dc, host::TPoint{0, 0});
            if (c.Width() == w && c.Height() == h && (c.Bitmap().Width() == 0 || c.Bitmap().Height() == std::max(h, 0)))
                break;
            if (c.Bitmap().Width() > 0 && c.Bitmap().Height() != c.Height())
                c.SetBarColor(c.BarColor());  // renders again at the height the control took
        }
        // The widget paints itself; nothing waits in the host's paint queue for the control.
        host::Application().Forget(&c);
    }

    // Brings the control to `w` at the size `size`: what it makes of the content, and whether
    // that is what was asked. Raises what the control raises.
    Outcome apply(const Wanted& w, QSize size) {
        barcode::TBarcode& c = *control;
        const QSize cs = controlSize(size);
        if (c.Width() != cs.width() || c.Height() != cs.height())
            c.SetBounds(0, 0, cs.width(), cs.height());
        QStringList notes;
        bool ok = true;
        const auto type = static_cast<barcode::TBarcodeType>(w.type);
        host::String content = w.content;
        const barcode::TFullNumber full = barcode::TakeFullNumber(type, content);
        if (full.State == barcode::TFullNumber::Right)
            content = full.Data;
        else if (full.State == barcode::TFullNumber::Wrong) {
            ok = false;
            notes << FromBytes(full.Message());
        }
        if (c.ErrorCorrection() != w.matrix.ErrorCorrection)
            c.SetErrorCorrection(w.matrix.ErrorCorrection);
        if (c.MatrixShape() != w.matrix.Shape)
            c.SetMatrixShape(w.matrix.Shape);
        const barcode::TEncodingReport report = barcode::ReportEncoding(type, content, w.matrix);

        host::TFont face;
        if (w.ownFont)
            FaceOf(w.font, initialFont, face);
        else
            face.Assign(&initialFont);
        face.SetColor(c.Font()->Color());
        bool caption = w.caption;
        const int faceHeight = std::abs(face.Height());
        if (caption && (faceHeight > MaxCaptionPixels || faceHeight > cs.height())) {
            caption = false;
            ok = false;
            notes << QCoreApplication::translate("Tarvik::BarcodeWidget",
                                                 "the caption font is %1 pixels high, more than the picture's %2 rows "
                                                 "(and at most %3): the caption is not drawn")
                         .arg(faceHeight)
                         .arg(cs.height())
                         .arg(MaxCaptionPixels);
        }
        if (!caption && c.BarCaption())
            c.SetBarCaption(false);
        if (c.BarColor() != ToTColor(w.bar))
            c.SetBarColor(ToTColor(w.bar));
        if (c.BackgroundColor() != ToTColor(w.background))
            c.SetBackgroundColor(ToTColor(w.background));
        if (c.AutoWidth() != w.autoWidth)
            c.SetAutoWidth(w.autoWidth);
        if (c.RescaleEAN() != w.rescale)
            c.SetRescaleEAN(w.rescale);
        if (c.AddOn() != w.addOn)
            c.SetAddOn(w.addOn);
        if (caption || faceHeight <= MaxCaptionPixels) {
            if (!SameFont(*c.Font(), face))
                c.Font()->Assign(&face);
        }
        if (caption != c.BarCaption())
            c.SetBarCaption(caption);
        c.SetContent(type, content);
        settle();
        if (caption && !c.Digits().empty()) {
            const barcode::TCaptionFit fit = barcode::CaptionFit(c.BarcodeType(), c.Digits(), *c.Font(), c.Height());
            if (!fit.Fits) {
                ok = false;
                notes << FromBytes(fit.Reason) + QCoreApplication::translate("Tarvik::BarcodeWidget", " (the caption is not drawn)");
                c.SetBarCaption(false);
                settle();
            }
        }

        if (w.content.empty()) {
            ok = false;
            notes.prepend(QCoreApplication::translate("Tarvik::BarcodeWidget", "no content: there is no symbol"));
        }
        if (w.replaced > 0) {
            ok = false;
            notes.prepend(w.replaced == 1 ? QCoreApplication::translate("Tarvik::BarcodeWidget", "1 character outside Latin-1 replaced by '?'")
                                          : QCoreApplication::translate("Tarvik::BarcodeWidget", "%1 characters outside Latin-1 replaced by '?'")
                                                .arg(w.replaced));
        }
        if (!w.content.empty() && !report.Changes.empty()) {
            if (!report.Faithful())
                ok = false;
            notes << FromBytes(report.Text());
        }
        if (!w.addOn.empty()) {
            const host::String why = barcode::AddOnRefusal(w.addOn);
            if (!why.empty()) {
                ok = false;
                notes << FromBytes(why);
            } else if (!barcode::TakesAddOn(c.BarcodeType())) {
                ok = false;
                notes << QCoreApplication::translate("Tarvik::BarcodeWidget", "%1 takes no add-on: the add-on is not drawn")
                             .arg(QString::fromLatin1(barcode::SymbologyOf(c.BarcodeType()).Title));
            }
        }
        return {ok, notes.join(QStringLiteral("; "))};
    }

    // The picture the widget shows for its size: the control's picture when the widget is the
    // control's size, else the symbol rendered at the height the widget's device pixels hold at
    // the largest whole number of pixels a module, within the picture bound.
    void makeShown() {
        shownQueued = false;
        const qreal ratio = q->devicePixelRatioF();
        const QSize dev(qRound(q->width() * ratio), qRound(q->height() * ratio));
        shownFor = dev;
        shownRatio = ratio;
        shown = QImage();
        shownScale = 1;
        barcode::TBarcode& c = *control;
        try {
            const host::TBitmap& bm = c.Bitmap();
            const int pw = bm.Width();
            if (pw <= 0 || bm.Height() <= 0 || dev.width() <= 0 || dev.height() <= 0)
                return;
            for (int k = std::max(1, dev.width() / pw); k >= 1; --k) {
                int rows = dev.height() / k;
                rows = std::min(rows, host::MaxPictureSide);
                rows = static_cast<int>(std::min<long long>(rows, static_cast<long long>(host::MaxPicturePixels / pw)));
                if (rows < 1)
                    continue;
                if (c.BarCaption() && !barcode::CaptionFit(c.BarcodeType(), c.Digits(), *c.Font(), rows).Fits)
                    continue;
                if (rows == bm.Height()) {
                    shown = ToImage(bm.View());
                } else {
                    host::TBitmap picture;
                    barcode::RenderPicture(picture, c.Parts(), c.Digits(), c.BarCaption(), *c.Font(), c.BarColor(),
                                           c.BackgroundColor(), rows, plan, scratch);
                    shown = ToImage(picture.View());
                }
                shownScale = k;
                return;
            }
        } catch (const std::exception& e) {
            qWarning("Tarvik::BarcodeWidget: the picture cannot be shown: %s", e.what());
            shown = QImage();
        }
    }

    void setWarning(const QString& text) {
        if (!text.isEmpty() && text != warning)
            qWarning("Tarvik::BarcodeWidget: %s", qPrintable(text));
        warning = text;
    }

    // Applies `next` at `size`; a change the control refuses leaves everything as it was.
    // Returns false when the widget was deleted by a slot of one of the signals.
    bool commit(const Wanted& next, QSize size, const QString& refusedAlready = QString());
    // The same for a change that an event handler of the widget makes (a resize, a font change):
    // Qt goes on using the widget after the handler returns, so the signals, whose slots may
    // delete it, are sent from the event loop instead, and not at all once it is gone.
    void commitFromEvent(const Wanted& next, QSize size);
    // Sends the signal of every property that differs between two snapshots; false when a slot
    // deleted the widget.
    bool announce(const struct Snapshot& before, const struct Snapshot& after);
    // A hidden widget gets its resize event only when it is shown or grabbed: a size given
    // since is taken before anything reads or changes the widget.
    bool sync() {
        if (fitting || q->size() == seen)
            return true;
        return commit(wanted, q->size());
    }

    // The plan of the symbol `rows` high, and the faces its texts are measured in.
    struct Faces {
        std::shared_ptr<const host::text::TFace> face, small;
        host::TFont font, smallFont;
    };
    bool planAt(int rows, barcode::TPicturePlan& out, Faces& faces) const {
        const barcode::TBarcode& c = *control;
        if (c.BarStr().empty() || rows < 1)
            return false;
        if (c.BarCaption()) {
            faces.font.Assign(c.Font());
            faces.face = host::text::GetFace(faces.font);
            barcode::SmallCaptionFont(faces.font, faces.smallFont);
            faces.small = host::text::GetFace(faces.smallFont);
        }
        barcode::PlanPicture(c.Parts(), c.Digits(), faces.face.get(), faces.small.get(), rows, out);
        return out.Width > 0;
    }

    // Draws a plan at `origin`, `sx` by `sy` painter units a picture pixel: the background,
    // the dark runs as rectangles, the caption's texts as text.
    void drawPlan(QPainter& p, const barcode::TPicturePlan& pl, const Faces& faces, QPointF origin, qreal sx, qreal sy) {
        const barcode::TBarcode& c = *control;
        const QColor bar = ToQColor(c.BarColor()), background = ToQColor(c.BackgroundColor());
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        p.fillRect(QRectF(origin.x(), origin.y(), pl.Width * sx, pl.Height * sy), background);
        std::vector<int> bands;
        barcode::ForEachBand(pl, bands, [&](int top, int bottom) {
            barcode::ForEachDarkRun(pl, top, [&](int left, int right) {
                p.fillRect(QRectF(origin.x() + left * sx, origin.y() + top * sy, (right - left) * sx, (bottom - top) * sy), bar);
            });
        });
        for (const barcode::TPaintText& t : pl.Texts) {
            const host::text::TFace* f = t.Small ? faces.small.get() : faces.face.get();
            if (f == nullptr || t.Text.empty())
                continue;
            const QRectF cell(origin.x() + t.X * sx, origin.y() + t.Y * sy, f->TextWidth(t.Text) * sx, f->TextHeight() * sy);
            p.fillRect(cell, background);
            const host::TFont& hf = t.Small ? faces.smallFont : faces.font;
            QFont qf(hf.Name() == host::DefaultFontName ? QStringLiteral("DejaVu Sans") : QString::fromUtf8(hf.Name().c_str()));
            qf.setBold((hf.Style() & host::fsBold) != 0);
            qf.setItalic((hf.Style() & host::fsItalic) != 0);
            qf.setPixelSize(std::max(1, qRound(cell.height() * 0.8)));
            const QString text = FromBytes(t.Text);
            const QFontMetricsF fm(qf, p.device());
            p.save();
            p.setFont(qf);
            p.setPen(bar);
            const qreal width = fm.horizontalAdvance(text);
            p.translate(cell.center());
            if (width > cell.width() && width > 0)
                p.scale(cell.width() / width, 1);
            p.drawText(QRectF(-std::max(width, cell.width()) / 2, -cell.height() / 2, std::max(width, cell.width()), cell.height()),
                       Qt::AlignCenter, text);
            p.restore();
        }
        p.restore();
    }

    // Whether the actions may hand the symbol on; the reason when not.
    bool mayHandOn(const char* action) const {
        if (valid || wanted.acceptCorrection)
            return true;
        qWarning("Tarvik::BarcodeWidget: %s refused: the symbol is not the one asked for (%s); set acceptCorrection "
                 "to hand on what the control made of it",
                 action, qPrintable(warning));
        return false;
    }

    bool print(QPagedPaintDevice* device, QRectF rect, QPageLayout::Unit unit, int fixedScale, QString* note);
};

void BarcodeWidgetPrivate::commitFromEvent(const Wanted& next, QSize size) {
    deferSignals = true;
    commit(next, size);
    deferSignals = false;
}

bool BarcodeWidgetPrivate::commit(const Wanted& next, QSize size, const QString& refusedAlready) {
    const Snapshot before = snapshot();
    const QSize oldOuter = outer;
    QString refused = refusedAlready;
    if (refused.isEmpty()) {
        std::lock_guard<std::recursive_mutex> lock(HostLock());
        try {
            const Outcome o = apply(next, size);
            wanted = next;
            outer = size;
            valid = o.valid;
            setWarning(o.warning);
        } catch (const std::exception& e) {
            refused = BarcodeWidget::tr("the change was refused and nothing changed: %1").arg(Why(e));
            try {
                apply(wanted, oldOuter);
            } catch (const std::exception&) {
            }
        }
    }
    if (!refused.isEmpty())
        setWarning(refused);
    {
        std::lock_guard<std::recursive_mutex> lock(HostLock());
        makeShown();
    }
    QPointer<BarcodeWidget> alive(q);
    q->fitToControl();
    seen = q->size();
    q->update();
    if (deferSignals) {
        QMetaObject::invokeMethod(
            q, [this, before, after = snapshot()] { announce(before, after); }, Qt::QueuedConnection);
        return true;
    }
    return announce(before, snapshot());
}

bool BarcodeWidgetPrivate::announce(const Snapshot& before, const Snapshot& after) {
    QPointer<BarcodeWidget> alive(q);
    // Each signal's slots may delete the widget: nothing of it is touched once it is gone.
#define TARVIK_EMIT(cond, signal)        \
    if (cond) {                          \
        Q_EMIT q->signal;                \
        if (!alive)                      \
            return false;                \
    }
    TARVIK_EMIT(after.digits != before.digits, digitsChanged(after.digits))
    TARVIK_EMIT(after.type != before.type, barcodeTypeChanged(static_cast<BarcodeWidget::BarcodeType>(after.type)))
    TARVIK_EMIT(after.addOn != before.addOn, addOnChanged(after.addOn))
    TARVIK_EMIT(after.caption != before.caption, barCaptionChanged(after.caption))
    TARVIK_EMIT(after.autoWidth != before.autoWidth, autoWidthChanged(after.autoWidth))
    TARVIK_EMIT(after.rescale != before.rescale, rescaleEANChanged(after.rescale))
    TARVIK_EMIT(after.bar != before.bar, barColorChanged(after.bar))
    TARVIK_EMIT(after.background != before.background, backgroundColorChanged(after.background))
    TARVIK_EMIT(after.accept != before.accept, acceptCorrectionChanged(after.accept))
    TARVIK_EMIT(after.encodedType != before.encodedType || after.encodedDigits != before.encodedDigits, encodingChanged())
    TARVIK_EMIT(after.modules != before.modules, modulesChanged(after.modules))
    TARVIK_EMIT(after.valid != before.valid, validChanged(after.valid))
    TARVIK_EMIT(after.warning != before.warning, warningChanged(after.warning))
#undef TARVIK_EMIT
    return true;
}

BarcodeWidget::BarcodeWidget(QWidget* parent) : QWidget(parent) {
    std::lock_guard<std::recursive_mutex> lock(HostLock());
    d = std::make_unique<BarcodeWidgetPrivate>(this);
    d->initialFont.Assign(d->control->Font());
    // The control sizes itself; layouts keep the size it asks for unless told otherwise.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    d->fitting = true;
    resize(d->control->Width(), d->control->Height());
    d->fitting = false;
    try {
        d->apply(d->wanted, d->outer);
    } catch (const std::exception& e) {
        d->setWarning(Why(e));
    }
    d->makeShown();
    fitToControl();
}

BarcodeWidget::~BarcodeWidget() {
    std::lock_guard<std::recursive_mutex> lock(HostLock());
    d.reset();
}

bool BarcodeWidget::onGuiThread(const char* call) const {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() == app->thread() && QThread::currentThread() == thread())
        return true;
    qWarning("Tarvik::BarcodeWidget::%s refused: a widget is used from the GUI thread only", call);
    return false;
}

void BarcodeWidget::fitToControl() {
    d->fitQueued = false;
    updateGeometry();
    const QSize wanted(d->control->Width(), d->control->Height());
    if (size() != wanted && !InLayout(this)) {
        d->fitting = true;
        resize(wanted);
        d->fitting = false;
        std::lock_guard<std::recursive_mutex> lock(HostLock());
        d->makeShown();
    }
}

// ---- Properties ------------------------------------------------------------------------------
QString BarcodeWidget::digits() const { return d->wanted.text; }

void BarcodeWidget::setDigits(const QString& text) {
    if (!onGuiThread("setDigits"))
        return;
    if (!d->sync())
        return;
    Wanted next = d->wanted;
    next.text = text;
    next.content = BytesFor(next.type, text, next.replaced);
    QString refused;
    const long long w = BarcodeWidgetPrivate::symbolWidth(static_cast<barcode::TBarcodeType>(next.type), next.content);
    if (w > maximumSymbolWidth())
        refused = tr("content of %1 characters refused: its symbol would be %2 modules wide, more than %3")
                      .arg(text.size())
                      .arg(w)
                      .arg(maximumSymbolWidth());
    d->commit(next, d->outer, refused);
}

void BarcodeWidget::resetDigits() { setDigits(QString::fromLatin1(DefaultDigits)); }

BarcodeWidget::BarcodeType BarcodeWidget::barcodeType() const { return static_cast<BarcodeType>(d->wanted.type); }

void BarcodeWidget::setBarcodeType(BarcodeType type) {
    if (!onGuiThread("setBarcodeType"))
        return;
    if (type < Interleaved2of5 || type > GS1DataMatrix) {
        qWarning("Tarvik::BarcodeWidget: %d is not a barcode type of this build", int(type));
        return;
    }
    if (!d->sync())
        return;
    Wanted next = d->wanted;
    next.type = type;
    next.content = BytesFor(type, next.text, next.replaced);
    QString refused;
    if (BarcodeWidgetPrivate::symbolWidth(static_cast<barcode::TBarcodeType>(type), next.content) > maximumSymbolWidth())
        refused = tr("barcode type %1 refused: the content's symbol would be wider than %2 modules")
                      .arg(QString::fromLatin1(barcode::SymbologyOf(static_cast<barcode::TBarcodeType>(type)).Title))
                      .arg(maximumSymbolWidth());
    d->commit(next, d->outer, refused);
}

void BarcodeWidget::resetBarcodeType() { setBarcodeType(Interleaved2of5); }

QString BarcodeWidget::addOn() const { return FromBytes(d->wanted.addOn); }
void BarcodeWidget::setAddOn(const QString& addOn) {
    if (!onGuiThread("setAddOn"))
        return;
    Wanted next = d->wanted;
    int replaced = 0;
    next.addOn = ToLatin1(addOn.left(64), replaced);
    d->commit(next, d->outer);
}
void BarcodeWidget::resetAddOn() { setAddOn(QString()); }

BarcodeWidget::ErrorCorrection BarcodeWidget::errorCorrection() const { return static_cast<ErrorCorrection>(d->wanted.matrix.ErrorCorrection); }
void BarcodeWidget::setErrorCorrection(ErrorCorrection level) {
    if (level < ecL || level > ecH) {
        qWarning("Tarvik::BarcodeWidget: %d is not an error correction level", int(level));
        return;
    }
    if (!onGuiThread("setErrorCorrection") || !d->sync())
        return;
    Wanted next = d->wanted;
    next.matrix.ErrorCorrection = static_cast<barcode::TErrorCorrection>(level);
    const bool changed = next.matrix.ErrorCorrection != d->wanted.matrix.ErrorCorrection;
    QPointer<BarcodeWidget> self(this);
    d->commit(next, d->outer);
    if (changed && self)
        Q_EMIT errorCorrectionChanged(level);
}
void BarcodeWidget::resetErrorCorrection() { setErrorCorrection(ecM); }

BarcodeWidget::MatrixShape BarcodeWidget::matrixShape() const { return static_cast<MatrixShape>(d->wanted.matrix.Shape); }
void BarcodeWidget::setMatrixShape(MatrixShape shape) {
    if (shape != Square && shape != Rectangle) {
        qWarning("Tarvik::BarcodeWidget: %d is not a matrix shape", int(shape));
        return;
    }
    if (!onGuiThread("setMatrixShape") || !d->sync())
        return;
    Wanted next = d->wanted;
    next.matrix.Shape = static_cast<barcode::TMatrixShape>(shape);
    const bool changed = next.matrix.Shape != d->wanted.matrix.Shape;
    QPointer<BarcodeWidget> self(this);
    d->commit(next, d->outer);
    if (changed && self)
        Q_EMIT matrixShapeChanged(shape);
}
void BarcodeWidget::resetMatrixShape() { setMatrixShape(Square); }

#define TARVIK_SETTER(Setter, Type, field)          \
    void BarcodeWidget::Setter(Type v) {            \
        if (!onGuiThread(#Setter) || !d->sync())    \
            return;                                 \
        Wanted next = d->wanted;                    \
        next.field = v;                             \
        d->commit(next, d->outer);                  \
    }

bool BarcodeWidget::barCaption() const { return d->wanted.caption; }
TARVIK_SETTER(setBarCaption, bool, caption)
void BarcodeWidget::resetBarCaption() { setBarCaption(false); }

bool BarcodeWidget::autoWidth() const { return d->wanted.autoWidth; }
TARVIK_SETTER(setAutoWidth, bool, autoWidth)
void BarcodeWidget::resetAutoWidth() { setAutoWidth(true); }

bool BarcodeWidget::rescaleEAN() const { return d->wanted.rescale; }
TARVIK_SETTER(setRescaleEAN, bool, rescale)
void BarcodeWidget::resetRescaleEAN() { setRescaleEAN(true); }

bool BarcodeWidget::acceptCorrection() const { return d->wanted.acceptCorrection; }
TARVIK_SETTER(setAcceptCorrection, bool, acceptCorrection)
void BarcodeWidget::resetAcceptCorrection() { setAcceptCorrection(false); }
#undef TARVIK_SETTER

QColor BarcodeWidget::barColor() const { return d->wanted.bar; }
void BarcodeWidget::setBarColor(const QColor& color) {
    if (!onGuiThread("setBarColor"))
        return;
    if (!color.isValid()) {
        qWarning("Tarvik::BarcodeWidget: an invalid bar colour is ignored");
        return;
    }
    Wanted next = d->wanted;
    next.bar = ToQColor(ToTColor(color));
    d->commit(next, d->outer);
}
void BarcodeWidget::resetBarColor() { setBarColor(Qt::black); }

QColor BarcodeWidget::backgroundColor() const { return d->wanted.background; }
void BarcodeWidget::setBackgroundColor(const QColor& color) {
    if (!onGuiThread("setBackgroundColor"))
        return;
    if (!color.isValid()) {
        qWarning("Tarvik::BarcodeWidget: an invalid background colour is ignored");
        return;
    }
    Wanted next = d->wanted;
    next.background = ToQColor(ToTColor(color));
    d->commit(next, d->outer);
}
void BarcodeWidget::resetBackgroundColor() { setBackgroundColor(Qt::white); }

BarcodeWidget::BarcodeType BarcodeWidget::encodedType() const { return static_cast<BarcodeType>(d->control->BarcodeType()); }
QString BarcodeWidget::encodedDigits() const { return FromBytes(d->control->Digits()); }
QString BarcodeWidget::modules() const { return FromBytes(d->control->BarStr()); }

QString BarcodeWidget::checkDigit() const {
    const barcode::TBarcode& c = *d->control;
    return c.Digits().empty() || c.BarStr().empty() ? QString() : FromBytes(barcode::CheckDigitOf(c.BarcodeType(), c.Digits()));
}

bool BarcodeWidget::valid() const { return d->valid; }
QString BarcodeWidget::warning() const { return d->warning; }

QImage BarcodeWidget::picture(int scale, bool quietZone) const {
    if (!onGuiThread("picture") || scale < 1 || scale > maximumScale() || !d->sync())
        return {};
    std::lock_guard<std::recursive_mutex> lock(HostLock());
    try {
        const host::TBitmap& bm = d->control->Bitmap();
        if (bm.Width() <= 0 || bm.Height() <= 0)
            return {};
        if (scale == 1 && !quietZone)
            return ToImage(bm.View());
        const barcode::TQuietZone zone = quietZone ? barcode::SymbologyOf(d->control->BarcodeType()).QuietZone : barcode::TQuietZone{};
        const long long w = (static_cast<long long>(bm.Width()) + zone.Left + zone.Right) * scale;
        const long long h = static_cast<long long>(bm.Height()) * scale;
        if (!host::PictureSizeAllowed(w, h))
            return {};
        QImage out(static_cast<int>(w), static_cast<int>(h), QImage::Format_BGR888);
        if (out.isNull())
            return {};
        out.fill(ToQColor(d->control->BackgroundColor()));
        const QImage in = ToImage(bm.View());
        for (int y = 0; y < in.height(); ++y) {
            uchar* row = out.scanLine(y * scale);
            const uchar* src = in.constScanLine(y);
            uchar* p = row + static_cast<std::ptrdiff_t>(zone.Left) * scale * 3;
            for (int x = 0; x < in.width(); ++x, src += 3)
                for (int k = 0; k < scale; ++k, p += 3)
                    std::memcpy(p, src, 3);
            for (int k = 1; k < scale; ++k)
                std::memcpy(out.scanLine(y * scale + k), row, static_cast<std::size_t>(out.bytesPerLine()));
        }
        return out;
    } catch (const std::exception& e) {
        qWarning("Tarvik::BarcodeWidget: no picture: %s", e.what());
        return {};
    }
}

QSize BarcodeWidget::sizeHint() const { return {d->control->Width(), d->control->Height()}; }
QSize BarcodeWidget::minimumSizeHint() const { return {0, 0}; }

// ---- Events ----------------------------------------------------------------------------------
void BarcodeWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), d->wanted.background);
    const qreal ratio = devicePixelRatioF();
    const QSize dev(qRound(width() * ratio), qRound(height() * ratio));
    if ((dev != d->shownFor || ratio != d->shownRatio) && !d->shownQueued) {
        // A screen of another pixel ratio: rendered again once this paint is done.
        d->shownQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                std::lock_guard<std::recursive_mutex> lock(HostLock());
                d->makeShown();
                update();
            },
            Qt::QueuedConnection);
    }
    if (d->shown.isNull())
        return;
    // Whole device pixels a module: each picture pixel K x K device pixels, centred.
    const int k = d->shownScale;
    const int w = d->shown.width() * k, h = d->shown.height() * k;
    const int x = (dev.width() - w) / 2, y = (dev.height() - h) / 2;
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(QRectF(x / ratio, y / ratio, w / ratio, h / ratio), d->shown, QRectF(d->shown.rect()));
}

void BarcodeWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (d == nullptr || d->fitting || QThread::currentThread() != thread() || size() == d->seen)
        return;
    // Resized from outside: the control takes the size and renders at it; its Paint applies
    // AutoWidth and RescaleEAN.
    d->commitFromEvent(d->wanted, size());
    barcode::TBarcode& c = *d->control;
    if ((c.Width() != width() || c.Height() != height()) && !InLayout(this) && !d->fitQueued) {
        d->fitQueued = true;
        QMetaObject::invokeMethod(this, &BarcodeWidget::fitToControl, Qt::QueuedConnection);
    }
}

void BarcodeWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::FontChange || d == nullptr || QThread::currentThread() != thread())
        return;
    // The caption's font is the widget's own once it was set on the widget; until then the
    // control keeps its built-in face.
    Wanted next = d->wanted;
    next.ownFont = testAttribute(Qt::WA_SetFont);
    next.font = font();
    if (next.ownFont == d->wanted.ownFont && (!next.ownFont || next.font == d->wanted.font))
        return;
    d->commitFromEvent(next, d->outer);
}

// ---- Drawing and actions ---------------------------------------------------------------------
void BarcodeWidget::render(QPainter* painter, const QRectF& target) {
    if (!onGuiThread("render") || painter == nullptr || !painter->isActive() || !target.isValid() ||
        !std::isfinite(target.width()) || !std::isfinite(target.height()))
        return;
    std::lock_guard<std::recursive_mutex> lock(HostLock());
    try {
        barcode::TPicturePlan plan;
        BarcodeWidgetPrivate::Faces faces;
        if (!d->planAt(std::max(d->control->Bitmap().Height(), 1), plan, faces))
            return;
        d->drawPlan(*painter, plan, faces, target.topLeft(), target.width() / plan.Width, target.height() / plan.Height);
    } catch (const std::exception& e) {
        qWarning("Tarvik::BarcodeWidget: render: %s", e.what());
    }
}

bool BarcodeWidget::saveBarcode(const QString& fileName, int scale, bool quietZone) {
    if (!onGuiThread("saveBarcode") || !d->sync() || fileName.isEmpty() || !d->mayHandOn("saveBarcode"))
        return false;
    if (scale < 1 || scale > maximumScale()) {
        qWarning("Tarvik::BarcodeWidget: saveBarcode: scale %d is out of range (1 to %d)", scale, maximumScale());
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(HostLock());
    const QByteArray encoded = QFile::encodeName(fileName);
    const host::String name(encoded.constData(), static_cast<std::size_t>(encoded.size()));
    const bool png = QFileInfo(fileName).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
    try {
        if (scale == 1 && !quietZone) {
            if (!png)
                return d->control->SaveBarcode(name);
            // The host's PNG of the module bitmap through the host's writer, as `tarvik save` writes it.
            host::ReplaceFile(name, host::EncodePNG(d->control->Bitmap()));
            return true;
        }
        const QImage image = picture(scale, quietZone);
        if (image.isNull())
            return false;
        host::TBitmap out;
        out.SetSize(image.width(), image.height());
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(out.ScanLine(y), image.constScanLine(y), static_cast<std::size_t>(image.width()) * 3);
        std::vector<std::uint8_t> bytes;
        if (png)
            bytes = host::EncodePNG(out);
        else
            out.SaveToStream(bytes);
        host::ReplaceFile(name, bytes);
        return true;
    } catch (const std::exception& e) {
        qWarning("Tarvik::BarcodeWidget: saveBarcode: %s", e.what());
        return false;
    }
}

bool BarcodeWidget::copyBarcode() {
    if (!onGuiThread("copyBarcode") || !d->mayHandOn("copyBarcode"))
        return false;
    const QImage image = picture();
    if (image.isNull())
        return false;
    auto* mime = new QMimeData;
    mime->setImageData(image);
    mime->setText(encodedDigits());
    QGuiApplication::clipboard()->setMimeData(mime);
    return true;
}

bool BarcodeWidgetPrivate::print(QPagedPaintDevice* device, QRectF rect, QPageLayout::Unit unit, int fixedScale, QString* note) {
    auto refuse = [note](const QString& why) {
        qWarning("Tarvik::BarcodeWidget: printBarcode refused: %s", qPrintable(why));
        if (note != nullptr)
            *note = why;
        return false;
    };
    if (device == nullptr)
        return refuse(BarcodeWidget::tr("no device"));
    if (!std::isfinite(rect.x()) || !std::isfinite(rect.y()) || !std::isfinite(rect.width()) ||
        !std::isfinite(rect.height()) || !(rect.width() > 0) || !(rect.height() > 0))
        return refuse(BarcodeWidget::tr("the rectangle is empty"));
    // The rectangle is measured from the top-left corner of the paintable area and must lie on it.
    const QSizeF paintable = device->pageLayout().paintRect(unit).size();
    const double slack = 1e-6 * std::max(paintable.width(), paintable.height());
    if (rect.left() < -slack || rect.top() < -slack || rect.right() > paintable.width() + slack ||
        rect.bottom() > paintable.height() + slack)
        return refuse(BarcodeWidget::tr("the symbol reaches off the paintable area"));
    // Device pixels: the painter's coordinates on a paged device, from the paintable area's corner.
    const double fx = PointsPer(unit) / 72.0 * device->logicalDpiX();
    const double fy = PointsPer(unit) / 72.0 * device->logicalDpiY();
    const int x0 = qRound(rect.left() * fx), x1 = qRound(rect.right() * fx);
    const int y0 = qRound(rect.top() * fy), y1 = qRound(rect.bottom() * fy);
    std::lock_guard<std::recursive_mutex> lock(HostLock());
    try {
        const int columns = control->Bitmap().Width();
        if (columns <= 0 || control->BarStr().empty())
            return refuse(BarcodeWidget::tr("there is no symbol"));
        const int k = fixedScale > 0 ? fixedScale : (x1 - x0) / columns;
        if (k < 1)
            return refuse(BarcodeWidget::tr("the symbol's %1 modules need %1 device pixels and the rectangle holds %2 at %3 dpi")
                              .arg(columns)
                              .arg(x1 - x0)
                              .arg(device->logicalDpiX()));
        const int rows = std::clamp(qRound((y1 - y0) / double(k)), 1, host::MaxPictureSide);
        if (control->BarCaption() && !barcode::CaptionFit(control->BarcodeType(), control->Digits(), *control->Font(), rows).Fits)
            return refuse(BarcodeWidget::tr("the caption does not fit a symbol this low at %1 device pixels a module").arg(k));
        barcode::TPicturePlan pl;
        Faces faces;
        if (!planAt(rows, pl, faces))
            return refuse(BarcodeWidget::tr("there is no symbol"));
        if (fixedScale > 0 && x0 + static_cast<long long>(pl.Width) * k > qRound(paintable.width() * fx) + 1)
            return refuse(BarcodeWidget::tr("the symbol is %1 device pixels wide at %2 a module: it reaches off the paintable area")
                              .arg(static_cast<long long>(pl.Width) * k)
                              .arg(k));
        QPainter own;
        QPainter* painter = nullptr;
        if (device->paintingActive()) {
            painter = device->paintEngine() != nullptr ? device->paintEngine()->painter() : nullptr;
            if (painter == nullptr)
                return refuse(BarcodeWidget::tr("the device's painter cannot be reached"));
        } else {
            if (!own.begin(device))
                return refuse(BarcodeWidget::tr("the device cannot be painted on"));
            painter = &own;
        }
        painter->save();
        painter->setViewTransformEnabled(false);
        painter->setWorldTransform(QTransform());
        const int left = fixedScale > 0 ? x0 : x0 + ((x1 - x0) - pl.Width * k) / 2;
        drawPlan(*painter, pl, faces, QPointF(left, y0), k, double(y1 - y0) / rows);
        painter->restore();
        if (own.isActive())
            own.end();
        return true;
    } catch (const std::exception& e) {
        return refuse(Why(e));
    }
}

bool BarcodeWidget::printBarcode(QPagedPaintDevice* device, const QRectF& rect, QPageLayout::Unit unit) {
    if (!onGuiThread("printBarcode") || !d->sync() || !d->mayHandOn("printBarcode"))
        return false;
    return d->print(device, rect, unit, 0, nullptr);
}

bool BarcodeWidget::printBarcode(QPagedPaintDevice* device, const QPointF& position, qreal moduleWidth, qreal height,
                                 QPageLayout::Unit unit, QString* note) {
    if (!onGuiThread("printBarcode") || !d->mayHandOn("printBarcode"))
        return false;
    if (device == nullptr)
        return d->print(device, {}, unit, 0, note);
    const double perUnit = PointsPer(unit) / 72.0 * device->logicalDpiX();
    const barcode::TModuleWidth m = barcode::WholeModuleWidth(moduleWidth, perUnit, UnitName(unit));
    if (m.Pixels < 1) {
        qWarning("Tarvik::BarcodeWidget: printBarcode refused: %s", m.Note.c_str());
        if (note != nullptr)
            *note = FromBytes(m.Note);
        return false;
    }
    int columns = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(HostLock());
        try {
            columns = d->control->Bitmap().Width();
        } catch (const std::exception&) {
        }
    }
    const QRectF rect(position, QSizeF(columns * m.Width, height));
    if (note != nullptr)
        *note = FromBytes(m.Note);
    return d->print(device, rect, unit, m.Pixels, note);
}

}  // namespace Tarvik
