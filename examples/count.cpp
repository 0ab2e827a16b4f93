// Prints the byte histogram of a file, counted on every thread: one line
// "value count" per value that occurs, with the kernel on standard error.
//   count-cpp FILE
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <vector>

#include <ostrivane/histogram.hpp>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FILE\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << argv[1] << ": cannot open\n";
        return 1;
    }
    const std::vector<char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const ostrivane::byte_counts counts = ostrivane::count_bytes_parallel(std::as_bytes(std::span(file)));
    for (int b = 0; b < 256; ++b)
        if (counts[b] != 0) std::cout << b << ' ' << counts[b] << '\n';
    std::cerr << "kernel: " << ostrivane::kernel_name() << '\n';
    return 0;
}
