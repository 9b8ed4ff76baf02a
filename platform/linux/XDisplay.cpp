#include "platform/linux/XDisplay.h"

#include "platform/linux/KeySymbols.h"
#include "platform/linux/ProcFiles.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <thread>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xtest.h>

namespace dorvex::platform::linux_desktop {
namespace {

template <typename T> struct FreeReply {
    void operator()(T* reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply<T>>;

constexpr std::array atomNames = {
    "_NET_CLIENT_LIST_STACKING",
    "_NET_WM_PID",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_STATE",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_WINDOW_OPACITY",
    "_NET_ACTIVE_WINDOW",
    "_GTK_APPLICATION_ID",
    "_GTK_FRAME_EXTENTS",
    "WM_PROTOCOLS",
    "_NET_WM_PING",
    "_NET_MOVERESIZE_WINDOW",
    "_NET_RESTACK_WINDOW",
    "WM_CHANGE_STATE",
};
enum AtomIndex : size_t {
    clientListStacking,
    wmPid,
    wmName,
    utf8String,
    windowType,
    typeDesktop,
    typeDock,
    typeNotification,
    typeMenu,
    typePopupMenu,
    typeDropdownMenu,
    typeTooltip,
    typeCombo,
    typeSplash,
    wmState,
    stateAbove,
    stateHidden,
    opacity,
    activeWindow,
    gtkApplicationId,
    gtkFrameExtents,
    wmProtocols,
    wmPing,
    moveResizeWindow,
    restackWindow,
    wmChangeState,
};

// Window levels as the driver's rules know them: a dock at the Dock's level, notifications
// at the status level, menus at the pop-up menu level, desktops below everything.
constexpr int32_t desktopLevel = -2147483623;
constexpr int32_t floatingLevel = 3;
constexpr int32_t dockLevel = 20;
constexpr int32_t statusLevel = 25;
constexpr int32_t popUpMenuLevel = 101;

} // namespace

struct XDisplay::Atoms {
    std::array<xcb_atom_t, atomNames.size()> atoms{};
    xcb_atom_t operator[](AtomIndex index) const { return atoms[index]; }
};

XDisplay::XDisplay() {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(connection);
        return;
    }
    connection_ = connection;
    root_ = screens.data->root;
    atoms_ = std::make_unique<Atoms>();
    std::array<xcb_intern_atom_cookie_t, atomNames.size()> cookies{};
    for (size_t i = 0; i < atomNames.size(); ++i) {
        cookies[i] = xcb_intern_atom(
            connection_, 0, static_cast<uint16_t>(std::strlen(atomNames[i])), atomNames[i]);
    }
    for (size_t i = 0; i < atomNames.size(); ++i) {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection_, cookies[i], nullptr));
        if (reply) atoms_->atoms[i] = reply->atom;
    }
}

XDisplay::~XDisplay() {
    if (connection_ == nullptr) return;
    // Keys still held down on a lent key code: give the key codes back what they carried.
    std::lock_guard guard(keyLock_);
    for (const auto& [keysym, lent] : held_) {
        (void)keysym;
        giveBack(lent);
    }
    xcb_flush(connection_);
    xcb_disconnect(connection_);
}

