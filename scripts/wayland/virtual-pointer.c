// The pointer of the test desktop, which has no input devices: one virtual
// pointer on an output of W x H that lives as long as the desktop, so that
// applications bind their pointers when they start, as they do with a
// mouse. It reads lines from FIFO, each "X Y" (moves there), "X Y click"
// (moves there and presses and releases the left button), "X Y down" and
// "X Y up" (presses or releases it there: a drag is a down, moves and an
// up) or "X Y scroll N" (turns the wheel there N notches, down the page
// for N > 0, up for N < 0).
//
//   virtual-pointer W H FIFO
//
// Exits 1 when the compositor offers no virtual pointer or goes away.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include "virtual-pointer-client.h"

static struct wl_seat* seat;
static struct zwlr_virtual_pointer_manager_v1* manager;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  (void)data, (void)version;
  if (strcmp(interface, wl_seat_interface.name) == 0) seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
  if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}
static void global_remove(void* data, struct wl_registry* registry, uint32_t name) { (void)data, (void)registry, (void)name; }
static const struct wl_registry_listener listener = {global, global_remove};

static uint32_t now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

static void button(struct zwlr_virtual_pointer_v1* pointer, uint32_t state) {
  const uint32_t left = 0x110;  // BTN_LEFT
  zwlr_virtual_pointer_v1_button(pointer, now_ms(), left, state);
  zwlr_virtual_pointer_v1_frame(pointer);
}

// N notches of the vertical wheel, one frame each, as a mouse sends them.
static void wheel(struct zwlr_virtual_pointer_v1* pointer, int notches) {
  const int step = notches > 0 ? 1 : -1;
  for (int i = 0; i != notches; i += step) {
    const uint32_t t = now_ms();
    zwlr_virtual_pointer_v1_axis_source(pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
    zwlr_virtual_pointer_v1_axis_discrete(pointer, t, WL_POINTER_AXIS_VERTICAL_SCROLL, wl_fixed_from_int(15 * step), step);
    zwlr_virtual_pointer_v1_frame(pointer);
  }
}

// One command line; 0 when it is not one.
static int run(struct wl_display* display, struct zwlr_virtual_pointer_v1* pointer, uint32_t w, uint32_t h,
               const char* line) {
  unsigned x = 0, y = 0;
  char what[16] = "";
  int amount = 0;
  if (sscanf(line, "%u %u %15s %d", &x, &y, what, &amount) < 2) return 0;
  // Through a point beside it: a pointer already there would not move, and
  // a window that mapped under it since would not hear of it.
  for (int i = 1; i >= 0; --i) {
    zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), x + (unsigned)i, y, w, h);
    zwlr_virtual_pointer_v1_frame(pointer);
    if (wl_display_roundtrip(display) < 0) return -1;
  }
  if (strcmp(what, "down") == 0 || strcmp(what, "up") == 0) {
    usleep(100 * 1000);  // the hover first, as for a click
    button(pointer, strcmp(what, "down") == 0);
  } else if (strcmp(what, "scroll") == 0) {
    wheel(pointer, amount);
  } else if (strcmp(what, "click") == 0) {
    // A hand rests a moment before it presses: toolkits take the hover from
    // the motion before they take the press.
    usleep(150 * 1000);
    button(pointer, 1);
    if (wl_display_roundtrip(display) < 0) return -1;
    usleep(30 * 1000);  // a press lasts a moment, as a finger's does
    button(pointer, 0);
  }
  return wl_display_roundtrip(display) < 0 ? -1 : 1;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: virtual-pointer W H FIFO\n");
    return 2;
  }
  const uint32_t w = (uint32_t)atoi(argv[1]), h = (uint32_t)atoi(argv[2]);
  // Opened for writing too, so that a writer closing it is no end of input.
  const int fifo = open(argv[3], O_RDWR | O_CLOEXEC);
  if (fifo < 0) {
    fprintf(stderr, "virtual-pointer: %s: %s\n", argv[3], strerror(errno));
    return 1;
  }
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "virtual-pointer: no Wayland display\n");
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, NULL);
  wl_display_roundtrip(display);
  if (!manager || !seat) {
    fprintf(stderr, "virtual-pointer: the compositor offers no virtual pointer\n");
    return 1;
  }
  struct zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
  wl_display_roundtrip(display);

  char pending[4096];
  size_t used = 0;
  for (;;) {
    struct pollfd fds[2] = {{fifo, POLLIN, 0}, {wl_display_get_fd(display), POLLIN, 0}};
    wl_display_flush(display);
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (fds[1].revents & (POLLERR | POLLHUP)) return 1;
    if ((fds[1].revents & POLLIN) && wl_display_dispatch(display) < 0) return 1;
    if (!(fds[0].revents & POLLIN)) continue;
    const ssize_t n = read(fifo, pending + used, sizeof pending - 1 - used);
    if (n <= 0) continue;
    used += (size_t)n;
    pending[used] = '\0';
    char* line = pending;
    for (char* end; (end = strchr(line, '\n')); line = end + 1) {
      *end = '\0';
      fprintf(stderr, "virtual-pointer: %s\n", line);  // the log says what the tests did
      if (run(display, pointer, w, h, line) < 0) return 1;
    }
    used = strlen(line);
    memmove(pending, line, used);
    if (used == sizeof pending - 1) used = 0;  // a line too long for any command
  }
}
