// Printing to a PDF file that cannot be written whole: a full disk, the file-size limit. The job
// ends with an EPrinter that names the file, the file that was there stays as it was, nothing is
// left half written, and the printer takes the next job.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <fcntl.h>

#include "Barcode.h"
#include "faults_support.h"
#include "host/printers.h"
#include "support.h"

using namespace testing_support;

namespace {

// Prints a barcode to `file`: "" when the job went through, else the printer's message (or a
// note that something else was raised).
std::string PrintTo(const std::string& file) {
    host::TPrinter printer;
    host::TPrinter* previous = host::SetPrinter(&printer);
    std::string message;
    try {
        printer.SetFileName(file);
        barcode::TBarcode bc(nullptr);
        bc.SetDigits("PRINT-FAULT");
        printer.BeginDoc();
        bc.BarcodeCustomPrint(2, 2, 8, 3, barcode::cm);
        printer.EndDoc();
    } catch (const host::EPrinter& e) {
        message = e.Message().empty() ? "an EPrinter without a message" : e.Message();
    } catch (const std::exception& e) {
        message = std::string("not an EPrinter: ") + e.what();
    }
    if (printer.Printing())
        message += " (and the job is still open)";
    host::SetPrinter(previous);
    return message;
}

std::string Leftovers(const std::string& folder, const std::string& keep) {
    std::string found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != keep && name != "filler")
            found += name + " ";
    }
    return found;
}

// The scenario in the child: the old file is there, the print fails, the old file is intact.
std::string FailsAndKeeps(const std::string& folder, const std::function<std::string()>& makeItFail) {
    const std::string file = folder + "/job.pdf";
    WriteFile(file, "the PDF of an earlier job");
    if (std::string e = makeItFail(); !e.empty())
        return e;
    const std::string message = PrintTo(file);
    std::string wrong;
    if (message.empty())
        wrong += "the job was reported printed; ";
    else if (message.find("not an EPrinter") != std::string::npos || message.find("still open") != std::string::npos)
        wrong += message + "; ";
    else if (message.find("job.pdf") == std::string::npos)
        wrong += "the message does not name the file: " + message + "; ";
    const auto bytes = ReadFile(file);
    if (std::string(bytes.begin(), bytes.end()) != "the PDF of an earlier job")
        wrong += "the earlier file changed; ";
    if (std::string left = Leftovers(folder, "job.pdf"); !left.empty())
        wrong += "left behind: " + left + "; ";
    return wrong;
}

}  // namespace

TEST(PrintFaults, PdfOntoAFullDisk) {
    if (!faults::CanMountPrivately())
        GTEST_SKIP() << "this machine does not let a test mount a small file system in a namespace of its own";
    TempDir dir;
    const std::string mnt = dir / "small";
    fs::create_directory(mnt);
    EXPECT_EQ(faults::InChild([&] {
                  if (!faults::PrivateMounts() || ::mount("tarvik-full", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
                      return std::string("mount: ") + std::strerror(errno);
                  return FailsAndKeeps(mnt, [&] {
                      int fd = ::open((mnt + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                      std::vector<char> block(4096, 'x');
                      while (::write(fd, block.data(), block.size()) > 0) {
                      }
                      ::close(fd);
                      return std::string();
                  });
              }),
              "");
}

TEST(PrintFaults, PdfOverTheFileSizeLimit) {
    TempDir dir;
    EXPECT_EQ(faults::InChild([&] {
                  return FailsAndKeeps(dir.Path().string(), [] {
                      rlimit lim{600, 600};  // well under the document's size
                      return ::setrlimit(RLIMIT_FSIZE, &lim) == 0 ? std::string() : std::string("setrlimit failed");
                  });
              }),
              "");
    // And with room again, the same printer code writes the whole document.
    EXPECT_EQ(PrintTo(dir / "job.pdf"), "");
    EXPECT_EQ(RunCommand("pdfinfo " + Quote(dir / "job.pdf") + " | grep -c '^Pages: *1$'").Out, "1\n");
}
