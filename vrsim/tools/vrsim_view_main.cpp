// veltrun-vrsim-view: the simulated SteamVR's dashboard in a desktop window (plain Xlib), so that a
// person can see and use an application's dashboard panel without a headset.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "vrsim/common/endpoint.h"
#include "vrsim/control/sim_control.h"
#include "vrsim/control/view_picture.h"

// Last: Xlib's macros (Status, None, Bool) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

using Clock = std::chrono::steady_clock;
using vrsim::MouseAction;

constexpr const char kUsage[] =
    "Usage: veltrun-vrsim-view [--socket PATH] [--key KEY] [--connect-timeout MS]\n"
    "\n"
    "Shows the simulated SteamVR's dashboard in a window. Once the dashboard overlay KEY\n"
    "(default halvick.veltrun-panel) exists, it opens the dashboard on it, draws its picture\n"
    "and forwards the mouse to it (left and right buttons). Escape opens or closes the\n"
    "dashboard; closing the window closes it. The title shows the dashboard and the overlays,\n"
    "the window icon the overlay's thumbnail. PATH as for veltrun-vrsim (default:\n"
    "$VELTRUN_VRSIM, else $XDG_RUNTIME_DIR/veltrun-vrsim.sock, else /tmp/veltrun-vrsim-UID.sock).\n";

constexpr const char kDefaultKey[] = "halvick.veltrun-panel";
constexpr int kWindowWidth = 1200, kWindowHeight = 700;
// Limits how often the simulator is asked for its state; X events end the wait early and are
// handled at once.
constexpr auto kPollInterval = std::chrono::milliseconds(33);  // ~30 Hz
constexpr uint32_t kMaxIconEdge = 256;

struct DisplayClose {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayClose>;

// XFreeGC needs the display as well as the GC, so the deleter carries it. The display must still
// be open when the GC goes.
struct GcFree {
  Display* display;
  void operator()(GC gc) const { XFreeGC(display, gc); }
};
using GcPtr = std::unique_ptr<std::remove_pointer_t<GC>, GcFree>;

// The frame's bytes belong to a vector, so XDestroyImage must not free them.
struct ImageFree {
  void operator()(XImage* image) const {
    image->data = nullptr;
    XDestroyImage(image);
  }
};
using ImagePtr = std::unique_ptr<XImage, ImageFree>;

// Owns one X window. An id is a plain number, not a pointer, and a copy would destroy the same
// window twice, so copying is off.
class XWindow {
 public:
  XWindow(Display* display, Window id) : display_(display), id_(id) {}
  ~XWindow() { XDestroyWindow(display_, id_); }
  XWindow(const XWindow&) = delete;
  XWindow& operator=(const XWindow&) = delete;
  Window id() const { return id_; }

 private:
  Display* display_;
  Window id_;
};

// The cast to size_t turns a negative value into a huge one, so the single bound check catches
// every kind without a name and yields "?".
const char* kindName(vrsim::OverlayKind kind) {
  static const char* const kNames[] = {"world", "dashboard", "thumbnail"};
  static_assert(sizeof kNames / sizeof kNames[0] == 3);
  auto i = static_cast<size_t>(kind);
  return i < 3 ? kNames[i] : "?";
}

// Polls the simulator and mirrors one overlay into an X window. open() must succeed before run(),
// whose loop calls tick() for the simulator's state, handle() for X events, and render() and
// present() for the picture. The Control is only referenced, so it must outlive the viewer.
class Viewer {
 public:
  Viewer(vrsim::Control& control, std::string key) : control_(control), key_(std::move(key)) {}

  bool open(std::string& error);
  int run(int signalFd);

 private:
  struct Picture {
    // 0 stands for no picture; fetch() resets the whole struct when the texture goes away.
    vr::VROverlayHandle_t handle = 0;
    vrsim::TexturePixels pixels;
    bool present() const { return handle != 0; }
  };

  bool tick(std::string& fatal);
  bool fetch(const vrsim::OverlayInfo* info, bool thumbnail, Picture& picture);
  void handle(XEvent& event);
  void move(int wx, int wy);
  void button(const XButtonEvent& event, bool press);
  void leave();
  bool send(MouseAction action, double x, double y, uint32_t button = 0);
  void toggleDashboard();
  void render();
  void present();
  void setTitle(const std::string& title);
  void setIcon();
  void report(const std::string& error);

