// The widget on a real X server (a private Xvfb): the clipboard read back by another program,
// and Qt Designer itself showing the widget from its plugin.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include "qt_support.h"
#include "tarvik/qt/BarcodeWidget.h"

using namespace qt_support;
using Tarvik::BarcodeWidget;

namespace {

XServer* Server = nullptr;

// Runs a program to its end while this process goes on serving X events (the clipboard is
// served from the event loop); its standard output, or nothing after `seconds`.
QByteArray RunServing(const QString& program, const QStringList& args, int seconds = 20) {
    QProcess p;
    p.start(program, args);
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    if (p.state() != QProcess::NotRunning)
        loop.exec();
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
}

TEST(Clipboard, AnotherProgramPastesThePictureAndTheText) {
    ASSERT_NE(Server, nullptr);
    BarcodeWidget w;
    w.setDigits(QStringLiteral("590123412345"));
    w.setBarcodeType(BarcodeWidget::EAN13);
    w.setBarCaption(true);
    w.copyBarcode();
    const QByteArray targets =
        RunServing(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                                             QStringLiteral("TARGETS"), QStringLiteral("-o")});
    EXPECT_TRUE(targets.contains("image/png")) << targets.toStdString();
    const QByteArray png =
        RunServing(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                                             QStringLiteral("image/png"), QStringLiteral("-o")});
    QImage pasted;
    ASSERT_TRUE(pasted.loadFromData(png, "PNG")) << png.size() << " bytes";
    EXPECT_EQ(Rgb(pasted), Rgb(w.picture()));
    TempDir dir;
    ASSERT_TRUE(ForScanner(pasted).save(QString::fromStdString(dir / "pasted.png")));
    EXPECT_EQ(Zbar(dir / "pasted.png"), "EAN-13:5901234123457");
    const QByteArray text =
        RunServing(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                                             QStringLiteral("UTF8_STRING"), QStringLiteral("-o")});
    EXPECT_EQ(text.toStdString(), "590123412345");
}

// Qt Designer opens a form holding the widget with `properties`; its screen, every pixel made
// three, is read by `reader` (a command that takes the picture's file name last) until it shows
// `expected`.
void ExpectDesignerShows(const QString& properties, const std::string& reader, const std::string& expected) {
    ASSERT_NE(Server, nullptr);
    const QString designer = QStringLiteral("/usr/lib/qt6/bin/designer");
    ASSERT_TRUE(QFile::exists(designer));
    TempDir dir;
    // The new widget's geometry; the form is small enough for Designer's first window.
    WriteFile(dir / "label.ui", FormXml(properties, 140, 100).toStdString());
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The build tree's plugin, or the installed one that TARVIK_QT_PLUGIN_PATH names (the
    // install check, scripts/test-qt-install.sh).
    const QString plugins = qEnvironmentVariableIsEmpty("TARVIK_QT_PLUGIN_PATH")
                                ? QStringLiteral(TARVIK_BINARY_DIR "/plugins")
                                : qEnvironmentVariable("TARVIK_QT_PLUGIN_PATH");
    env.remove(QStringLiteral("TARVIK_QT_PLUGIN_PATH"));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), plugins);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(dir / "config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(Server->Display()));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(designer, {QString::fromStdString(dir / "label.ui")});
    ASSERT_TRUE(process.waitForStarted());
    std::string read;
    for (int i = 0; i < 60 && process.state() == QProcess::Running; ++i) {
        QThread::msleep(500);
        const std::string shot = dir / "screen.png";
        if (RunCommand("xwd -root -silent -display " + Server->Display() + " | convert xwd:- -scale 300% " + Quote(shot)).Status != 0)
            continue;
        read = RunCommand(reader + " " + Quote(shot) + " 2>/dev/null").Out;
        while (!read.empty() && (read.back() == '\n' || read.back() == '\r'))
            read.pop_back();
        if (read == expected)
            break;
    }
    const bool wasRunning = process.state() == QProcess::Running;
    process.kill();
    process.waitForFinished();
    EXPECT_TRUE(wasRunning) << "Qt Designer ended early";
    EXPECT_EQ(read, expected) << "the screen of Qt Designer does not show the barcode";
}

TEST(Designer, QtDesignerShowsTheWidgetFromThePlugin) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer build's plugin needs the sanitizer's runtime loaded first, which the system's
    // Qt Designer does not have; the ordinary build runs this test.
    GTEST_SKIP() << "Qt Designer cannot load a plugin built with AddressSanitizer";
#endif
    ExpectDesignerShows(QStringLiteral("   <property name=\"digits\"><string>123456789012</string></property>\n"
                                       "   <property name=\"barcodeType\"><enum>Tarvik::BarcodeWidget::EAN13</enum></property>"),
                        "zbarimg --quiet -Sdisable -Sean13.enable", "EAN-13:1234567890128");
}

// A QR Code of a tracking link in a form, as Designer shows it.
TEST(Designer, QtDesignerShowsAQRCode) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "Qt Designer cannot load a plugin built with AddressSanitizer";
#endif
    ExpectDesignerShows(QStringLiteral("   <property name=\"barcodeType\"><enum>Tarvik::BarcodeWidget::QRCode</enum></property>\n"
                                       "   <property name=\"digits\"><string>https://example.com/t/1Z999AA10123456784</string></property>"),
                        "zbarimg --quiet -Sdisable -Sqrcode.enable", "QR-Code:https://example.com/t/1Z999AA10123456784");
}

}  // namespace

int main(int argc, char** argv) {
    XServer server(740, {"-screen", "0", "1280x1024x24", "-nocursor"});
    if (!server.Display().empty()) {
        Server = &server;
        qputenv("DISPLAY", server.Display().c_str());
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no server and no application.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (Server == nullptr) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
