// grab-window: saves the picture of another X client's window, found by its
// title, as a PNG. scripts/screenshot makes the README's picture with it.
//
//   grab-window [--live] [--timeout SECONDS] TITLE FILE
//
// Waits for a shown window titled TITLE. With --live it then waits until the
// window keeps redrawing (its picture differs between grabs a few times), so
// that a meter is caught measuring rather than still waiting for its first
// data, and grabs a second later. Only the window itself is saved (under Xvfb
// there is no window manager, so no frame either). Exit codes: 0 saved, 1 no
// such window (or not live) in time or not saved, 2 malformed options.
#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  Reply<xcb_intern_atom_reply_t> r(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
      std::free);
  return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string Property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
  Reply<xcb_get_property_reply_t> r(
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr),
      std::free);
  if (!r) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                     static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
}

// Depth first, so that a client window inside a window manager's frame is found too.
std::optional<xcb_window_t> FindShown(xcb_connection_t* c, xcb_window_t parent, const std::string& title,
                                      xcb_atom_t netName) {
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr), std::free);
  if (!tree) return std::nullopt;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    const xcb_window_t w = children[i];
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr), std::free);
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    if (Property(c, w, netName) == title || Property(c, w, XCB_ATOM_WM_NAME) == title) return w;
    if (auto inner = FindShown(c, w, title, netName)) return inner;
  }
  return std::nullopt;
}

int Usage() {
  std::fprintf(stderr, "usage: grab-window [--live] [--timeout SECONDS] TITLE FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool live = false;
  int timeoutMs = 20000;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const std::string option = argv[i];
    if (option == "--live") {
      live = true;
    } else if (option == "--timeout" && i + 1 < argc) {
      char* end = nullptr;
      const long seconds = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || seconds < 1 || seconds > 3600) return Usage();
      timeoutMs = static_cast<int>(seconds * 1000);
    } else {
      return Usage();
    }
  }
  if (argc - i != 2) return Usage();
  const std::string title = argv[i];
  const QString file = QString::fromLocal8Bit(argv[i + 1]);

  // Connected first: Qt aborts on a display it cannot reach, and this says which.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "grab-window: cannot connect to the X display \"%s\"\n", qgetenv("DISPLAY").constData());
    return 1;
  }
  // Grabbing another client's window needs a real X connection, whatever
  // the caller's environment asks of Qt.
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t netName = Atom(c, "_NET_WM_NAME");

  QElapsedTimer clock;
  clock.start();
  std::optional<xcb_window_t> window;
  while (!(window = FindShown(c, root, title, netName))) {
    if (clock.elapsed() > timeoutMs) {
      std::fprintf(stderr, "grab-window: no window titled \"%s\" was shown\n", title.c_str());
      return 1;
    }
    QThread::msleep(100);
  }
  const auto grab = [&] { return QGuiApplication::primaryScreen()->grabWindow(*window).toImage(); };

  if (live) {
    // A window that is only being laid out or painted once changes once or
    // twice; one that shows data as it comes keeps changing.
    constexpr int kChangesNeeded = 4;
    int changes = 0;
    QImage last = grab();
    while (changes < kChangesNeeded) {
      if (clock.elapsed() > timeoutMs) {
        std::fprintf(stderr, "grab-window: the window \"%s\" did not keep redrawing\n", title.c_str());
        return 1;
      }
      QThread::msleep(250);
      QImage next = grab();
      if (next != last) ++changes;
      last = std::move(next);
    }
    QThread::msleep(1000);
  }
  const QImage image = grab();
  xcb_disconnect(c);
  if (image.isNull() || !image.save(file, "PNG")) {
    std::fprintf(stderr, "grab-window: could not save %s\n", qPrintable(file));
    return 1;
  }
  return 0;
}