  vrsim::Control& control_;
  std::string key_;
  // Members are destroyed in reverse order, so the display, declared before the window, GC and
  // image, closes last. Moving it below them would free them on a closed connection.
  DisplayPtr display_;
  std::unique_ptr<XWindow> window_;
  GcPtr gc_{nullptr, GcFree{nullptr}};
  Visual* visual_ = nullptr;
  int depth_ = 0;
  // Empty until open() has the visual's colour masks.
  std::optional<vrsim::ViewFormat> format_;
  // Backing store of image_, whose data pointer points in here. Resize it only together with a new
  // image, as render() does, or that pointer dangles.
  std::vector<char> frame_;
  ImagePtr image_;
  Atom protocols_ = 0, deleteWindow_ = 0, netWmName_ = 0, netWmIcon_ = 0, utf8_ = 0;
  int width_ = kWindowWidth, height_ = kWindowHeight;

  // The latest poll's answer; toggleDashboard() also edits it between polls.
  vrsim::SimStatus status_;
  // Whether the previous tick saw the dashboard overlay, so that tick() can tell a new arrival
  // from one already known.
  bool overlayPresent_ = false;
  Picture picture_, thumbnail_;
  bool shown_ = false;  // the dashboard is open on our overlay and it has a picture
  // Where render() last put the picture; move() and button() use it to turn window positions into
  // picture positions.
  vrsim::ViewPlacement placement_;
  // Starts true so that the first pass of the loop draws a frame even before any overlay exists.
  bool dirty_ = true;
  std::string title_, lastError_;
  bool quit_ = false;

  // The pointer as the overlay knows it.
  bool inside_ = false;
  // The buttons whose Down the simulator accepted, as a mask; only these get an Up.
  uint32_t buttons_ = 0;
  // The newest motion not yet forwarded. Later motions overwrite it, so a burst of events costs
  // one request.
  std::optional<std::pair<int, int>> pendingMove_;
  // Position of the last accepted mouse request, used to skip moves that change nothing.
  double lastX_ = -1, lastY_ = -1;
};

bool Viewer::open(std::string& error) {
  display_.reset(XOpenDisplay(nullptr));
  if (!display_) {
    const char* name = std::getenv("DISPLAY");
    error = name && *name ? std::string("cannot open display ") + name : "DISPLAY is not set";
    return false;
  }
  Display* d = display_.get();
  const int screen = DefaultScreen(d);
  visual_ = DefaultVisual(d, screen);
  depth_ = DefaultDepth(d, screen);
  // On a TrueColor visual the masks alone say how a pixel is packed; other classes may go through
  // a colormap, which ViewFormat is not given.
  if (visual_->c_class != TrueColor) {
    error = "the display's default visual is not TrueColor";
    return false;
  }
  format_.emplace(visual_->red_mask, visual_->green_mask, visual_->blue_mask);
  // The server fills newly exposed areas with this colour by itself, before the next frame
  // arrives.
  const unsigned long background =
      format_->pixel(vrsim::kViewBackdrop[0], vrsim::kViewBackdrop[1], vrsim::kViewBackdrop[2]);
  window_ = std::make_unique<XWindow>(d, XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, kWindowWidth,
                                                             kWindowHeight, 0, background, background));
  const Window w = window_->id();
  gc_ = GcPtr(XCreateGC(d, w, 0, nullptr), GcFree{d});
  XSelectInput(d, w,
               ExposureMask | StructureNotifyMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask |
                   PointerMotionMask | LeaveWindowMask);
  protocols_ = XInternAtom(d, "WM_PROTOCOLS", False);
  deleteWindow_ = XInternAtom(d, "WM_DELETE_WINDOW", False);
  netWmName_ = XInternAtom(d, "_NET_WM_NAME", False);
  netWmIcon_ = XInternAtom(d, "_NET_WM_ICON", False);
  utf8_ = XInternAtom(d, "UTF8_STRING", False);
  // Asks the window manager to send a message on close instead of cutting the connection, so that
  // run() still gets to close the dashboard.
  XSetWMProtocols(d, w, &deleteWindow_, 1);
  char name[] = "veltrun-vrsim-view", className[] = "Veltrun-vrsim-view";
  XClassHint hint{name, className};
  XSetClassHint(d, w, &hint);
  // Xlib reads format 32 property data as an array of long, even where long has 64 bits, so a
  // plain pid_t would be too short.
  long pid = getpid();
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  setTitle("veltrun-vrsim-view: connecting");
  XMapWindow(d, w);
  XFlush(d);
  return true;
}

