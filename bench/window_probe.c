/* Measures a window program from outside, in the X server it runs on, as a
 * user meets it. Each run starts PROGRAM afresh and measures:
 *
 *   first frame  from the exec to the pixel FX,FY of its window (once mapped)
 *                showing the colour C (its first frame is on the screen);
 *   memory       after SETTLE_MS more, its proportional set size (Pss of
 *                /proc/PID/smaps_rollup) and whether a 3-D driver is mapped
 *                (libGL, libEGL, libgallium, a *_dri.so or swrast);
 *   key          from sending it the key "x" (XSendEvent) to the first
 *                change of the rectangle KX,KY,KW,KH of its window;
 *   resize       from resizing its window to RW x RH (XResizeWindow) to the
 *                pixel RW-1,0 showing the colour C (repainted at the new size);
 *
 * then ends it with SIGTERM. The X server is read through the root window
 * (the program's window is the only one on it). Prints one line of medians
 * (and the fastest of each):
 *
 *   first_frame_ms=.. pss_kb=.. gl=0|1 key_ms=.. resize_ms=.. (min ...)
 *
 *   window_probe RUNS SETTLE_MS FX,FY C KX,KY,KW,KH RWxRH -- PROGRAM ARGS...
 *
 * C is a colour as hexadecimal RRGGBB. Exit 1 when a run failed (a message
 * on standard error says which step).
 */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int ignore_errors(Display *d, XErrorEvent *e) {
    (void)d;
    (void)e;
    return 0;
}

/* A rectangle of the root window as 0xRRGGBB values; 0 when it cannot be read. */
static int read_root(Display *d, int x, int y, int w, int h, unsigned long *out) {
    XImage *image = XGetImage(d, DefaultRootWindow(d), x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    if (!image) return 0;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) out[j * w + i] = XGetPixel(image, i, j) & 0xFFFFFF;
    XDestroyImage(image);
    return 1;
}

static long pss_kb(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/smaps_rollup", (int)pid);
    FILE *f = fopen(path, "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "Pss: %ld kB", &kb) == 1) break;
    fclose(f);
    return kb;
}

static int maps_3d_driver(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/maps", (int)pid);
    FILE *f = fopen(path, "r");
    if (!f) return -1;
    char line[1024];
    int found = 0;
    while (fgets(line, sizeof line, f))
        if (strstr(line, "libGL") || strstr(line, "libEGL") || strstr(line, "libgallium") || strstr(line, "_dri.so") ||
            strstr(line, "swrast"))
            found = 1;
    fclose(f);
    return found;
}

static int compare_doubles(const void *a, const void *b) {
    const double x = *(const double *)a, y = *(const double *)b;
    return x < y ? -1 : x > y;
}

static double median(double *v, int n) {
    qsort(v, (size_t)n, sizeof *v, compare_doubles);
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

/* Waits (at most `limit_ms`) for the next MapNotify of a top-level window. */
static Window wait_for_map(Display *d, double limit_ms) {
    const double end = now_ms() + limit_ms;
    struct pollfd fd = {ConnectionNumber(d), POLLIN, 0};
    for (;;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify && !e.xmap.override_redirect) return e.xmap.window;
        }
        const double left = end - now_ms();
        if (left <= 0) return 0;
        poll(&fd, 1, (int)left + 1);
    }
}

struct Run {
    double first_frame, key, resize;
    long pss;
    int gl;
};

static const char *step = "";

