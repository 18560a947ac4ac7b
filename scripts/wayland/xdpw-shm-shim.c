/* Preloaded into xdg-desktop-portal-wlr of the test session only.
 *
 * Without a GPU, wlroots' pixman renderer offers screencopy frames as wl_shm
 * buffers alone, and xdg-desktop-portal-wlr 0.7 then refuses ScreenCast.Start
 * ("unable to receive a valid format from wlr_screencopy") because it waits for
 * a linux_dmabuf event too. This forwards a matching linux_dmabuf event after
 * each wl_shm buffer event; with no gbm device the portal still negotiates
 * MemFd buffers with PipeWire, so frames arrive as BGRx in shared memory. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

struct wl_proxy;
const char *wl_proxy_get_class(struct wl_proxy *proxy);

struct frame_listener { /* zwlr_screencopy_frame_v1 events, version 3 order */
	void (*buffer)(void *, struct wl_proxy *, uint32_t, uint32_t, uint32_t, uint32_t);
	void (*flags)(void *, struct wl_proxy *, uint32_t);
	void (*ready)(void *, struct wl_proxy *, uint32_t, uint32_t, uint32_t);
	void (*failed)(void *, struct wl_proxy *);
	void (*damage)(void *, struct wl_proxy *, uint32_t, uint32_t, uint32_t, uint32_t);
	void (*linux_dmabuf)(void *, struct wl_proxy *, uint32_t, uint32_t, uint32_t);
	void (*buffer_done)(void *, struct wl_proxy *);
};

static const struct frame_listener *orig;
static int active;

/* Only the portal itself: the programs it starts have other listeners. */
__attribute__((constructor)) static void init(void) {
	char exe[256];
	ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
	exe[n > 0 ? n : 0] = 0;
	active = n > 0 && strstr(exe, "xdg-desktop-portal-wlr") != NULL;
	unsetenv("LD_PRELOAD");
}

/* wl_shm argb8888/xrgb8888 are 0 and 1; DRM fourcc codes elsewhere */
static uint32_t shm_to_drm(uint32_t f) { return f == 0 ? 0x34325241 : f == 1 ? 0x34325258 : f; }

static void on_buffer(void *d, struct wl_proxy *f, uint32_t fmt, uint32_t w, uint32_t h, uint32_t stride) {
	orig->buffer(d, f, fmt, w, h, stride);
	if (orig->linux_dmabuf) orig->linux_dmabuf(d, f, shm_to_drm(fmt), w, h);
}
static void on_flags(void *d, struct wl_proxy *f, uint32_t a) { orig->flags(d, f, a); }
static void on_ready(void *d, struct wl_proxy *f, uint32_t a, uint32_t b, uint32_t c) { orig->ready(d, f, a, b, c); }
static void on_failed(void *d, struct wl_proxy *f) { orig->failed(d, f); }
static void on_damage(void *d, struct wl_proxy *f, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
	if (orig->damage) orig->damage(d, f, x, y, w, h);
}
static void on_dmabuf(void *d, struct wl_proxy *f, uint32_t fmt, uint32_t w, uint32_t h) {
	if (orig->linux_dmabuf) orig->linux_dmabuf(d, f, fmt, w, h);
}
static void on_done(void *d, struct wl_proxy *f) { if (orig->buffer_done) orig->buffer_done(d, f); }

static const struct frame_listener shim = {on_buffer, on_flags, on_ready, on_failed, on_damage, on_dmabuf, on_done};

int wl_proxy_add_listener(struct wl_proxy *p, void (**impl)(void), void *data) {
	static int (*real)(struct wl_proxy *, void (**)(void), void *);
	if (!real) real = (int (*)(struct wl_proxy *, void (**)(void), void *))dlsym(RTLD_NEXT, "wl_proxy_add_listener");
	if (active && strcmp(wl_proxy_get_class(p), "zwlr_screencopy_frame_v1") == 0 &&
	    (!orig || orig == (const struct frame_listener *)impl)) {
		orig = (const struct frame_listener *)impl;
		return real(p, (void (**)(void))&shim, data);
	}
	return real(p, impl, data);
}