void XDisplay::sync() {
    if (connection_ == nullptr) return;
    Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

// --- The window list ----------------------------------------------------------------------

namespace {

struct WindowCookies {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t pid, netName, name, type, state, opacity, appId, frameExtents;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
};

std::vector<uint32_t> cardinals(xcb_get_property_reply_t* reply) {
    if (reply == nullptr || reply->format != 32) return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / 4;
    return std::vector<uint32_t>(values, values + std::max(count, 0));
}

std::optional<std::string> text(xcb_get_property_reply_t* reply) {
    if (reply == nullptr || reply->format != 8) return std::nullopt;
    const int length = xcb_get_property_value_length(reply);
    if (length <= 0) return std::nullopt;
    std::string value(static_cast<const char*>(xcb_get_property_value(reply)),
                      static_cast<size_t>(length));
    while (!value.empty() && value.back() == '\0')
        value.pop_back();
    return value;
}

} // namespace

std::optional<std::vector<XWindow>> XDisplay::windows() {
    if (connection_ == nullptr) return std::nullopt;
    const Atoms& atom = *atoms_;
    std::vector<uint32_t> stacking;
    Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, root_, atom[clientListStacking], XCB_ATOM_WINDOW, 0, 4096),
        nullptr));
    if (list && list->type == XCB_ATOM_WINDOW) {
        stacking = cardinals(list.get());
    } else {
        // No window manager keeps the list: the root's children, in stacking order.
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
        if (!tree) return std::nullopt;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        stacking.assign(children, children + xcb_query_tree_children_length(tree.get()));
    }
    std::reverse(stacking.begin(), stacking.end()); // front to back

    auto property = [&](xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
        return xcb_get_property(connection_, 0, window, name, type, 0, 1024);
    };
    std::vector<WindowCookies> cookies;
    for (xcb_window_t window : stacking) {
        cookies.push_back({xcb_get_window_attributes(connection_, window),
                           property(window, atom[wmPid], XCB_ATOM_CARDINAL),
                           property(window, atom[wmName], atom[utf8String]),
                           property(window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY),
                           property(window, atom[windowType], XCB_ATOM_ATOM),
                           property(window, atom[wmState], XCB_ATOM_ATOM),
                           property(window, atom[opacity], XCB_ATOM_CARDINAL),
                           property(window, atom[gtkApplicationId], XCB_ATOM_ANY),
                           property(window, atom[gtkFrameExtents], XCB_ATOM_CARDINAL),
                           xcb_get_geometry(connection_, window),
                           xcb_translate_coordinates(connection_, window, root_, 0, 0)});
    }
    std::vector<XWindow> windows;
    for (size_t i = 0; i < stacking.size(); ++i) {
        auto reply = [&](xcb_get_property_cookie_t cookie) {
            return Reply<xcb_get_property_reply_t>(
                xcb_get_property_reply(connection_, cookie, nullptr));
        };
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection_, cookies[i].attributes, nullptr));
        auto pid = reply(cookies[i].pid), netName = reply(cookies[i].netName),
             name = reply(cookies[i].name), type = reply(cookies[i].type),
             state = reply(cookies[i].state), opacityValue = reply(cookies[i].opacity),
             appId = reply(cookies[i].appId), frameExtents = reply(cookies[i].frameExtents);
        Reply<xcb_get_geometry_reply_t> clientSize(
            xcb_get_geometry_reply(connection_, cookies[i].geometry, nullptr));
        Reply<xcb_translate_coordinates_reply_t> clientOrigin(
            xcb_translate_coordinates_reply(connection_, cookies[i].origin, nullptr));
        if (!attributes) continue; // gone while we read
        if (attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;
        XWindow window;
        window.id = stacking[i];
        if (auto pids = cardinals(pid.get()); !pids.empty()) {
            window.pid = static_cast<int32_t>(pids.front());
        }
        window.title = text(netName.get()).value_or(text(name.get()).value_or(""));
        window.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        window.applicationId = text(appId.get());
        for (uint32_t kind : cardinals(type.get())) {
            if (kind == atom[typeDesktop]) window.desktop = true;
            if (kind == atom[typeDesktop]) window.layer = desktopLevel;
            if (kind == atom[typeDock]) window.layer = dockLevel;
            if (kind == atom[typeNotification] || kind == atom[typeSplash])
                window.layer = statusLevel;
            if (kind == atom[typeMenu] || kind == atom[typePopupMenu] ||
                kind == atom[typeDropdownMenu] || kind == atom[typeTooltip] ||
                kind == atom[typeCombo]) {
                window.layer = popUpMenuLevel;
            }
        }
        if (attributes->override_redirect && window.layer == 0) window.layer = popUpMenuLevel;
        window.normal = window.layer == 0 && !window.desktop;
        for (uint32_t flag : cardinals(state.get())) {
            if (flag == atom[stateHidden]) window.viewable = false;
            if (flag == atom[stateAbove] && window.layer == 0) window.layer = floatingLevel;
        }
        if (auto values = cardinals(opacityValue.get()); !values.empty()) {
            window.alpha = values.front() / 4294967295.0;
        }
        // The frame the window manager put around it: the ancestor just below the root.
        xcb_window_t frame = window.id;
        for (int depth = 0; depth < 8; ++depth) {
            Reply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(connection_, xcb_query_tree(connection_, frame), nullptr));
            if (!tree || tree->parent == root_ || tree->parent == XCB_NONE) break;
            frame = tree->parent;
        }
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, frame), nullptr));
        if (!geometry) continue;
        window.frame = Rect{double(geometry->x), double(geometry->y), double(geometry->width),
                            double(geometry->height)};
        window.frameId = frame;
        window.client = window.frame;
        if (clientSize && clientOrigin) {
            window.client = Rect{double(clientOrigin->dst_x), double(clientOrigin->dst_y),
                                 double(clientSize->width), double(clientSize->height)};
        }
        window.content = window.client;
        // left, right, top, bottom: the shadow a client-decorated window draws around itself.
        if (std::vector<uint32_t> borders = cardinals(frameExtents.get()); borders.size() == 4) {
            const double left = borders[0], right = borders[1], top = borders[2],
                         bottom = borders[3];
            if (left + right < window.client.width && top + bottom < window.client.height) {
                window.content =
                    Rect{window.client.x + left, window.client.y + top,
                         window.client.width - left - right, window.client.height - top - bottom};
            }
        }
        windows.push_back(std::move(window));
    }
    return windows;
}

