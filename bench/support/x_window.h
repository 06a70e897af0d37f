#pragma once
// Working a program's window from outside, as a player and a window manager
// do: find it by its process, press in it with the X test extension, read what
// the screen shows there, and ping it (_NET_WM_PING, which GTK answers from its
// main loop, so the answer's wait is the wait of that loop).
//
// Each Display is used by one thread only.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qx::bench {

// A window mapped and gone before it is looked at is no error here.
inline int ignore_x_errors(Display*, XErrorEvent*) {
  return 0;
}

inline std::optional<long> window_pid(Display* dpy, Window w) {
  const Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", True);
  if (pid_atom == None) return std::nullopt;
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                         &data) != Success ||
      !data)
    return std::nullopt;
  std::optional<long> pid;
  if (items == 1 && format == 32) pid = *reinterpret_cast<long*>(data);
  XFree(data);
  return pid;
}

// The viewable top-level window of `pid` with the given size, if there is one now.
inline std::optional<Window> find_window(Display* dpy, pid_t pid, int width, int height) {
  Window root_ret, parent;
  Window* children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent, &children, &n)) return {};
  std::optional<Window> found;
  for (unsigned i = 0; i < n && !found; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) continue;
    if (a.width != width || a.height != height) continue;
    if (window_pid(dpy, children[i]) == pid) found = children[i];
  }
  if (children) XFree(children);
  return found;
}

// The window's top-left corner on the screen.
inline std::pair<int, int> window_origin(Display* dpy, Window w) {
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
  return {x, y};
}

inline void pointer_to(Display* dpy, int x, int y) {
  XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
  XFlush(dpy);
}

inline void press(Display* dpy, int x, int y) {
  pointer_to(dpy, x, y);
  XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
  XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
  XFlush(dpy);
}

// The pixels of a rectangle of the screen.
inline std::vector<unsigned long> screen_pixels(Display* dpy, int x, int y, int w, int h) {
  std::vector<unsigned long> out;
  XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(w),
                          static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!img) return out;
  out.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) out.push_back(XGetPixel(img, i, j) & 0xFFFFFF);
  XDestroyImage(img);
  return out;
}

// Pings `w` and waits up to `limit` for its answer; the wait, or nothing.
// `dpy` must have selected SubstructureNotifyMask on the root window (answers
// go there) and be used for nothing else meanwhile.
inline std::optional<std::chrono::duration<double, std::milli>> ping(
    Display* dpy, Window w, long serial, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  const Atom ping_atom = XInternAtom(dpy, "_NET_WM_PING", False);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = protocols;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(ping_atom);
  ev.xclient.data.l[1] = serial;
  ev.xclient.data.l[2] = static_cast<long>(w);
  const auto sent = Clock::now();
  XSendEvent(dpy, w, False, NoEventMask, &ev);
  XFlush(dpy);
  const auto deadline = sent + limit;
  while (Clock::now() < deadline) {
    while (XPending(dpy) > 0) {
      XEvent in;
      XNextEvent(dpy, &in);
      if (in.type == ClientMessage && in.xclient.message_type == protocols &&
          static_cast<Atom>(in.xclient.data.l[0]) == ping_atom && in.xclient.data.l[1] == serial)
        return Clock::now() - sent;
    }
    pollfd p{ConnectionNumber(dpy), POLLIN, 0};
    ::poll(&p, 1, 5);
  }
  return std::nullopt;
}

}  // namespace qx::bench