// Returns the exit status: 1 when tick() finds the simulator gone, 0 after a close request or a
// signal.
int Viewer::run(int signalFd) {
  Display* d = display_.get();
  Clock::time_point next = Clock::now();
  std::string fatal;
  while (!quit_) {
    if (Clock::now() >= next) {
      if (!tick(fatal)) {
        std::fprintf(stderr, "veltrun-vrsim-view: %s\n", fatal.c_str());
        return 1;
      }
      // Counted from the end of the tick, so a slow simulator does not cause a run of catch-up
      // ticks.
      next = Clock::now() + kPollInterval;
    }
    // Xlib may already hold events in its own queue, which poll() on the socket cannot see, so the
    // queue is emptied before sleeping.
    while (!quit_ && XPending(d)) {
      XEvent event;
      XNextEvent(d, &event);
      handle(event);
    }
    // Sent after the whole batch, with only the last position. Button events clear it, since they
    // send their own.
    if (pendingMove_) move(pendingMove_->first, pendingMove_->second);
    pendingMove_.reset();
    if (dirty_) {
      render();
      present();
    }
    // Requests sit in Xlib's buffer until flushed; without this the frame could wait there while
    // the loop sleeps.
    XFlush(d);
    if (quit_) break;
    // Clamped because poll() takes a negative timeout as "wait forever": 5 ms overdue gives -5,
    // which becomes 0 and returns at once.
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {signalFd, POLLIN, 0}};
    // Input from X needs no action here; it just ends the wait and the next pass reads it.
    if (poll(fds, 2, static_cast<int>(std::max<long long>(0, wait))) > 0 && (fds[1].revents & POLLIN)) {
      signalfd_siginfo info;
      if (read(signalFd, &info, sizeof info) > 0) quit_ = true;
    }
  }
  // Leaving the window is putting the headset down: the dashboard closes.
  std::string error;
  // Asks afresh instead of using status_, since the dashboard may have moved to another overlay
  // since the last tick; that one is left open.
  vrsim::SimStatus s;
  if (control_.status(s, error) && s.dashboardOpen && s.dashboardKey == key_ &&
      !control_.closeDashboard(error))
    report(error);
  return 0;
}

// One poll of the simulator. False, with `fatal` set, only when the connection is lost or the
// first status request fails; later refusals are reported and the loop goes on.
bool Viewer::tick(std::string& fatal) {
  std::string error;
  if (!control_.connected()) {
    fatal = "lost the connection to the simulated SteamVR";
    return false;
  }
  if (!control_.status(status_, error)) {
    fatal = error;
    return false;
  }
  const vrsim::OverlayInfo* info = status_.overlay(key_);
  const bool present = info && info->kind == vrsim::OverlayKind::Dashboard;
  if (present && !overlayPresent_) {
    // A new panel (or one started again) is opened once; after that the dashboard is the user's.
    if (!control_.openDashboard(key_, error) || !control_.status(status_, error)) report(error);
    // status_ was just filled again, so the earlier pointer must not be used any more.
    info = status_.overlay(key_);
  }
  // Set even if opening was refused, so the request is not repeated on each tick. The overlay has
  // to vanish and return to be opened again.
  overlayPresent_ = present;
  fetch(present ? info : nullptr, false, picture_);
  // The icon is set only on a change, which includes the thumbnail disappearing.
  if (fetch(present ? status_.overlay(key_, true) : nullptr, true, thumbnail_)) setIcon();

  const bool shown = status_.dashboardOpen && status_.dashboardKey == key_ && picture_.present();
  if (shown != shown_) {
    shown_ = shown;
    dirty_ = true;
    // Hiding the overlay ends its focus and any press in the simulator itself.
    inside_ = false;
    buttons_ = 0;
  }

  // For example "veltrun-vrsim-view: dashboard closed | 2 overlays: a (world, visible), b
  // (dashboard, hidden, 800x600)".
  std::string title = "veltrun-vrsim-view: ";
  if (!present) title += "waiting for " + key_ + " | ";
  title +=
      status_.dashboardOpen ? "dashboard open on " + status_.dashboardKey : std::string("dashboard closed");
  title += " | " + std::to_string(status_.overlays.size()) + " overlays";
  for (size_t i = 0; i < status_.overlays.size(); ++i) {
    const vrsim::OverlayInfo& o = status_.overlays[i];
    title += (i ? ", " : ": ") + o.key + " (" + kindName(o.kind) + (o.visible ? ", visible" : ", hidden");
    if (o.hasTexture) title += ", " + std::to_string(o.textureWidth) + "x" + std::to_string(o.textureHeight);
    title += ")";
  }
  setTitle(title);
  return true;
}