namespace {

Json boundsOf(const Rect& frame) {
    return Json{{"X", frame.x}, {"Y", frame.y}, {"Width", frame.width}, {"Height", frame.height}};
}

WindowRow rowOf(const XWindow& window) {
    WindowRow row = Json::object();
    row["kCGWindowNumber"] = window.id;
    if (window.pid) {
        row["kCGWindowOwnerPID"] = *window.pid;
        if (auto name = proc::command(*window.pid)) row["kCGWindowOwnerName"] = *name;
    }
    row["kCGWindowName"] = window.title;
    row["kCGWindowLayer"] = window.layer;
    row["kCGWindowAlpha"] = window.alpha;
    row["kCGWindowIsOnscreen"] = window.viewable;
    row["kCGWindowBounds"] = boundsOf(window.frame);
    return row;
}

} // namespace

std::optional<std::vector<WindowRow>> XDisplay::rows(uint32_t option, uint32_t relativeTo) {
    std::optional<std::vector<XWindow>> list = windows();
    if (!list) return std::nullopt;
    const bool onScreen = option & 1U, above = option & 2U, below = option & 4U,
               including = option & 8U, withoutDesktop = option & 16U;
    auto target = std::find_if(list->begin(), list->end(),
                               [&](const XWindow& window) { return window.id == relativeTo; });
    std::vector<WindowRow> rows;
    if (including && !above && !below) {
        if (target != list->end()) rows.push_back(rowOf(*target));
        return rows;
    }
    if ((above || below) && target == list->end()) return rows;
    const auto targetIndex = target - list->begin();
    for (auto index = 0; index < static_cast<int>(list->size()); ++index) {
        const XWindow& window = (*list)[static_cast<size_t>(index)];
        const bool isTarget = index == targetIndex;
        if (above && index > targetIndex) break;
        if (below && index < targetIndex) continue;
        if ((above || below) && isTarget && !including) continue;
        if (onScreen && !window.viewable && !isTarget) continue;
        if (withoutDesktop && window.desktop) continue;
        rows.push_back(rowOf(window));
    }
    return rows;
}

std::optional<WindowAtPoint> XDisplay::windowAt(Point point) {
    std::optional<std::vector<XWindow>> list = windows();
    if (!list) return std::nullopt;
    for (const XWindow& window : *list) {
        const Rect& f = window.frame;
        if (!window.viewable || window.desktop || !window.pid) continue;
        if (point.x >= f.x && point.y >= f.y && point.x < f.x + f.width &&
            point.y < f.y + f.height) {
            return WindowAtPoint{*window.pid, f};
        }
    }
    return std::nullopt;
}

// --- Requests to the window manager (EWMH), sent as a pager sends them ---------------------

