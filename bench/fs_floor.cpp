// The floor of a batch of files: COUNT files of SIZE bytes made in one folder by THREADS threads,
// each created under a temporary name, written, closed and renamed to its own name, as a save
// that replaces a file atomically does; nothing else. Prints the files per second.
//
//   tarvik-fs-floor FOLDER COUNT SIZE THREADS [--stat]
//
// --stat looks the target up first (lstat), as a writer that keeps the mode of the file it
// replaces must.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    const bool lookUp = argc == 6 && std::strcmp(argv[5], "--stat") == 0;
    if (argc != 5 && !lookUp) {
        std::fprintf(stderr, "usage: %s FOLDER COUNT SIZE THREADS [--stat]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const long count = std::atol(argv[2]), size = std::atol(argv[3]);
    const int threads = std::atoi(argv[4]);
    if (count <= 0 || size <= 0 || threads <= 0) {
        std::fprintf(stderr, "%s: COUNT, SIZE and THREADS must be positive\n", argv[0]);
        return 2;
    }
    const std::vector<char> bytes(static_cast<std::size_t>(size), 'B');
    std::atomic<long> next{0};
    std::atomic<bool> failed{false};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            char temp[4096], name[4096];
            for (long i; (i = next.fetch_add(1)) < count;) {
                std::snprintf(temp, sizeof temp, "%s/.tmp%d.%ld", folder.c_str(), t, i);
                std::snprintf(name, sizeof name, "%s/%06ld.bmp", folder.c_str(), i + 1);
                struct stat st;
                if (lookUp && ::lstat(name, &st) == 0 && !S_ISREG(st.st_mode)) {
                    std::fprintf(stderr, "%s: not a file\n", name);
                    failed = true;
                    return;
                }
                const int fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
                    ::close(fd) != 0 || ::rename(temp, name) != 0) {
                    std::perror(temp);
                    failed = true;
                    return;
                }
            }
        });
    for (std::thread& t : pool)
        t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failed)
        return 1;
    std::printf("%ld files in %.3f s: %.0f files/s, %.1f us a file\n", count, seconds, static_cast<double>(count) / seconds, seconds * 1e6 / static_cast<double>(count));
    return 0;
}