// Brings `picture` up to the overlay's current texture; true when it changed.
bool Viewer::fetch(const vrsim::OverlayInfo* info, bool thumbnail, Picture& picture) {
  if (!info || !info->hasTexture) {
    if (!picture.present()) return false;
    picture = Picture{};
    // The thumbnail is not part of the frame, so only the main picture asks for a redraw; |= keeps
    // a request made earlier.
    dirty_ |= !thumbnail;
    return true;
  }
  // Serials start again with a new overlay, so the handle is part of what was drawn.
  if (picture.handle == info->handle && picture.pixels.serial == info->textureSerial) return false;
  std::string error;
  // Fetched into a local so that a failure leaves the old picture, handle and serial as they were,
  // and the next tick tries again.
  vrsim::TexturePixels pixels;
  if (!control_.texture(key_, thumbnail, pixels, error)) {
    report(error);
    return false;
  }
  picture.handle = info->handle;
  picture.pixels = std::move(pixels);
  dirty_ |= !thumbnail;
  return true;
}

void Viewer::handle(XEvent& event) {
  switch (event.type) {
    case Expose:
      // Exposes come in series with count falling to 0; the whole image is copied once, at the
      // last.
      if (event.xexpose.count == 0) present();
      break;
    case ConfigureNotify:
      // This event also comes when the window is merely moved, which needs no new frame.
      if (event.xconfigure.width != width_ || event.xconfigure.height != height_) {
        width_ = event.xconfigure.width;
        height_ = event.xconfigure.height;
        dirty_ = true;
      }
      break;
    case MotionNotify: pendingMove_ = {event.xmotion.x, event.xmotion.y}; break;
    case ButtonPress:
    case ButtonRelease:
      // A motion still waiting is older than this event; sent after it, it would pull the pointer
      // back.
      pendingMove_.reset();
      button(event.xbutton, event.type == ButtonPress);
      break;
    case LeaveNotify:
      pendingMove_.reset();
      // While a button is held, X keeps sending motion and the release to this window, so the
      // leave is put off until button() sees the last release.
      if (!buttons_) leave();
      break;
    case KeyPress:
      // Index 0 is the key without modifiers, so Shift+Escape works too.
      if (XLookupKeysym(&event.xkey, 0) == XK_Escape) toggleDashboard();
      break;
    case ClientMessage:
      if (event.xclient.message_type == protocols_ &&
          static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow_)
        quit_ = true;
      break;
    default: break;
  }
}

void Viewer::move(int wx, int wy) {
  if (!shown_) return;
  double x = 0, y = 0;
  // While a button is held the pointer drags on at the picture's edge.
  if (placement_.toPicture(wx, wy, buttons_ != 0, x, y)) {
    // inside_ is set only once the simulator took the move, so a refused entry is tried again on
    // the next motion.
    if ((x != lastX_ || y != lastY_ || !inside_) && send(MouseAction::Move, x, y)) inside_ = true;
  } else {
    leave();
  }
}

