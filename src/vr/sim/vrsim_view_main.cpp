// veltrun-vrsim-view: shows a dashboard overlay of the simulated SteamVR in a desktop window and
// plays the user's pointer on it, so the panel can be used without a headset.
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vr/sim/endpoint.h"
#include "vr/sim/sim_control.h"
#include "vr/sim/view_picture.h"

// Last: Xlib defines macros (Status, None, True) that would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

constexpr const char kUsage[] =
    "Usage: veltrun-vrsim-view [--socket PATH] [KEY]\n"
    "\n"
    "Shows the dashboard overlay KEY (default halvick.veltrun-panel) of the simulated SteamVR at\n"
    "PATH (default as for veltrun-vrsim) and sends the mouse to it as the dashboard's pointer.\n"
    "Keys: d opens or closes the dashboard on it, c presses its close button, q or Escape quits.\n";

// Time between two status requests to the simulator, about 30 a second. Input does not wait for
// it, since the main loop also wakes on X events.
constexpr int kRefreshMs = 33;

// Joins the control connection to one X window. refresh() brings in the overlay's state and
// picture, draw() shows the picture, and handle() turns X events into control calls. open() must
// have succeeded before any of these is used.
struct Viewer {
  std::string key;
  vrsim::Control control;
  Display* display = nullptr;
  Window window = 0;
  GC gc = nullptr;
  Atom deleteWindow = 0;
  uint32_t width = 1200, height = 700;  // window size; follows the picture
  std::vector<uint8_t> pixels;          // BGRX of the picture shown, width x height
  // Serial of the picture held in `pixels`; refresh() fetches a new one only when the reported
  // serial differs.
  uint64_t serial = 0;
  bool visible = false;
  bool dashboardOpen = false;
  std::string title;

  // open() can fail halfway, so each resource is tested. The display closes last because the other
  // two calls need it.
  ~Viewer() {
    if (display) {
      if (gc) XFreeGC(display, gc);
      if (window) XDestroyWindow(display, window);
      XCloseDisplay(display);
    }
  }