namespace {

// The source indication of a pager or other tool acting for the user: window managers honour
// it without their focus-stealing checks.
constexpr uint32_t sourcePager = 2;

} // namespace

bool XDisplay::sendToWindowManager(uint32_t window, uint32_t type,
                                   const std::array<uint32_t, 5>& data) {
    if (connection_ == nullptr || type == XCB_ATOM_NONE) return false;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    for (size_t i = 0; i < data.size(); ++i)
        message.data.data32[i] = data[i];
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t cookie = xcb_send_event_checked(connection_, 0, root_, mask,
                                                      reinterpret_cast<const char*>(&message));
    Reply<xcb_generic_error_t> error(xcb_request_check(connection_, cookie));
    return error == nullptr;
}

bool XDisplay::requestActivation(uint32_t window) {
    // Timestamp 0: the pager knows no user time; the window's own currently active is none.
    return sendToWindowManager(window, (*atoms_)[activeWindow], {sourcePager, 0, 0, 0, 0});
}

bool XDisplay::requestRestack(uint32_t window) {
    constexpr uint32_t above = 0; // XCB_STACK_MODE_ABOVE, with no sibling: above every window
    return sendToWindowManager(window, (*atoms_)[restackWindow], {sourcePager, 0, above, 0, 0});
}

bool XDisplay::requestIconify(uint32_t window) {
    constexpr uint32_t iconicState = 3;
    return sendToWindowManager(window, (*atoms_)[wmChangeState], {iconicState, 0, 0, 0, 0});
}

// The frame's place and size as the window list shows them: north-west gravity puts the frame's
// top left at the point; the size asked of the client is the frame's less its decorations.
bool XDisplay::requestMoveResize(uint32_t window, std::optional<Point> frameOrigin,
                                 std::optional<Size> frameSize) {
    std::optional<std::vector<XWindow>> list = windows();
    if (!list) return false;
    auto found = std::find_if(list->begin(), list->end(),
                              [&](const XWindow& candidate) { return candidate.id == window; });
    if (found == list->end()) return false;
    constexpr uint32_t northWestGravity = 1;
    uint32_t flags = northWestGravity | (sourcePager << 12);
    std::array<uint32_t, 5> data{};
    if (frameOrigin) {
        flags |= (1U << 8) | (1U << 9);
        data[1] = static_cast<uint32_t>(static_cast<int32_t>(std::lround(frameOrigin->x)));
        data[2] = static_cast<uint32_t>(static_cast<int32_t>(std::lround(frameOrigin->y)));
    }
    if (frameSize) {
        const double extraWidth = found->frame.width - found->client.width;
        const double extraHeight = found->frame.height - found->client.height;
        const long width = std::lround(frameSize->width - extraWidth);
        const long height = std::lround(frameSize->height - extraHeight);
        if (width < 1 || height < 1) return false;
        flags |= (1U << 10) | (1U << 11);
        data[3] = static_cast<uint32_t>(width);
        data[4] = static_cast<uint32_t>(height);
    }
    data[0] = flags;
    return sendToWindowManager(window, (*atoms_)[moveResizeWindow], data);
}

std::optional<int32_t> XDisplay::activePid() {
    if (connection_ == nullptr) return std::nullopt;
    Reply<xcb_get_property_reply_t> active(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, root_, (*atoms_)[activeWindow], XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    std::vector<uint32_t> ids = cardinals(active.get());
    xcb_window_t window = ids.empty() ? XCB_NONE : ids.front();
    if (window == XCB_NONE) {
        Reply<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        if (!focus || focus->focus == XCB_NONE || focus->focus == root_) return std::nullopt;
        window = focus->focus;
    }
    // The focus may sit in a child of the window that carries the pid.
    for (int depth = 0; depth < 8 && window != XCB_NONE && window != root_; ++depth) {
        Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, (*atoms_)[wmPid], XCB_ATOM_CARDINAL, 0, 1),
            nullptr));
        if (auto pids = cardinals(pid.get()); !pids.empty()) {
            return static_cast<int32_t>(pids.front());
        }
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
        if (!tree) break;
        window = tree->parent;
    }
    return std::nullopt;
}

