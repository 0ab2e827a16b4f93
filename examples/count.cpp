// Prints the byte histogram of a file, counted on every thread: one line
// "value count" per value that occurs, with the kernel on standard error.
//   count-cpp FILE
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <vector>

#include <ostrivane/histogram.hpp>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FILE\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << argv[1] << ": " << std::strerror(errno) << '\n';
        return 1;
    }
    std::vector<char> file;
    try {
        // A read error (a directory, a device that fails) throws from inside
        // the stream buffer, whatever the stream's exception mask.
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        std::cerr << argv[1] << ": " << std::strerror(errno) << '\n';
        return 1;
    }
    if (in.bad()) {
        std::cerr << argv[1] << ": read error\n";
        return 1;
    }
    const ostrivane::byte_counts counts = ostrivane::count_bytes_parallel(std::as_bytes(std::span(file)));
    for (int b = 0; b < 256; ++b)
        if (counts[b] != 0) std::cout << b << ' ' << counts[b] << '\n';
    // A full disk or a closed pipe shows only when the output is flushed.
    if (!std::cout.flush()) {
        std::cerr << argv[0] << ": cannot write the counts: " << std::strerror(errno) << '\n';
        return 1;
    }
    std::cerr << "kernel: " << ostrivane::kernel_name() << '\n';
    return 0;
}
