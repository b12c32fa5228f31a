// Printing to real CUPS queues: the queues that scripts/cups-start.sh sets up, TarvikPDF
// (cups-pdf, writing each job as a PDF file) and TarvikReject (rejecting every job).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "Barcode.h"
#include "cups_support.h"
#include "print_support.h"

namespace {

namespace fs = std::filesystem;
using barcode::cm;
using barcode::TBarcode;
using print_support::TPrinterScope;
using testing_support::Quote;
using testing_support::Run;
using testing_support::TempDir;

// Without a scheduler the tests are skipped, but a scheduler lacking either queue is a failure: it
// means an incomplete set-up. A fatal failure or skip in SetUp keeps the test body from running.
class CupsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!cups_support::SchedulerRunning(why))
            GTEST_SKIP() << why;
        const auto& queues = Printer.Printers();
        for (const char* q : {"TarvikPDF", "TarvikReject"})
            ASSERT_NE(std::find(queues.begin(), queues.end(), q), queues.end())
                << "a CUPS scheduler runs but has no queue " << q << ": set it up with scripts/cups-start.sh";
    }
    host::TPrinter Printer;
    // Declared after Printer, whose address it takes: members are destroyed in reverse order, so
    // the scope ends while the printer still exists.
    TPrinterScope Scope{&Printer};
};

TEST_F(CupsTest, AJobReachesTheQueueAsThePdfOfTheBarcode) {
    // The title is the only link between the job and its file: WaitForOutput looks for it in the
    // file names, so a repeated title could match an older job's PDF.
    const std::string title = cups_support::UniqueTitle("printer");
    Printer.SetPrinterName("TarvikPDF");
    Printer.SetTitle(title);
    TBarcode bc(nullptr);
    bc.SetDigits("CUPS-7");
    Printer.BeginDoc();
    bc.BarcodeCustomPrint(2, 2, 7, 2, cm);
    Printer.EndDoc();

    std::string pdf = cups_support::WaitForOutput(title);
    ASSERT_FALSE(pdf.empty()) << "no PDF for job '" << title << "' appeared in " << cups_support::OutputDir();
    TempDir dir;
    std::string png = print_support::RenderPage(pdf, dir / "page", false);
    EXPECT_EQ(testing_support::Zbar(png), "CODE-39:CUPS-7");
    EXPECT_EQ(print_support::ZxingPage(png, "Code39"), "CUPS-7");
    // The PDF lies in the queue's own folder, which TempDir does not clean up.
    fs::remove(pdf);
}

TEST_F(CupsTest, ARejectedJobIsReportedAndItsPdfKept) {
    Printer.SetPrinterName("TarvikReject");
    Printer.SetTitle(cups_support::UniqueTitle("rejected"));
    TBarcode bc(nullptr);
    bc.SetDigits("KEPT-1");
    Printer.BeginDoc();
    bc.BarcodeCustomPrint(2, 2, 7, 2, cm);
    // Stays empty when EndDoc throws nothing, so the first search of the message below fails in
    // that case too.
    std::string message;
    try {
        Printer.EndDoc();
    } catch (const host::EPrinter& e) {
        message = e.what();
    }
    EXPECT_FALSE(Printer.Printing()) << "the job is over even though the queue refused it";
    ASSERT_NE(message.find("The printer 'TarvikReject' did not take the job: "), std::string::npos) << message;
    const std::string marker = "The document was kept in ";
    auto at = message.find(marker);
    ASSERT_NE(at, std::string::npos) << message;
    // Everything after the marker is taken as the path, so the message must end with it, without a
    // full stop or line end.
    const std::string kept = message.substr(at + marker.size());
    ASSERT_TRUE(fs::exists(kept)) << kept;
    TempDir dir;
    std::string png = print_support::RenderPage(kept, dir / "page", false);
    EXPECT_EQ(testing_support::Zbar(png), "CODE-39:KEPT-1");
    fs::remove(kept);
}

}  // namespace
