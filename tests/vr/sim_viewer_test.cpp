// The simulated SteamVR's viewer on a private X server: it opens the dashboard, shows the overlay's
// picture over the backdrop with the thumbnail as icon, forwards clicks at panel pixels, toggles
// the dashboard with Escape and closes it with the window.
#if !VELTRUN_HAVE_OPENVR && defined(VELTRUN_VRSIM_VIEW_BIN)

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "sim_fixture.h"
#include "vrsim/common/png_file.h"
#include "vrsim/control/view_picture.h"

// Last: Xlib's macros (Status, None, Bool) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

// Runs the viewer binary as a child process against a throwaway X server and checks both what
// reaches its window and what comes back to the overlay. SetUp builds the chain in order: X
// server, display connection, overlay with its pictures, viewer, then a wait for the first drawn
// pixel, so a test body starts with a live window. Tests push synthetic X events in and watch
// window pixels and properties, the overlay's event queue and the simulator's state over the
// control connection. The processes run asynchronously, so pixels and overlay events are polled up
// to a deadline. TearDown takes the chain down from the viewer backwards.
extern char** environ;

namespace {

constexpr const char kKey[] = "test.viewer";
constexpr int kWidth = 1200, kHeight = 700;

// A child process with extra environment, stopped with SIGTERM and waited for when it goes.
class Child {
 public:
  Child() = default;
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // `fd`, when given, becomes the child's descriptor 3; stderr goes to `errPath` when given.
  bool start(const std::vector<std::string>& args, const std::vector<std::string>& env, int fd = -1,
             const std::string& errPath = "") {
    // The child inherits this process's environment, except for the variables that `env` sets
    // itself.
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      bool replaced = false;
      // Both compared prefixes include the '=', so "DISPLAY=:5" replaces "DISPLAY=:0" but leaves
      // "DISPLAYX=1" alone.
      for (const std::string& x : env)
        replaced |= entry.compare(0, entry.find('=') + 1, x, 0, x.find('=') + 1) == 0;
      if (!replaced) entries.push_back(entry);
    }
    entries.insert(entries.end(), env.begin(), env.end());
    // These arrays only point into `args` and `entries`, so neither may change before the spawn.
    // Both need a closing null pointer.
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The duplicate does not inherit close-on-exec, so a descriptor opened with O_CLOEXEC still
    // reaches the child, as number 3.
    if (fd >= 0) posix_spawn_file_actions_adddup2(&actions, fd, 3);
    if (!errPath.empty())
      posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT, 0600);
    // Looks a bare name such as "Xvfb" up on PATH. The result is an error number, not -1 with
    // errno.
    int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // After a failed spawn the pid is unspecified; -1 makes wait() and stop() do nothing.
    if (rc != 0) pid_ = -1;
    return rc == 0;
  }
  // The exit status (128 + signal when killed); -1 when none runs.
  int wait() {
    if (pid_ < 0) return -1;
    int status = 0;
    // A signal handled here can interrupt the wait; without the retry the child would stay
    // unreaped and the status would read as 0.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Once reaped, the pid may be given to another process, so forgetting it keeps a later stop()
    // from signalling a stranger.
    pid_ = -1;
    // A child ended by SIGTERM, signal 15, gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Can be called repeatedly: after the first call, or after wait(), there is no pid left and it
  // returns -1. It blocks until the child has ended, with no time limit.
  int stop() {
    if (pid_ > 0) kill(pid_, SIGTERM);
    return wait();
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Xlib's default handler ends the process on a protocol error. The viewer's window can vanish
// between finding it and reading it, and with this handler such a read just fails.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// Builds rows from the top, four bytes per pixel, calling `paint` with a pointer to each pixel's
// bytes. The size_t factor comes first so that the products are not computed in 32 bits; 1200 x
// 700 takes 3,360,000 bytes.
std::vector<uint8_t> picture(uint32_t width, uint32_t height,
                             const std::function<void(uint32_t, uint32_t, uint8_t*)>& paint) {
  std::vector<uint8_t> rgba(size_t{width} * height * 4);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) paint(x, y, &rgba[(size_t{y} * width + x) * 4]);
  return rgba;
}

void set(uint8_t* p, uint8_t r, uint8_t g, uint8_t b, uint8_t a) { p[0] = r, p[1] = g, p[2] = b, p[3] = a; }

// The default of -1 stands for a pixel that could not be read, and matches none of the colours
// wanted in these tests.
struct Rgb {
  int r = -1, g = -1, b = -1;
  // One step per channel is allowed for rounding: 201 passes for 200, 202 does not.
  bool near(const Rgb& o) const {
    return std::abs(r - o.r) <= 1 && std::abs(g - o.g) <= 1 && std::abs(b - o.b) <= 1;
  }
};
std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

// Straight alpha over the viewer's backdrop.
Rgb over(int r, int g, int b, int a) {
  // Adding 127 before dividing by 255 rounds to nearest. Over a backdrop blue of 31, blue 255 at
  // alpha 128 gives (32640 + 3937 + 127) / 255 = 143; alpha 255 returns the colour unchanged and
  // alpha 0 the backdrop.
  auto mix = [a](int v, int back) { return (v * a + back * (255 - a) + 127) / 255; };
  return {mix(r, vrsim::kViewBackdrop[0]), mix(g, vrsim::kViewBackdrop[1]), mix(b, vrsim::kViewBackdrop[2])};
}

struct Probe {
  int x, y;
  Rgb want;
};

class SimViewerTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so its failure has to
    // be checked here.
    if (HasFatalFailure()) return;
    std::string reason;
    // TearDown still runs after a skip, which is why it copes with a missing display and with
    // children never started.
    if (!startX(reason)) GTEST_SKIP() << "Xvfb cannot be started, so the viewer is not tested: " << reason;
    XSetErrorHandler(ignoreXError);
    display_ = XOpenDisplay(displayName_.c_str());
    ASSERT_NE(display_, nullptr) << displayName_;

    overlay_ = join();
    ASSERT_NE(overlay_, nullptr);
    ASSERT_EQ(overlay_->CreateDashboardOverlay(kKey, "Viewer", &panel_, &thumbnail_),
              vr::VROverlayError_None);
    ASSERT_EQ(overlay_->SetOverlayInputMethod(panel_, vr::VROverlayInputMethod_Mouse),
              vr::VROverlayError_None);
    // Mouse events are reported in these units whatever the picture's size, which the
    // scaled-picture test relies on.
    const vr::HmdVector2_t scale{{float(kWidth), float(kHeight)}};
    ASSERT_EQ(overlay_->SetOverlayMouseScale(panel_, &scale), vr::VROverlayError_None);
    // Left half opaque, right half blue at half alpha above and fully transparent below.
    show(panel_, "panel.png", kWidth, kHeight, [](uint32_t x, uint32_t y, uint8_t* p) {
      if (x < kWidth / 2)
        set(p, 200, 40, 10, 255);
      else
        set(p, 0, 0, 255, y < kHeight / 2 ? 128 : 0);
    });
    show(thumbnail_, "thumbnail.png", 16, 16,
         [](uint32_t, uint32_t, uint8_t* p) { set(p, 10, 200, 30, 255); });

    // DISPLAY leads the viewer to the private server, even when the tests run inside a desktop
    // session.
    ASSERT_TRUE(viewer_.start({VELTRUN_VRSIM_VIEW_BIN, "--socket", socket_, "--key", kKey},
                              {"DISPLAY=" + displayName_, "XDG_RUNTIME_DIR=" + dir_.path()}));
    std::string error;
    ASSERT_TRUE(control_.wait(vrsim::Condition::DashboardOpen, 20000, error)) << error;
    // An open dashboard does not yet mean a drawn window. Without this second wait a test could
    // send its events before there is a window to receive them.
    ASSERT_TRUE(waitForPixels({{100, 100, over(200, 40, 10, 255)}})) << "the viewer never showed the picture";
  }

  void TearDown() override {
    // The viewer goes first, while its X server still runs. Our own connection closes before the
    // server stops, since Xlib ends the process when it finds a connection lost.
    viewer_.stop();
    if (display_) XCloseDisplay(display_);
    xvfb_.stop();
    SimTest::TearDown();
  }

  bool startX(std::string& reason) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return reason = std::strerror(errno), false;
    const std::string log = dir_ / "xvfb.log";
    // With -displayfd the server picks a free display number itself, so parallel runs do not
    // compete for one. The screen is larger than the 1200 x 700 picture.
    bool started = xvfb_.start({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                               {}, fds[1], log);
    // Our copy of the write end must go: while it is open, the read below would never see end of
    // file if Xvfb died, and would wait out the whole timeout.
    close(fds[1]);
    std::string number;
    // Xvfb writes its display number once it accepts clients, or closes the pipe when it fails.
    pollfd p{fds[0], POLLIN, 0};
    // Keeps the last byte read, so that only a complete line counts as success: "99" and a newline
    // give display ":99", while digits cut off by end of file are a failure. The 30 s limit
    // applies to each byte.
    char c = 0;
    while (started && poll(&p, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (started && c == '\n' && !number.empty()) {
      displayName_ = ":" + number;
      return true;
    }
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    reason = started ? "no display number from Xvfb; its log: " + text.str()
                     : "Xvfb could not be run (is it on PATH?)";
    return false;
  }

  // Goes through a PNG file in the test's directory, so the overlay loads it as it would any image
  // file. A failed assertion leaves only this helper; the caller carries on.
  void show(vr::VROverlayHandle_t handle, const std::string& name, uint32_t w, uint32_t h,
            const std::function<void(uint32_t, uint32_t, uint8_t*)>& paint) {
    std::string error;
    ASSERT_TRUE(vrsim::writePng(dir_ / name, w, h, picture(w, h, paint).data(), error)) << error;
    ASSERT_EQ(overlay_->SetOverlayFromFile(handle, (dir_ / name).c_str()), vr::VROverlayError_None);
  }

  // The viewer's top-level window, found by its _NET_WM_PID; 0 while there is none.
  Window window() {
    Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
    // Lists only direct children of the root. That suffices because no window manager is started
    // here that could wrap the window in a frame.
    if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
      // Success is also returned when the property is missing, with no items, hence the check of
      // `n`. Format-32 items arrive as longs, whatever the size of long.
      if (XGetWindowProperty(display_, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n,
                             &after, &data) == Success &&
          data && n == 1 && *reinterpret_cast<long*>(data) == viewer_.pid())
        found = children[i];
      // Memory may be handed back even when nothing matched, so it is freed on both outcomes.
      if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
  }

  Rgb pixel(Window w, int x, int y) {
    XWindowAttributes attributes;
    // XGetImage on a window that is not viewable is a protocol error, so this case is answered
    // with the unreadable colour first.
    if (!w || !XGetWindowAttributes(display_, w, &attributes) || attributes.map_state != IsViewable)
      return {};
    XImage* image = XGetImage(display_, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return {};
    unsigned long v = XGetPixel(image, 0, 0);
    // Takes red from bits 16 to 23, green from 8 to 15 and blue from the lowest eight, as on the
    // 24-bit screen requested above: 0xc8280a is 200, 40, 10.
    Rgb c{int(v >> 16 & 0xff), int(v >> 8 & 0xff), int(v & 0xff)};
    XDestroyImage(image);
    return c;
  }

  // Polls the window until every probe shows its colour, for at most 20 s.
  bool waitForPixels(const std::vector<Probe>& probes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      // Looked up anew on each round, since the window may not exist yet on the first ones.
      Window w = window();
      std::vector<Rgb> seen;
      bool all = true;
      for (const Probe& p : probes) {
        // Every probe is read even after one has failed, so that the failure report has a colour
        // for each.
        seen.push_back(pixel(w, p.x, p.y));
        all &= seen.back().near(p.want);
      }
      if (all) return true;
      if (std::chrono::steady_clock::now() > deadline) {
        for (size_t i = 0; i < probes.size(); ++i)
          ADD_FAILURE() << "at " << probes[i].x << "," << probes[i].y << ": " << seen[i] << ", wanted "
                        << probes[i].want;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  void sendButton(int type, int x, int y, unsigned button) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.window = window();
    e.xbutton.root = DefaultRootWindow(display_);
    e.xbutton.x = e.xbutton.x_root = x;
    e.xbutton.y = e.xbutton.y_root = y;
    e.xbutton.button = button;
    // X reports the button state from just before the event: nothing held at a press, the button
    // itself at a release. Buttons other than Button1 are taken to be Button3.
    e.xbutton.state = type == ButtonRelease ? (button == Button1 ? Button1Mask : Button3Mask) : 0;
    e.xbutton.same_screen = True;
    XSendEvent(display_, e.xbutton.window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask,
               &e);
    // XSendEvent only queues the request. The tests may next wait on the overlay's events, which
    // would not push it out.
    XFlush(display_);
  }

  void sendLeave() {
    XEvent e{};
    e.xcrossing.type = LeaveNotify;
    e.xcrossing.window = window();
    e.xcrossing.root = DefaultRootWindow(display_);
    e.xcrossing.mode = NotifyNormal;
    e.xcrossing.same_screen = True;
    XSendEvent(display_, e.xcrossing.window, False, LeaveWindowMask, &e);
    XFlush(display_);
  }

  void sendEscape() {
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.window = window();
    e.xkey.root = DefaultRootWindow(display_);
    // Key events carry a keycode, not a symbol, so the server's keyboard mapping is asked for the
    // one that yields Escape.
    e.xkey.keycode = XKeysymToKeycode(display_, XK_Escape);
    e.xkey.same_screen = True;
    XSendEvent(display_, e.xkey.window, False, KeyPressMask, &e);
    XFlush(display_);
  }

  // The overlay's events up to and including the first of `last`, for at most 20 s.
  std::vector<vr::VREvent_t> eventsUntil(uint32_t last) {
    std::vector<vr::VREvent_t> events;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      vr::VREvent_t e{};
      if (!overlay_->PollNextOverlayEvent(panel_, &e, sizeof e)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      events.push_back(e);
      // Later events stay queued for the next call, so successive calls divide the stream without
      // losing any.
      if (e.eventType == last) return events;
    }
    ADD_FAILURE() << "no event " << last << " after " << events.size() << " others";
    return events;
  }

  // Members are destroyed in reverse order, so the viewer would still be stopped before its X
  // server if TearDown had not done it.
  Child xvfb_, viewer_;
  std::string displayName_;
  Display* display_ = nullptr;
  vr::IVROverlay* overlay_ = nullptr;
  vr::VROverlayHandle_t panel_ = 0, thumbnail_ = 0;
};

TEST_F(SimViewerTest, ShowsThePictureOverTheBackdropWithTheThumbnailAsIcon) {
  // The picture fills the window one to one. The points sit at its seams: column 599 is the last
  // opaque one and 600 the first blue one, row 349 the last half-transparent one and 350 the first
  // clear one.
  EXPECT_TRUE(waitForPixels({{0, 0, over(200, 40, 10, 255)},
                             {599, 699, over(200, 40, 10, 255)},
                             {900, 100, over(0, 0, 255, 128)},
                             {600, 349, over(0, 0, 255, 128)},
                             {1199, 350, over(0, 0, 255, 0)},
                             {900, 600, over(0, 0, 255, 0)}}));

  Window w = window();
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(display_, w, XInternAtom(display_, "_NET_WM_ICON", False), 0, 1 << 16, False,
                               XA_CARDINAL, &type, &format, &n, &after, &data),
            Success);
  ASSERT_NE(data, nullptr);
  const auto* icon = reinterpret_cast<const long*>(data);
  // Width and height come first, then one ARGB word per pixel, 258 in all. The pixel checked
  // below, index 89, is row 5, column 7 of the thumbnail.
  ASSERT_EQ(n, 2u + 16 * 16);
  EXPECT_EQ(icon[0], 16);
  EXPECT_EQ(icon[1], 16);
  // Xlib hands format-32 data back as sign-extended longs.
  EXPECT_EQ(static_cast<uint32_t>(icon[2 + 5 * 16 + 7]), 0xff0ac81eu);
  XFree(data);

  data = nullptr;
  ASSERT_EQ(
      XGetWindowProperty(display_, w, XInternAtom(display_, "_NET_WM_NAME", False), 0, 1 << 16, False,
                         XInternAtom(display_, "UTF8_STRING", False), &type, &format, &n, &after, &data),
      Success);
  ASSERT_NE(data, nullptr);
  std::string title(reinterpret_cast<const char*>(data), n);
  XFree(data);
  EXPECT_NE(title.find("dashboard open on test.viewer"), std::string::npos) << title;
  EXPECT_NE(title.find("test.viewer (dashboard, visible, 1200x700)"), std::string::npos) << title;
}

TEST_F(SimViewerTest, ForwardsPressesAndReleasesAtPanelPixels) {
  struct Case {
    int x, y;
    unsigned xButton;
    uint32_t button;
  };
  // The second point lies in the fully transparent quarter of the panel, so clicks must be
  // forwarded there too.
  const Case cases[] = {{300, 200, Button1, vr::VRMouseButton_Left},
                        {1000, 650, Button3, vr::VRMouseButton_Right}};
  for (const Case& c : cases) {
    sendButton(ButtonPress, c.x, c.y, c.xButton);
    sendButton(ButtonRelease, c.x, c.y, c.xButton);
    std::vector<vr::VREvent_t> events = eventsUntil(vr::VREvent_MouseButtonUp);
    // Other events, such as pointer moves, may come in between, so only the button events are
    // compared.
    std::vector<vr::VREvent_t> buttons;
    for (const vr::VREvent_t& e : events)
      if (e.eventType == vr::VREvent_MouseButtonDown || e.eventType == vr::VREvent_MouseButtonUp)
        buttons.push_back(e);
    ASSERT_EQ(buttons.size(), 2u) << c.x << "," << c.y;
    EXPECT_EQ(buttons[0].eventType, vr::VREvent_MouseButtonDown);
    for (const vr::VREvent_t& e : buttons) {
      // SteamVR's mouse units count y from the bottom.
      EXPECT_FLOAT_EQ(e.data.mouse.x, float(c.x)) << c.x << "," << c.y;
      EXPECT_FLOAT_EQ(e.data.mouse.y, float(kHeight - c.y)) << c.x << "," << c.y;
      EXPECT_EQ(e.data.mouse.button, c.button);
    }
  }
  sendLeave();
  EXPECT_EQ(eventsUntil(vr::VREvent_FocusLeave).back().eventType, vr::VREvent_FocusLeave);
}

TEST_F(SimViewerTest, RedrawsANewPictureScaledToTheWindowAndMapsThePointerBack) {
  show(panel_, "half.png", 600, 350, [](uint32_t x, uint32_t, uint8_t* p) {
    if (x < 300)
      set(p, 30, 160, 90, 255);
    else
      set(p, 240, 240, 0, 255);
  });
  // Each picture pixel covers two window pixels: column 299 fills 598 and 599, column 300 fills
  // 600 and 601. The neighbouring probes at 599 and 600 therefore also require a sharp edge.
  ASSERT_TRUE(waitForPixels({{599, 10, over(30, 160, 90, 255)},
                             {600, 10, over(240, 240, 0, 255)},
                             {1199, 699, over(240, 240, 0, 255)}}));

  sendButton(ButtonPress, 300, 140, Button1);
  sendButton(ButtonRelease, 300, 140, Button1);
  // Window (300, 140) is picture pixel (150, 70) of 600 x 350, in mouse units of 1200 x 700.
  int buttons = 0;
  for (const vr::VREvent_t& e : eventsUntil(vr::VREvent_MouseButtonUp)) {
    if (e.eventType != vr::VREvent_MouseButtonDown && e.eventType != vr::VREvent_MouseButtonUp) continue;
    ++buttons;
    EXPECT_FLOAT_EQ(e.data.mouse.x, 300.0f) << e.eventType;
    EXPECT_FLOAT_EQ(e.data.mouse.y, 560.0f) << e.eventType;
  }
  // Without the count, the checks in the loop would pass when no button event arrived at all.
  EXPECT_EQ(buttons, 2);
}

TEST_F(SimViewerTest, EscapeTogglesTheDashboardAndClosingTheWindowClosesIt) {
  std::string error;
  sendEscape();
  // The key toggles, so the closed state must be confirmed before Escape is sent again.
  ASSERT_TRUE(control_.wait(vrsim::Condition::DashboardClosed, 20000, error)) << error;
  // Alpha 0 makes the wanted colour the plain backdrop.
  EXPECT_TRUE(waitForPixels({{100, 100, over(0, 0, 0, 0)}})) << "a closed dashboard still shows the panel";
  sendEscape();
  ASSERT_TRUE(control_.wait(vrsim::Condition::DashboardOpen, 20000, error)) << error;
  EXPECT_TRUE(waitForPixels({{100, 100, over(200, 40, 10, 255)}}));

  // This is the message a window manager sends when the user closes a window; none runs here, so
  // the test sends it.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window();
  e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  // With an empty event mask the event goes to the client that created the window, whatever events
  // it selected.
  XSendEvent(display_, e.xclient.window, False, NoEventMask, &e);
  XFlush(display_);
  // No signal is sent, so 0 means that the viewer left by itself. The dashboard is checked only
  // after the exit, when the viewer can no longer change it.
  EXPECT_EQ(viewer_.wait(), 0);
  EXPECT_FALSE(status().dashboardOpen);
}

}  // namespace

#endif  // !VELTRUN_HAVE_OPENVR && VELTRUN_VRSIM_VIEW_BIN