// --- Monitors and captures ----------------------------------------------------------------

std::vector<Monitor> XDisplay::monitors() {
    std::vector<Monitor> monitors;
    if (connection_ == nullptr) return monitors;
    Reply<xcb_randr_get_screen_resources_current_reply_t> resources(
        xcb_randr_get_screen_resources_current_reply(
            connection_, xcb_randr_get_screen_resources_current(connection_, root_), nullptr));
    Reply<xcb_randr_get_output_primary_reply_t> primary(xcb_randr_get_output_primary_reply(
        connection_, xcb_randr_get_output_primary(connection_, root_), nullptr));
    if (resources) {
        const xcb_randr_crtc_t* crtcs =
            xcb_randr_get_screen_resources_current_crtcs(resources.get());
        const int count = xcb_randr_get_screen_resources_current_crtcs_length(resources.get());
        for (int i = 0; i < count; ++i) {
            Reply<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
                connection_,
                xcb_randr_get_crtc_info(connection_, crtcs[i], resources->config_timestamp),
                nullptr));
            if (!crtc || crtc->mode == XCB_NONE || crtc->width == 0 || crtc->height == 0) continue;
            const int outputs = xcb_randr_get_crtc_info_outputs_length(crtc.get());
            const uint32_t id =
                outputs > 0 ? xcb_randr_get_crtc_info_outputs(crtc.get())[0] : crtcs[i];
            Monitor monitor{id, Rect{double(crtc->x), double(crtc->y), double(crtc->width),
                                     double(crtc->height)}};
            const bool isPrimary = primary && outputs > 0 && primary->output == id;
            if (isPrimary) {
                monitors.insert(monitors.begin(), monitor);
            } else {
                monitors.push_back(monitor);
            }
        }
    }
    if (monitors.empty()) {
        // No RandR answer: the whole screen is one display.
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr));
        if (geometry) {
            monitors.push_back({1, Rect{0, 0, double(geometry->width), double(geometry->height)}});
        }
    }
    return monitors;
}

namespace {

// A System V shared-memory segment, marked for removal as soon as both sides hold it.
class SharedSegment {
public:
    explicit SharedSegment(size_t size) {
        id_ = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id_ < 0) return;
        void* address = shmat(id_, nullptr, 0);
        if (address != reinterpret_cast<void*>(-1)) address_ = static_cast<uint8_t*>(address);
    }
    ~SharedSegment() {
        if (address_ != nullptr) shmdt(address_);
        if (id_ >= 0) shmctl(id_, IPC_RMID, nullptr);
    }
    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;
    int id() const { return id_; }
    const uint8_t* data() const { return address_; }

private:
    int id_ = -1;
    uint8_t* address_ = nullptr;
};

// 32-bit little-endian B, G, R, X pixels into RGBA.
Image fromBgrx(const uint8_t* pixels, size_t width, size_t height) {
    Image image{width, height, std::vector<uint8_t>(width * height * 4)};
    for (size_t i = 0; i < width * height; ++i) {
        image.pixels[4 * i] = pixels[4 * i + 2];
        image.pixels[4 * i + 1] = pixels[4 * i + 1];
        image.pixels[4 * i + 2] = pixels[4 * i];
        image.pixels[4 * i + 3] = 255;
    }
    return image;
}

} // namespace

std::optional<Image> XDisplay::capture(uint32_t drawable, Rect area) {
    if (connection_ == nullptr || area.width <= 0 || area.height <= 0) return std::nullopt;
    const auto width = static_cast<uint16_t>(area.width);
    const auto height = static_cast<uint16_t>(area.height);
    const auto x = static_cast<int16_t>(area.x);
    const auto y = static_cast<int16_t>(area.y);
    SharedSegment segment(size_t(width) * height * 4);
    if (segment.data() != nullptr) {
        const xcb_shm_seg_t seg = xcb_generate_id(connection_);
        xcb_void_cookie_t attached =
            xcb_shm_attach_checked(connection_, seg, static_cast<uint32_t>(segment.id()), 0);
        if (xcb_generic_error_t* error = xcb_request_check(connection_, attached)) {
            std::free(error);
        } else {
            Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
                connection_,
                xcb_shm_get_image(connection_, drawable, x, y, width, height, ~0U,
                                  XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0),
                nullptr));
            xcb_shm_detach(connection_, seg);
            xcb_flush(connection_);
            if (reply && (reply->depth == 24 || reply->depth == 32)) {
                return fromBgrx(segment.data(), width, height);
            }
            if (reply) return std::nullopt;
        }
    }
    // No shared memory with the server (a remote display): the plain request.
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x, y, width, height, ~0U),
        nullptr));
    if (!reply || (reply->depth != 24 && reply->depth != 32)) return std::nullopt;
    if (static_cast<size_t>(xcb_get_image_data_length(reply.get())) < size_t(width) * height * 4) {
        return std::nullopt;
    }
    return fromBgrx(xcb_get_image_data(reply.get()), width, height);
}