static int one_run(Display *d, char **argv, int settle_ms, int fx, int fy, unsigned long colour, const int key_rect[4],
                   int rw, int rh, struct Run *run) {
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, True);
    const double start = now_ms();
    const pid_t pid = fork();
    if (pid < 0) return 0;
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv);
        _exit(127);
    }
    int ok = 0;
    step = "the window did not appear";
    const Window window = wait_for_map(d, 10000);
    XSelectInput(d, DefaultRootWindow(d), NoEventMask);
    int wx = 0, wy = 0;
    Window child;
    if (!window || !XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &wx, &wy, &child)) goto end;

    step = "the first frame did not show";
    for (;;) {
        unsigned long p = 0;
        if (read_root(d, wx + fx, wy + fy, 1, 1, &p) && p == colour) break;
        if (now_ms() - start > 10000) goto end;
        usleep(200);
    }
    run->first_frame = now_ms() - start;

    usleep((useconds_t)settle_ms * 1000);
    run->pss = pss_kb(pid);
    run->gl = maps_3d_driver(pid);

    step = "the key changed nothing";
    {
        const int kx = key_rect[0], ky = key_rect[1], kw = key_rect[2], kh = key_rect[3];
        unsigned long *before = calloc((size_t)kw * (size_t)kh, sizeof *before);
        unsigned long *after = calloc((size_t)kw * (size_t)kh, sizeof *after);
        if (!before || !after || !read_root(d, wx + kx, wy + ky, kw, kh, before)) goto key_done;
        XKeyEvent key = {0};
        key.display = d;
        key.window = window;
        key.root = DefaultRootWindow(d);
        key.subwindow = None;
        key.time = CurrentTime;
        key.same_screen = True;
        key.keycode = XKeysymToKeycode(d, XK_x);
        const double pressed = now_ms();
        key.type = KeyPress;
        XSendEvent(d, window, True, KeyPressMask, (XEvent *)&key);
        key.type = KeyRelease;
        XSendEvent(d, window, True, KeyReleaseMask, (XEvent *)&key);
        XFlush(d);
        for (;;) {
            if (read_root(d, wx + kx, wy + ky, kw, kh, after) &&
                memcmp(before, after, (size_t)kw * (size_t)kh * sizeof *after) != 0)
                break;
            if (now_ms() - pressed > 5000) goto key_done;
            usleep(200);
        }
        run->key = now_ms() - pressed;
        ok = 1;
    key_done:
        free(before);
        free(after);
        if (!ok) goto end;
        ok = 0;
    }

    step = "the window was not repainted at its new size";
    {
        const double resized = now_ms();
        XResizeWindow(d, window, (unsigned)rw, (unsigned)rh);
        XFlush(d);
        for (;;) {
            unsigned long p = 0;
            if (read_root(d, wx + rw - 1, wy, 1, 1, &p) && p == colour) break;
            if (now_ms() - resized > 5000) goto end;
            usleep(200);
        }
        run->resize = now_ms() - resized;
    }
    ok = 1;
end:
    kill(pid, SIGTERM);
    int status = 0;
    for (int tries = 0; tries < 500; ++tries) {
        if (waitpid(pid, &status, WNOHANG) == pid) return ok;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return ok;
}

int main(int argc, char **argv) {
    int sep = 1;
    while (sep < argc && strcmp(argv[sep], "--") != 0) ++sep;
    int fx, fy, key_rect[4], rw, rh;
    unsigned long colour;
    if (sep != 7 || sep + 1 >= argc || sscanf(argv[3], "%d,%d", &fx, &fy) != 2 ||
        sscanf(argv[4], "%lx", &colour) != 1 ||
        sscanf(argv[5], "%d,%d,%d,%d", &key_rect[0], &key_rect[1], &key_rect[2], &key_rect[3]) != 4 ||
        sscanf(argv[6], "%dx%d", &rw, &rh) != 2) {
        fprintf(stderr, "usage: window_probe RUNS SETTLE_MS FX,FY RRGGBB KX,KY,KW,KH RWxRH -- PROGRAM ARGS...\n");
        return 2;
    }
    const int runs = atoi(argv[1]);
    const int settle_ms = atoi(argv[2]);
    Display *d = XOpenDisplay(NULL);
    if (!d || runs < 1) {
        fprintf(stderr, "window_probe: no display\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    double first[64], key[64], resize[64], pss[64];
    int gl = 0;
    const int n = runs > 64 ? 64 : runs;
    for (int i = 0; i < n; ++i) {
        struct Run run = {0};
        if (!one_run(d, argv + sep + 1, settle_ms, fx, fy, colour, key_rect, rw, rh, &run)) {
            fprintf(stderr, "window_probe: run %d: %s\n", i + 1, step);
            return 1;
        }
        first[i] = run.first_frame;
        key[i] = run.key;
        resize[i] = run.resize;
        pss[i] = (double)run.pss;
        gl |= run.gl;
        usleep(100000);
    }
    const double first_median = median(first, n), key_median = median(key, n), resize_median = median(resize, n),
                 pss_median = median(pss, n);
    printf("first_frame_ms=%.1f pss_kb=%.0f gl=%d key_ms=%.2f resize_ms=%.2f (min first_frame %.1f, key %.2f, "
           "resize %.2f)\n",
           first_median, pss_median, gl, key_median, resize_median, first[0], key[0], resize[0]);
    XCloseDisplay(d);
    return 0;
}