void Viewer::button(const XButtonEvent& event, bool press) {
  // The middle button and the wheel, which X reports as further buttons, map to 0 and are dropped.
  const uint32_t b = event.button == Button1   ? vr::VRMouseButton_Left
                     : event.button == Button3 ? vr::VRMouseButton_Right
                                               : 0;
  if (!b || !shown_) return;
  double x = 0, y = 0;
  if (press) {
    // A press outside the picture is ignored, and so is its release, because its bit in buttons_
    // was never set.
    if (!placement_.toPicture(event.x, event.y, false, x, y)) return;
    // The overlay must know the position before the press, so a Move goes first unless it is
    // already there.
    if (x != lastX_ || y != lastY_ || !inside_) send(MouseAction::Move, x, y);
    if (send(MouseAction::Down, x, y, b)) {
      buttons_ |= b;
      inside_ = true;
    }
    return;
  }
  // A release always follows its press, wherever the pointer went, so nothing stays held.
  if (!(buttons_ & b)) return;
  placement_.toPicture(event.x, event.y, true, x, y);
  send(MouseAction::Up, x, y, b);
  buttons_ &= ~b;
  // With left and right both held, releasing left outside the picture sends no Leave yet;
  // releasing right there does.
  if (!buttons_ && !placement_.contains(event.x, event.y)) leave();
}

void Viewer::leave() {
  if (!inside_) return;
  // Cleared before sending, so Leave goes out once per visit, and the next move is sent even if
  // its coordinates equal the last ones.
  inside_ = false;
  send(MouseAction::Leave, 0, 0);
}

// Moves and leaves pass no button, and left stands in for it. The position is remembered only on
// success, so a refused move does not count as made.
bool Viewer::send(MouseAction action, double x, double y, uint32_t button) {
  std::string error;
  if (!control_.mouse(action, key_, x, y, error, button ? button : uint32_t(vr::VRMouseButton_Left))) {
    report(error);
    return false;
  }
  lastX_ = x;
  lastY_ = y;
  return true;
}

void Viewer::toggleDashboard() {
  std::string error;
  // Open on another overlay counts as closed here, so Escape then brings the dashboard to ours.
  const bool open = status_.dashboardOpen && status_.dashboardKey == key_;
  if (!(open ? control_.closeDashboard(error) : control_.openDashboard(key_, error))) {
    report(error);
    return;
  }
  // A second Escape before the next poll toggles back.
  status_.dashboardOpen = !open;
  status_.dashboardKey = key_;
}

// Composes the frame in memory; present() copies it to the window. Also refreshes placement_, so
// pointer positions match what was drawn.
void Viewer::render() {
  dirty_ = false;
  if (width_ <= 0 || height_ <= 0) return;
  Display* d = display_.get();
  if (!image_ || image_->width != width_ || image_->height != height_) {
    image_.reset();
    // Created without data because Xlib works out bytes_per_line, which the buffer size needs. At
    // 32 bits per pixel a 1200x700 window takes 4800 bytes a line, 3,360,000 in all.
    image_.reset(XCreateImage(d, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                              static_cast<unsigned>(width_), static_cast<unsigned>(height_), 32, 0));
    if (!image_) return;
    // Whole words in this machine's order; XPutImage swaps them for a server of the other order.
    if (image_->bits_per_pixel == 32)
      image_->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    frame_.assign(static_cast<size_t>(image_->bytes_per_line) * static_cast<size_t>(height_), 0);
    image_->data = frame_.data();
  }
  const vrsim::TexturePixels& pic = picture_.pixels;
  placement_ = shown_ ? vrsim::placeView(pic.width, pic.height, width_, height_) : vrsim::ViewPlacement{};
  const std::vector<unsigned long> pixels =
      vrsim::composeView(shown_ ? pic.rgba.data() : nullptr, placement_, width_, height_, *format_);
  for (int y = 0; y < height_; ++y) {
    const unsigned long* row = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width_);
    // The usual layout is written directly, each pixel narrowed from unsigned long to 4 bytes;
    // XPutPixel handles other layouts, one slow call per pixel.
    if (image_->bits_per_pixel == 32) {
      char* target = frame_.data() + static_cast<size_t>(y) * static_cast<size_t>(image_->bytes_per_line);
      for (int x = 0; x < width_; ++x) {
        const auto word = static_cast<uint32_t>(row[x]);
        std::memcpy(target + static_cast<size_t>(x) * 4, &word, 4);
      }
    } else {
      for (int x = 0; x < width_; ++x) XPutPixel(image_.get(), x, y, row[x]);
    }
  }
}

