// The control client of the simulated SteamVR, and starting its server as a child process.
#include "vrsim/control/sim_control.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "vrsim/common/endpoint.h"
#include "vrsim/common/png_file.h"
#include "vrsim/common/wire.h"

// Drives the simulated SteamVR over one socket and runs its server as a child process. A Control
// must connect first; a command then builds a body that starts with its opcode, and exchange sends
// it, waits for the answer frame and takes off the ok flag and reason, leaving the command to read
// what follows. Requests and answers pair up by order alone, so a connection carries one exchange
// at a time. ServerProcess passes the environment declared here to its child and learns over a
// pipe when the server is ready.
extern char** environ;

namespace vrsim {
namespace {

// Shares its name with the member Control::request, which hides it inside the class; the commands
// therefore call it as vrsim::request.
wire::Writer request(Op op) {
  wire::Writer w;
  w.u32(static_cast<uint32_t>(op));
  return w;
}

}  // namespace

const OverlayInfo* SimStatus::overlay(const std::string& key, bool thumbnail) const {
  for (const OverlayInfo& o : overlays) {
    if (o.key != key) continue;
    // The key alone doesn't decide, as a thumbnail can carry the same key as its overlay. Without
    // `thumbnail`, both world and dashboard overlays match, and the first in the list wins.
    if (thumbnail ? o.kind == OverlayKind::Thumbnail : o.kind != OverlayKind::Thumbnail) return &o;
  }
  return nullptr;
}

Control::~Control() { disconnect(); }

void Control::disconnect() { fd_.reset(); }

// Drops an earlier connection first, even if the new attempt then fails. The new socket stays in a
// local until the server has accepted the hello, so connected() can't be true for a half-made
// connection.
bool Control::connect(const std::string& socketPath, std::string& error, int waitMs) {
  disconnect();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  UniqueFd fd;
  for (;;) {
    bool absent = false;
    fd.reset(connectToServer(socketPath, error, &absent));
    // Just a failure reported as `absent` is retried, every 10 ms; another error ends the loop at
    // once. The deadline is checked after the attempt, so waitMs = 0 still makes one.
    if (fd || !absent || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!fd) return false;
  wire::Writer hello;
  hello.u32(kProtocolVersion).u32(static_cast<uint32_t>(Role::Control));
  std::string answer;
  if (!wire::sendFrame(fd.get(), hello.data()) || !wire::receiveFrame(fd.get(), answer)) {
    error = "the server at " + socketPath + " closed the control connection";
    return false;
  }
  wire::Reader in(answer);
  bool ok = in.u8() != 0;
  std::string reason = in.str();
  // An answer cut short inside the reason would still have its ok byte set, so the reader's own
  // state counts too.
  if (!ok || !in.ok()) {
    error = "the server refused the control connection: " + reason;
    return false;
  }
  fd_ = std::move(fd);
  return true;
}

bool Control::request(const std::string& body, std::string& answer, std::string& error) {
  if (!fd_) {
    error = "not connected to the simulated SteamVR";
    return false;
  }
  if (!wire::sendFrame(fd_.get(), body) || !wire::receiveFrame(fd_.get(), answer)) {
    // After a failure the stream may hold part of a frame or a late answer, which the next request
    // would take for its own. Dropping the socket makes later requests fail with "not connected"
    // until connect is called again.
    disconnect();
    error = "lost the connection to the simulated SteamVR";
    return false;
  }
  return true;
}

// The answer to a control request after its leading ok flag and reason, read by `in()`.
class Control::Reply {
 public:
  wire::Reader& in() { return *reader; }
  std::string data;
  // Points into `data`, so it is set once the answer has arrived. From then on `data` must not
  // change and the Reply must not be copied or moved.
  std::optional<wire::Reader> reader;
};

// False covers three cases: the connection was lost, the answer was malformed, or the server said
// no. A refusal leaves the connection open, so the next command can go ahead. On success `error`
// is left untouched, and the reader stands at the first field of the command's own answer.
bool Control::exchange(const wire::Writer& w, Reply& reply, std::string& error) {
  if (!request(w.data(), reply.data, error)) return false;
  reply.reader.emplace(reply.data);
  wire::Reader& in = reply.in();
  bool ok = in.u8() != 0;
  std::string reason = in.str();
  // Checked before the flag, because an empty answer reads as ok = false with an empty reason and
  // would pass for a refusal without a message.
  if (!in.ok()) {
    error = "malformed answer from the simulated SteamVR";
    return false;
  }
  if (!ok) error = reason;
  return ok;
}

// The fields carry no names or tags, so this order must match the one in which the server writes
// them; a field added or moved on one side needs the same change on the other.
bool Control::status(SimStatus& s, std::string& error) {
  wire::Writer w = vrsim::request(Op::Status);
  Reply reply;
  if (!exchange(w, reply, error)) return false;
  wire::Reader& in = reply.in();
  // Clears old lists, since the loops below append. When the answer proves malformed, `s` is left
  // with what was read so far.
  s = SimStatus{};
  s.dashboardOpen = in.boolean();
  s.dashboardKey = in.str();
  s.framesRunning = in.boolean();
  s.frame = in.u64();
  s.ipd = in.f32();
  s.ipdError = in.i32();
  s.instanceExtensions = in.str();
  s.deviceExtensions = in.str();
  s.outputDevice = static_cast<OutputDevice>(in.u32());
  s.outputDeviceValue = in.u64();
  uint32_t clients = in.u32();
  // The count comes from the wire. Without the ok() test, a wrong count of four billion would go
  // on appending zeroed entries after the data ran out. The entry at which reading fails is still
  // appended, but atEnd() then rejects the status.
  for (uint32_t i = 0; i < clients && in.ok(); ++i) {
    ClientInfo c;
    c.id = in.u32();
    c.appType = in.i32();
    c.pid = in.u32();
    c.name = in.str();
    c.quitSent = in.boolean();
    c.quitAcknowledged = in.boolean();
    c.queuedEvents = in.u32();
    c.droppedEvents = in.u64();
    s.clients.push_back(c);
  }
  uint32_t overlays = in.u32();
  for (uint32_t i = 0; i < overlays && in.ok(); ++i) {
    OverlayInfo o;
    o.handle = in.u64();
    o.key = in.str();
    o.name = in.str();
    o.client = in.u32();
    o.kind = static_cast<OverlayKind>(in.u32());
    o.partner = in.u64();
    o.width = in.f32();
    o.inputMethod = in.u32();
    o.mouseScale[0] = in.f32();
    o.mouseScale[1] = in.f32();
    o.flags = in.u32();
    o.transformSet = in.boolean();
    o.transformDevice = in.u32();
    // Copied byte for byte, so both ends need the same layout of the matrix. If the answer ends
    // early, the matrix is zeroed.
    in.raw(&o.transform, sizeof o.transform);
    o.shown = in.boolean();
    o.visible = in.boolean();
    o.focused = in.boolean();
    o.hasTexture = in.boolean();
    o.textureWidth = in.u32();
    o.textureHeight = in.u32();
    o.textureSerial = in.u64();
    o.textureImage = in.u64();
    o.textureColorSpace = in.i32();
    o.textureFormat = in.u32();
    o.textureSource = in.str();
    o.textureError = in.str();
    o.queuedEvents = in.u32();
    o.droppedEvents = in.u64();
    // Last on the wire, although OverlayInfo declares it beside textureSerial; the wire order
    // counts here.
    o.pixelSerial = in.u64();
    s.overlays.push_back(std::move(o));
  }
  s.deferredReadback = in.boolean();
  s.readbackFaultCount = in.u64();
  uint32_t faults = in.u32();
  for (uint32_t i = 0; i < faults && in.ok(); ++i) s.readbackFaults.push_back(in.str());
  // Catches bytes left over as well as a short answer, so a server that writes extra fields is
  // noticed and not half understood.
  if (!in.atEnd()) {
    error = "malformed status from the simulated SteamVR";
    return false;
  }
  return true;
}

bool Control::openDashboard(const std::string& key, std::string& error) {
  wire::Writer w = vrsim::request(Op::OpenDashboard);
  w.str(key);
  Reply reply;
  return exchange(w, reply, error);
}

bool Control::closeDashboard(std::string& error) {
  wire::Writer w = vrsim::request(Op::CloseDashboard);
  Reply reply;
  return exchange(w, reply, error);
}

bool Control::mouse(MouseAction action, const std::string& key, double x, double y, std::string& error,
                    uint32_t button) {
  wire::Writer w = vrsim::request(Op::Mouse);
  w.u32(static_cast<uint32_t>(action)).str(key).f64(x).f64(y).u32(button);
  Reply reply;
  return exchange(w, reply, error);
}

// Three requests, each answered before the next goes out, so the server gets Move, Down and Up in
// that order. The first failure stops the sequence, and `error` tells of that step.
bool Control::click(const std::string& key, double x, double y, std::string& error, uint32_t button) {
  return mouse(MouseAction::Move, key, x, y, error, button) &&
         mouse(MouseAction::Down, key, x, y, error, button) &&
         mouse(MouseAction::Up, key, x, y, error, button);
}

bool Control::pressClose(const std::string& key, std::string& error) {
  wire::Writer w = vrsim::request(Op::PressClose);
  w.str(key);
  Reply reply;
  return exchange(w, reply, error);
}

bool Control::sendQuit(std::string& error) {
  wire::Writer w = vrsim::request(Op::SendQuit);
  Reply reply;
  return exchange(w, reply, error);
}

bool Control::setIpd(float meters, int32_t propError, std::string& error) {
  wire::Writer w = vrsim::request(Op::SetIpd);
  w.f32(meters).i32(propError);
  Reply reply;
  return exchange(w, reply, error);
}

bool Control::inject(const std::string& call, int32_t code, std::string& error, const std::string& key,
                     uint32_t skip, uint32_t times) {
  wire::Writer w = vrsim::request(Op::Inject);
  // The key goes second on the wire, though it comes after `error` in the parameter list.
  w.str(call).str(key).i32(code).u32(skip).u32(times);
  Reply reply;
  return exchange(w, reply, error);
}

bool Control::clearInjections(std::string& error) {
  wire::Writer w = vrsim::request(Op::ClearInjections);
  Reply reply;
  return exchange(w, reply, error);
}

bool Control::texture(const std::string& key, bool thumbnail, TexturePixels& out, std::string& error) {
  wire::Writer w = vrsim::request(Op::GetTexture);
  w.str(key).boolean(thumbnail);
  Reply reply;
  if (!exchange(w, reply, error)) return false;
  wire::Reader& in = reply.in();
  out.width = in.u32();
  out.height = in.u32();
  out.serial = in.u64();
  // Four bytes per pixel: a 2 x 3 picture needs 24. Starting from size_t keeps the product out of
  // 32-bit arithmetic, where 65536 x 65536 would wrap to 0 and match an empty picture.
  if (!in.bytes(out.rgba) || out.rgba.size() != size_t{out.width} * out.height * 4) {
    error = "malformed texture from the simulated SteamVR";
    return false;
  }
  return true;
}

bool Control::savePng(const std::string& key, bool thumbnail, const std::string& path, std::string& error) {
  TexturePixels pixels;
  // A failed fetch skips the write, so `path` isn't touched then; `error` comes from whichever
  // step failed.
  return texture(key, thumbnail, pixels, error) &&
         writePng(path, pixels.width, pixels.height, pixels.rgba.data(), error);
}

// No timer runs here: the timeout travels with the request, and the call blocks until the server
// answers. The connection can't serve another command meanwhile.
bool Control::wait(Condition condition, int timeoutMs, std::string& error, const std::string& key,
                   int64_t number, bool thumbnail) {
  wire::Writer w = vrsim::request(Op::Wait);
  w.u32(static_cast<uint32_t>(condition)).str(key).boolean(thumbnail).i64(number);
  // A negative timeout becomes 0; cast directly, -1 would turn into 4294967295 ms, about 49 days.
  w.u32(static_cast<uint32_t>(timeoutMs < 0 ? 0 : timeoutMs));
  Reply reply;
  return exchange(w, reply, error);
}

bool Control::setFramesRunning(bool running, std::string& error) {
  wire::Writer w = vrsim::request(Op::SetFrames);
  w.boolean(running);
  Reply reply;
  return exchange(w, reply, error);
}

bool Control::setExtensions(const std::string& instance, const std::string& device, std::string& error) {
  wire::Writer w = vrsim::request(Op::SetExtensions);
  w.str(instance).str(device);
  Reply reply;
  return exchange(w, reply, error);
}

bool Control::setOutputDevice(OutputDevice kind, uint64_t value, std::string& error) {
  wire::Writer w = vrsim::request(Op::SetOutputDevice);
  w.u32(static_cast<uint32_t>(kind)).u64(value);
  Reply reply;
  return exchange(w, reply, error);
}

bool Control::pushEvent(const std::string& key, const vr::VREvent_t& event, std::string& error) {
  wire::Writer w = vrsim::request(Op::PushEvent);
  // The event goes as raw bytes without a length, so both ends must be built with the same
  // VREvent_t.
  w.str(key).raw(&event, sizeof event);
  Reply reply;
  return exchange(w, reply, error);
}

bool Control::calls(std::vector<CallCount>& out, bool reset, std::string& error) {
  wire::Writer w = vrsim::request(Op::Calls);
  w.boolean(reset);
  Reply reply;
  if (!exchange(w, reply, error)) return false;
  wire::Reader& in = reply.in();
  out.clear();
  uint32_t n = in.u32();
  for (uint32_t i = 0; i < n && in.ok(); ++i) {
    CallCount c;
    c.client = in.u32();
    c.call = in.str();
    c.count = in.u64();
    out.push_back(c);
  }
  if (!in.atEnd()) {
    error = "malformed call counts from the simulated SteamVR";
    return false;
  }
  return true;
}

bool Control::shutdownServer(std::string& error) {
  wire::Writer w = vrsim::request(Op::Shutdown);
  Reply reply;
  return exchange(w, reply, error);
}

ServerProcess::~ServerProcess() { stop(); }

bool ServerProcess::start(const std::string& executable, const std::string& socketPath, std::string& error,
                          const std::vector<std::string>& extraArgs, int timeoutMs) {
  // The object tracks one child, so an earlier one is ended and reaped before its pid would be
  // overwritten.
  stop();
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  UniqueFd readEnd(ready[0]), writeEnd(ready[1]);
  // The child gets the pipe's write end as descriptor 3, without close-on-exec.
  std::vector<std::string> args = {executable, "serve", "--socket", socketPath, "--ready-fd", "3"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, which must not grow or change until posix_spawn
  // has returned.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 3);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy must close before the loop below. While it stays open, a child that dies
  // early gives no end of file, and the read end would wait out the whole timeout.
  writeEnd.reset();
  if (rc != 0) {
    error = "can't start " + executable + ": " + std::strerror(rc);
    return false;
  }
  // Stored before the wait for readiness, so that stop() can end the child if it never gets ready.
  pid_ = pid;

  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Worked out anew each turn, so that interrupted polls and partial reads use up the same
    // timeout and don't restart it.
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fd{readEnd.get(), POLLIN, 0};
    int n = poll(&fd, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char buffer[64];
    ssize_t r = read(readEnd.get(), buffer, sizeof buffer);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got.append(buffer, static_cast<size_t>(r));
    // The line may come in pieces, such as "rea" and then "dy\n", so the text is collected until
    // its newline.
    if (got.find('\n') != std::string::npos) break;
  }
  readEnd.reset();
  if (got.rfind("ready", 0) == 0) return true;
  // Ends and reaps the child, so a failed start leaves no process behind and pid_ back at -1.
  int status = stop();
  error = executable + " did not start listening on " + socketPath +
          (status >= 0 ? " (exit status " + std::to_string(status) + ")" : std::string(" (timed out)"));
  return false;
}

// Waits without a limit, so a child that ignores SIGTERM blocks the caller. A child that exits
// with 3 gives 3; one ended by SIGTERM itself gives 128 + 15 = 143.
int ServerProcess::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Once reaped, the number may be given to an unrelated process, so it must not be signalled
  // again.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ServerProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  // SIGKILL can't be caught, so the child does no cleanup of its own. It still has to be waited
  // for, or it would remain as a zombie.
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace vrsim