  bool open(std::string& error) {
    display = XOpenDisplay(nullptr);
    if (!display) {
      error = "cannot open the X display (is DISPLAY set?)";
      return false;
    }
    int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    // The pixels are sent to the server as they are, with blue in the lowest byte and red in the
    // third, so the visual's masks must match that layout.
    if (DefaultDepth(display, screen) < 24 || visual->red_mask != 0xff0000 || visual->blue_mask != 0xff) {
      error = "the display is not 24-bit TrueColor";
      return false;
    }
    window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 0,
                                 BlackPixel(display, screen), BlackPixel(display, screen));
    XSelectInput(display, window,
                 ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     LeaveWindowMask);
    // Asks the window manager to send a ClientMessage when the window is closed instead of cutting
    // the connection, so that handle() can end the loop normally.
    deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    gc = XCreateGC(display, window, 0, nullptr);
    XMapWindow(display, window);
    return true;
  }

  void draw() {
    // Before the first picture `pixels` is empty while the window size is already 1200 x 700, so
    // an early Expose draws nothing. It also keeps XPutImage from reading past the vector.
    if (pixels.size() != size_t{width} * height * 4) return;
    XImage* image = XCreateImage(display, DefaultVisual(display, DefaultScreen(display)),
                                 static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display))),
                                 ZPixmap, 0, reinterpret_cast<char*>(pixels.data()), width, height, 32, 0);
    if (!image) return;
    XPutImage(display, window, gc, image, 0, 0, 0, 0, width, height);
    image->data = nullptr;  // the vector owns the bytes
    XDestroyImage(image);
    XFlush(display);
  }

  // Takes the overlay's state and, when its picture changed, the picture. False when the
  // simulated SteamVR has gone.
  bool refresh(std::string& error) {
    vrsim::SimStatus status;
    if (!control.status(status, error)) return false;
    const vrsim::OverlayInfo* overlay = status.overlay(key);
    visible = overlay && overlay->visible;
    dashboardOpen = status.dashboardOpen;
    // The first match wins. An overlay with a texture that is not visible while the dashboard is
    // open gives "dashboard shows another overlay".
    std::string state = !overlay               ? "waiting for the overlay"
                        : !overlay->hasTexture ? "no picture yet"
                        : visible              ? "dashboard open"
                        : status.dashboardOpen ? "dashboard shows another overlay"
                                               : "dashboard closed";
    std::string wanted =
        (overlay ? overlay->name : key) + " - " + state + "  (d: dashboard, c: close, q: quit)";
    // Set only when it changes, to spare an X request on each refresh.
    if (wanted != title) {
      title = wanted;
      XStoreName(display, window, title.c_str());
    }
    if (!overlay || !overlay->hasTexture || overlay->textureSerial == serial) return true;
    vrsim::TexturePixels picture;
    std::string ignored;
    // A refused request is no reason to end while the connection holds: `serial` stays as it was,
    // so the next refresh tries again.
    if (!control.texture(key, false, picture, ignored)) return control.connected();
    // Taken from the picture itself, since the overlay may have changed between the status and
    // texture requests.
    serial = picture.serial;
    pixels = vrsim::blendForView(picture.rgba);
    // The window takes the picture's size, so mouse positions in it are picture pixels without
    // scaling. Both fields must change before draw(), which checks them against `pixels`.
    if (picture.width != width || picture.height != height) {
      width = picture.width;
      height = picture.height;
      XResizeWindow(display, window, width, height);
    }
    draw();
    return true;
  }

  // The pointer only reaches a visible overlay, as in the headset; refusals are not errors here.
  void pointer(vrsim::MouseAction action, int x, int y, unsigned button = Button1) {
    if (!visible && action != vrsim::MouseAction::Leave) return;
    uint32_t vrButton = button == Button3   ? vr::VRMouseButton_Right
                        : button == Button2 ? vr::VRMouseButton_Middle
                                            : vr::VRMouseButton_Left;
    std::string ignored;
    control.mouse(action, key, x, y, ignored, vrButton);
  }

  // False when the viewer should end.
  bool handle(XEvent& event) {
    std::string ignored;
    switch (event.type) {
      case Expose: draw(); break;
      case MotionNotify: pointer(vrsim::MouseAction::Move, event.xmotion.x, event.xmotion.y); break;
      case ButtonPress:
      case ButtonRelease:
        if (event.xbutton.button > Button3) break;  // wheel
        pointer(event.type == ButtonPress ? vrsim::MouseAction::Down : vrsim::MouseAction::Up,
                event.xbutton.x, event.xbutton.y, event.xbutton.button);
        break;
      case LeaveNotify:
        if (visible) pointer(vrsim::MouseAction::Leave, 0, 0);
        break;
      case KeyPress: {
        // Index 0 is the key without modifiers, so Shift or Caps Lock makes no difference.
        KeySym sym = XLookupKeysym(&event.xkey, 0);
        if (sym == XK_q || sym == XK_Escape) return false;
        // Goes by the last refresh. If the dashboard is open on another overlay, `visible` is
        // false and d switches it to this one.
        if (sym == XK_d && visible)
          control.closeDashboard(ignored);
        else if (sym == XK_d)
          control.openDashboard(key, ignored);
        if (sym == XK_c) control.pressClose(key, ignored);
        break;
      }
      case ClientMessage:
        if (static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) return false;
        break;
      default: break;
    }
    return true;
  }
};

}  // namespace

// Exits with 0 after help or a normal quit, 1 when the simulator or display cannot be reached or
// the simulator goes away, and 2 for a bad argument.
int main(int argc, char** argv) {
  std::string socketPath;
  std::string key = "halvick.veltrun-panel";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // A trailing --socket without a path falls through to the unknown-option error.
    if (a == "--socket" && i + 1 < argc) {
      socketPath = argv[++i];
    } else if (!a.empty() && a[0] != '-') {
      key = a;
    } else {
      std::fprintf(stderr, "veltrun-vrsim-view: unknown option %s\n\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  if (socketPath.empty()) socketPath = vrsim::defaultSocketPath();

  Viewer viewer;
  viewer.key = key;
  std::string error;
  if (!viewer.control.connect(socketPath, error) || !viewer.open(error)) {
    std::fprintf(stderr, "veltrun-vrsim-view: %s\n", error.c_str());
    return 1;
  }
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    while (XPending(viewer.display)) {
      XEvent event;
      XNextEvent(viewer.display, &event);
      if (!viewer.handle(event)) return 0;
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= next) {
      if (!viewer.refresh(error)) {
        std::fprintf(stderr, "veltrun-vrsim-view: %s\n", error.c_str());
        return 1;
      }
      // Counted from now rather than from the missed deadline, so a slow refresh is not followed
      // by a burst of them.
      next = now + std::chrono::milliseconds(kRefreshMs);
    }
    auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
    pollfd fd{ConnectionNumber(viewer.display), POLLIN, 0};
    // A negative timeout would make poll wait without limit, so an overdue refresh polls with 0.
    // If a refresh took 5 ms, about 28 ms remain.
    poll(&fd, 1, wait.count() > 0 ? static_cast<int>(wait.count()) : 0);
  }
}