std::optional<Image> XDisplay::captureDisplay(uint32_t id) {
    for (const Monitor& monitor : monitors()) {
        if (monitor.id == id) return capture(root_, monitor.bounds);
    }
    return std::nullopt;
}

std::optional<Image> XDisplay::captureWindow(uint32_t id) {
    std::optional<std::vector<XWindow>> list = windows();
    if (!list) return std::nullopt;
    auto window = std::find_if(list->begin(), list->end(),
                               [&](const XWindow& candidate) { return candidate.id == id; });
    if (window == list->end() || !window->viewable) return std::nullopt;
    Reply<xcb_get_geometry_reply_t> screen(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr));
    if (!screen) return std::nullopt;
    // Only the part on the screen has contents to read.
    const Rect& f = window->frame;
    const double left = std::max(f.x, 0.0), top = std::max(f.y, 0.0);
    const double right = std::min(f.x + f.width, double(screen->width));
    const double bottom = std::min(f.y + f.height, double(screen->height));
    return capture(window->frameId, Rect{left - f.x, top - f.y, right - left, bottom - top});
}

// --- Pointer and keys ---------------------------------------------------------------------

std::optional<Point> XDisplay::pointer() {
    if (connection_ == nullptr) return std::nullopt;
    Reply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr));
    if (!reply) return std::nullopt;
    return Point{double(reply->root_x), double(reply->root_y)};
}

void XDisplay::movePointer(Point point) {
    if (connection_ == nullptr) return;
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                        static_cast<int16_t>(std::lround(point.x)),
                        static_cast<int16_t>(std::lround(point.y)), 0);
    sync();
}

void XDisplay::button(uint8_t number, bool down) {
    if (connection_ == nullptr) return;
    xcb_test_fake_input(connection_, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, number,
                        XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

// The keymap of one moment: every key code's symbols, a row of `per` per key code.
struct XDisplay::Keymap {
    uint32_t first = 0;
    int per = 0;
    std::vector<xcb_keysym_t> syms;

    size_t count() const { return per > 0 ? syms.size() / static_cast<size_t>(per) : 0; }
    std::optional<KeyPlace> find(uint32_t keysym) const {
        for (int column = 0; column < std::min(per, 2); ++column) {
            for (size_t code = 0; code < count(); ++code) {
                if (syms[code * per + column] == keysym) {
                    return KeyPlace{first + static_cast<uint32_t>(code), column == 1};
                }
            }
        }
        return std::nullopt;
    }
    std::vector<uint32_t> row(uint32_t keycode) const {
        const size_t at = (keycode - first) * static_cast<size_t>(per);
        return {syms.begin() + static_cast<std::ptrdiff_t>(at),
                syms.begin() + static_cast<std::ptrdiff_t>(at + per)};
    }
};

std::optional<XDisplay::Keymap> XDisplay::readKeymap() {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const uint8_t first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, first, static_cast<uint8_t>(count)),
        nullptr));
    if (!mapping || mapping->keysyms_per_keycode == 0) return std::nullopt;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    Keymap keymap{first, mapping->keysyms_per_keycode, {syms, syms + std::max(length, 0)}};
    return keymap;
}

