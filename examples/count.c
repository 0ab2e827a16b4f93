/* Prints the byte histogram of a file: one line "value count" per value that
 * occurs, with the kernel on standard error.  count FILE */
#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <ostrivane/histogram.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    FILE* f = fopen(argv[1], "rb");
    if (f == NULL) {
        perror(argv[1]);
        return 1;
    }
    uint64_t counts[256] = {0};
    static unsigned char block[1 << 16];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) {
        if (ostrivane_add_bytes(block, n, counts) != 0) return 1;
    }
    const int read_error = ferror(f) ? errno : 0;
    fclose(f);
    if (read_error != 0) {
        fprintf(stderr, "%s: %s\n", argv[1], strerror(read_error));
        return 1;
    }
    for (int b = 0; b < 256; ++b)
        if (counts[b] != 0) printf("%d %" PRIu64 "\n", b, counts[b]);
    /* A full disk or a closed pipe shows only when the output is flushed. */
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "%s: cannot write the counts: %s\n", argv[0], strerror(errno));
        return 1;
    }
    fprintf(stderr, "kernel: %s\n", ostrivane_kernel_name());
    return 0;
}
