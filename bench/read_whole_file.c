/* The floor that loading a brain is measured against: a program that opens a
 * file, learns its size, reads it whole into a block of fresh memory and
 * ends, which is the least any program that loads the file must do. The
 * block starts at a page (as the brain's own block starts at a whole cache
 * line), so that the kernel's copy runs at its best.
 *   read_whole_file FILE */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: read_whole_file FILE\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) {
        perror(argv[1]);
        return 1;
    }
    const size_t size = (size_t)info.st_size;
    void* block = NULL;
    if (posix_memalign(&block, 4096, size ? size : 1) != 0) return 1;
    size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd, (char*)block + done, size - done);
        if (got <= 0) {
            perror(argv[1]);
            return 1;
        }
        done += (size_t)got;
    }
    close(fd);
    free(block);
    return 0;
}