// Key codes that carry nothing, from the top of the range, a few: every lending makes each
// application read the keymap again. A keymap without any lends the top key codes that are
// no modifier, and gives them back what they carried.
std::vector<XDisplay::Lent> XDisplay::chooseSpares(const Keymap& keymap, size_t wanted) {
    std::vector<Lent> spares;
    auto taken = [&](uint32_t keycode) {
        return std::any_of(held_.begin(), held_.end(),
                           [&](const auto& held) { return held.second.keycode == keycode; });
    };
    for (size_t code = keymap.count(); code-- > 0 && spares.size() < wanted;) {
        const uint32_t keycode = keymap.first + static_cast<uint32_t>(code);
        std::vector<uint32_t> row = keymap.row(keycode);
        if (!taken(keycode) && std::all_of(row.begin(), row.end(), [](uint32_t s) { return !s; }))
            spares.push_back({keycode, std::move(row)});
    }
    if (!spares.empty()) return spares;
    Reply<xcb_get_modifier_mapping_reply_t> modifiers(xcb_get_modifier_mapping_reply(
        connection_, xcb_get_modifier_mapping(connection_), nullptr));
    if (!modifiers) return spares;
    const xcb_keycode_t* held = xcb_get_modifier_mapping_keycodes(modifiers.get());
    const int heldCount = xcb_get_modifier_mapping_keycodes_length(modifiers.get());
    for (size_t code = keymap.count(); code-- > 0 && spares.size() < 2;) {
        const uint32_t keycode = keymap.first + static_cast<uint32_t>(code);
        if (taken(keycode) || std::find(held, held + heldCount, keycode) != held + heldCount)
            continue;
        spares.push_back({keycode, keymap.row(keycode)});
    }
    return spares;
}

void XDisplay::lend(uint32_t keycode, uint32_t keysym) {
    std::array<xcb_keysym_t, 2> syms{keysym, keysym};
    xcb_change_keyboard_mapping(connection_, 1, static_cast<xcb_keycode_t>(keycode), 2,
                                syms.data());
}

void XDisplay::giveBack(const Lent& lent) {
    if (lent.original.empty()) return;
    xcb_change_keyboard_mapping(connection_, 1, static_cast<xcb_keycode_t>(lent.keycode),
                                static_cast<uint8_t>(lent.original.size()), lent.original.data());
}

// The focused window, or its nearest ancestor, that takes window-manager pings; nothing when
// none does (xterm, or no focus).
std::optional<uint32_t> XDisplay::pingableFocus() {
    Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    if (!focus) return std::nullopt;
    xcb_window_t window = focus->focus;
    for (int depth = 0; depth < 8 && window != XCB_NONE && window != root_ &&
                        window != XCB_INPUT_FOCUS_POINTER_ROOT;
         ++depth) {
        Reply<xcb_get_property_reply_t> protocols(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, (*atoms_)[wmProtocols], XCB_ATOM_ATOM, 0, 32),
            nullptr));
        std::vector<uint32_t> atoms = cardinals(protocols.get());
        if (std::find(atoms.begin(), atoms.end(), (*atoms_)[wmPing]) != atoms.end()) return window;
        if (!atoms.empty()) return std::nullopt; // the client's window, without pings
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
        if (!tree) break;
        window = tree->parent;
    }
    return std::nullopt;
}

void XDisplay::awaitFocusedClient() {
    using Clock = std::chrono::steady_clock;
    constexpr auto pause = std::chrono::milliseconds(50);
    constexpr auto patience = std::chrono::milliseconds(2000);
    std::optional<uint32_t> window = pingableFocus();
    if (!window) {
        sync();
        std::this_thread::sleep_for(pause);
        return;
    }
    // The answer goes to the root window, to those who listen for its children's changes:
    // listen while it comes, then stop (events queued meanwhile are dropped below).
    const uint32_t listen = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &listen);
    const uint32_t mark = 0x44560000U | (++pings_ & 0xffffU);
    xcb_client_message_event_t ping{};
    ping.response_type = XCB_CLIENT_MESSAGE;
    ping.format = 32;
    ping.window = *window;
    ping.type = (*atoms_)[wmProtocols];
    ping.data.data32[0] = (*atoms_)[wmPing];
    ping.data.data32[1] = mark;
    ping.data.data32[2] = *window;
    xcb_send_event(connection_, 0, *window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&ping));
    xcb_flush(connection_);
    const auto deadline = Clock::now() + patience;
    bool answered = false;
    while (!answered && Clock::now() < deadline) {
        xcb_generic_event_t* event = xcb_poll_for_event(connection_);
        if (event == nullptr) {
            if (xcb_connection_has_error(connection_)) break;
            pollfd wait{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&wait, 1, 20);
            continue;
        }
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            answered = message->type == (*atoms_)[wmProtocols] &&
                       message->data.data32[0] == (*atoms_)[wmPing] &&
                       message->data.data32[1] == mark;
        }
        std::free(event);
    }
    const uint32_t none = 0;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &none);
    sync();
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
        std::free(event);
}