void Viewer::present() {
  // An Expose can come before the first render(), when there is no image. The image's own size is
  // used, as the window may have been resized since.
  if (image_)
    XPutImage(display_.get(), window_->id(), gc_.get(), image_.get(), 0, 0, 0, 0,
              static_cast<unsigned>(image_->width), static_cast<unsigned>(image_->height));
}

void Viewer::setTitle(const std::string& title) {
  // tick() calls this on every poll; an unchanged title causes no X traffic.
  if (title == title_) return;
  title_ = title;
  Display* d = display_.get();
  XChangeProperty(d, window_->id(), netWmName_, utf8_, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  // WM_NAME is Latin-1; window managers that read it get the ASCII of the title.
  std::string ascii = title;
  for (char& c : ascii)
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  XStoreName(d, window_->id(), ascii.c_str());
}

// The thumbnail as the window's icon: _NET_WM_ICON is width, height and ARGB words (as longs).
void Viewer::setIcon() {
  Display* d = display_.get();
  const vrsim::TexturePixels& t = thumbnail_.pixels;
  std::vector<unsigned long> icon = thumbnail_.present()
                                        ? vrsim::viewIcon(t.rgba.data(), t.width, t.height, kMaxIconEdge)
                                        : std::vector<unsigned long>{};
  // Without a thumbnail the property is removed, or the old icon would stay.
  if (icon.empty())
    XDeleteProperty(d, window_->id(), netWmIcon_);
  else
    XChangeProperty(d, window_->id(), netWmIcon_, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(icon.data()), static_cast<int>(icon.size()));
}

// A refused request is shown once, not once per pointer event.
void Viewer::report(const std::string& error) {
  // Only the latest message is remembered: two alternating errors are both printed each time,
  // while the same one returning after a success stays silent.
  if (error == lastError_) return;
  lastError_ = error;
  std::fprintf(stderr, "veltrun-vrsim-view: %s\n", error.c_str());
}

// Bad arguments exit with 2, failures at run time with 1.
int usageError(const std::string& message) {
  std::fprintf(stderr, "veltrun-vrsim-view: %s\n\n%s", message.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string socketPath, key = kDefaultKey;
  long connectTimeout = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    char* end = nullptr;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--socket" && i + 1 < argc) {
      socketPath = argv[++i];
    } else if (a == "--key" && i + 1 < argc && *argv[i + 1]) {
      key = argv[++i];
    } else if (a == "--connect-timeout" && i + 1 < argc &&
               (errno = 0, connectTimeout = std::strtol(argv[i + 1], &end, 10), errno == 0) && *argv[i + 1] &&
               *end == '\0' && connectTimeout >= 0 && connectTimeout <= 3600000) {
      ++i;
    } else {
      return usageError("unknown or incomplete option " + a);
    }
  }
  if (socketPath.empty()) socketPath = vrsim::defaultSocketPath();

  // Stopped like the other demo processes, it still closes the dashboard on its way out.
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, s);
  // Blocked signals no longer kill the process but wait to be read from signalFd. One that comes
  // while connecting stays pending and ends run() at its first poll.
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
  if (signalFd < 0) {
    std::fprintf(stderr, "veltrun-vrsim-view: signalfd: %s\n", std::strerror(errno));
    return 1;
  }

  vrsim::Control control;
  std::string error;
  int status = 1;
  {
    // The inner block destroys the viewer, and with it the window, before signalFd is closed and
    // while control still exists.
    Viewer viewer(control, key);
    // Connecting comes first, so no window appears when the simulator cannot be reached.
    if (!control.connect(socketPath, error, static_cast<int>(connectTimeout)) || !viewer.open(error))
      std::fprintf(stderr, "veltrun-vrsim-view: %s\n", error.c_str());
    else
      status = viewer.run(signalFd);
  }
  close(signalFd);
  return status;
}
