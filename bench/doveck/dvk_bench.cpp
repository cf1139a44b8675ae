// Demultiplexing throughput of a program stream: memory read speed, Doveck in memory and
// from the file in 64 KiB reads. Usage: dvk_bench FILE  (prints MB/s, 1 MB = 10^6 bytes)
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "Doveck.h"

namespace {
// Loads the whole input into memory, then times three passes over it: a plain summing read, the
// demultiplexer fed from memory, and the demultiplexer fed by read calls. Count is the output
// callback and adds up bytes and calls in two globals. main copies these after the memory pass,
// because the file pass goes on adding to them.
uint64_t g_payload = 0, g_runs = 0;
void Count(void *, DVK_OUTPUT *o)
{
    g_payload += o->length;
    ++g_runs;
}
double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    int fd = open(argv[1], O_RDONLY);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    std::vector<unsigned char> all;
    unsigned char block[65536];
    ssize_t n;
    while ((n = read(fd, block, sizeof block)) > 0) all.insert(all.end(), block, block + n);
    const double mb = double(all.size()) / 1e6;

    auto t0 = std::chrono::steady_clock::now();
    uint64_t sum = 0;
    // Takes eight bytes a step and leaves out a tail of up to 7. Printing part of the sum later
    // keeps the loop from being optimised away.
    for (size_t i = 0; i + 8 <= all.size(); i += 8) {
        uint64_t v;
        memcpy(&v, &all[i], 8);
        sum += v;
    }
    double readTime = Seconds(t0);

    void *demux = DvkCreateDemux(DVK_MPEG_PROGRAM, &Count);
    t0 = std::chrono::steady_clock::now();
    for (size_t at = 0; at < all.size(); at += 65536) {
        // The last piece is the remainder: 150000 bytes go in as 65536, 65536 and 18928.
        size_t k = all.size() - at < 65536 ? all.size() - at : 65536;
        DvkDemux(demux, &all[at], (unsigned long)k, 0);
    }
    double memTime = Seconds(t0);
    uint64_t payload = g_payload, runs = g_runs;

    DvkResetDemux(demux);
    // Loading left the offset at the end of the file; without the seek the first read would return
    // 0.
    lseek(fd, 0, SEEK_SET);
    t0 = std::chrono::steady_clock::now();
    while ((n = read(fd, block, sizeof block)) > 0) DvkDemux(demux, block, (unsigned long)n, 0);
    double fileTime = Seconds(t0);
    DvkCloseDemux(demux);
    close(fd);

    printf("file            %.1f MB (checksum %llu)\n", mb, (unsigned long long)(sum & 0xFFFF));
    printf("payload         %.1f MB in %llu runs\n", double(payload) / 1e6,
           (unsigned long long)runs);
    printf("memory read     %.0f MB/s\n", mb / readTime);
    printf("doveck memory   %.0f MB/s\n", mb / memTime);
    printf("doveck file     %.0f MB/s\n", mb / fileTime);
    return 0;
}