void XDisplay::fakeKey(uint32_t keycode, bool down) {
    xcb_test_fake_input(connection_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE,
                        static_cast<uint8_t>(keycode), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

bool XDisplay::key(uint32_t keysym, bool down) {
    if (connection_ == nullptr) return false;
    std::lock_guard guard(keyLock_);
    if (auto held = held_.find(keysym); held != held_.end()) {
        fakeKey(held->second.keycode, down);
        if (!down) {
            Lent lent = std::move(held->second);
            held_.erase(held);
            awaitFocusedClient();
            giveBack(lent);
        }
        sync();
        return true;
    }
    std::optional<Keymap> keymap = readKeymap();
    if (!keymap) return false;
    if (std::optional<KeyPlace> place = keymap->find(keysym)) {
        fakeKey(place->keycode, down);
        sync();
        return true;
    }
    // A key the keymap lacks is lent a spare while it is held.
    if (!down) return false;
    std::vector<Lent> spares = chooseSpares(*keymap, 1);
    if (spares.empty()) return false;
    lend(spares.front().keycode, keysym);
    fakeKey(spares.front().keycode, true);
    held_[keysym] = std::move(spares.front());
    sync();
    return true;
}

size_t XDisplay::typeSymbols(const std::vector<uint32_t>& keysyms) {
    if (connection_ == nullptr || keysyms.empty()) return 0;
    std::lock_guard guard(keyLock_);
    std::optional<Keymap> keymap = readKeymap();
    if (!keymap) return 0;
    constexpr size_t sparesLent = 8;
    std::vector<Lent> spares;
    const bool lacking = std::any_of(keysyms.begin(), keysyms.end(),
                                     [&](uint32_t keysym) { return !keymap->find(keysym); });
    if (lacking) spares = chooseSpares(*keymap, sparesLent);
    std::vector<uint32_t> spareCodes;
    for (const Lent& spare : spares)
        spareCodes.push_back(spare.keycode);
    const std::optional<KeyPlace> shift = keymap->find(shiftKeysym);
    size_t typed = 0;
    // A key code lent for this text no longer carries what the keymap says it does.
    auto typedAs = [&](uint32_t keysym) -> std::optional<KeyPlace> {
        std::optional<KeyPlace> place = keymap->find(keysym);
        if (place &&
            std::find(spareCodes.begin(), spareCodes.end(), place->keycode) != spareCodes.end()) {
            return std::nullopt;
        }
        return place;
    };
    const std::vector<TypingStep> steps = planTyping(keysyms, typedAs, spareCodes);
    for (const TypingStep& step : steps) {
        switch (step.kind) {
        case TypingStep::Kind::lend:
            lend(step.keycode, step.keysym);
            break;
        case TypingStep::Kind::press: {
            const bool withShift = step.shifted && shift;
            if (withShift) fakeKey(shift->keycode, true);
            fakeKey(step.keycode, true);
            fakeKey(step.keycode, false);
            if (withShift) fakeKey(shift->keycode, false);
            ++typed;
            break;
        }
        case TypingStep::Kind::await:
            awaitFocusedClient();
            break;
        case TypingStep::Kind::giveBack:
            for (const Lent& spare : spares) {
                if (spare.keycode == step.keycode) giveBack(spare);
            }
            break;
        }
    }
    sync();
    return typed;
}

} // namespace dorvex::platform::linux_desktop
