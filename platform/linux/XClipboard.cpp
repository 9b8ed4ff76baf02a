#include "platform/linux/XClipboard.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

namespace dorvex::platform::linux_desktop {
namespace {

using Clock = std::chrono::steady_clock;

// Waits a read may spend on the clipboard's owner: listing its types, and reading one type
// (a large one arrives in pieces, each within the whole read's time).
constexpr auto listingPatience = std::chrono::milliseconds(2000);
constexpr auto readPatience = std::chrono::milliseconds(4000);
// A paste by INCR that stops taking pieces for this long is given up.
constexpr auto transferPatience = std::chrono::seconds(10);
// How long the hand-over to a clipboard manager may hold up the driver's exit.
constexpr auto handOverPatience = std::chrono::milliseconds(3000);
// Content larger than one piece goes by INCR; a piece is at most this, and within the
// server's largest request.
constexpr size_t largestPiece = size_t{256} * 1024;
// The largest piece of an INCR transfer read at once; owners send far smaller ones.
constexpr size_t largestPieceRead = size_t{64} << 20;
// Pastes by INCR served at once; a requestor past these is refused.
constexpr size_t maxTransfers = 16;

// Targets every owner answers that say nothing of the content.
constexpr std::string_view protocolTargets[] = {"TARGETS",         "TIMESTAMP", "MULTIPLE",
                                                "SAVE_TARGETS",    "DELETE",    "INSERT_SELECTION",
                                                "INSERT_PROPERTY", "LENGTH"};

template <typename T> struct FreeReply {
    void operator()(T* reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply<T>>;
using Event = Reply<xcb_generic_event_t>;

struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

uint8_t kind(const Event& event) {
    return event->response_type & 0x7f;
}

// One connection with a window of its own that listens for property changes, and an atom
// cache. Each thread that waits for events has one of these.
class Endpoint {
public:
    Endpoint() {
        int screenNumber = 0;
        Connection connection(xcb_connect(nullptr, &screenNumber));
        if (xcb_connection_has_error(connection.get())) return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (!screens.rem) return;
        const xcb_screen_t* screen = screens.data;
        window_ = xcb_generate_id(connection.get());
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection.get(), XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1,
                          0, XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK,
                          &events);
        xcb_flush(connection.get());
        connection_ = std::move(connection);
    }
    ~Endpoint() {
        if (connection_) xcb_destroy_window(connection_.get(), window_);
    }
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    xcb_connection_t* connection() const { return connection_.get(); }
    bool connected() const { return connection_ && !xcb_connection_has_error(connection_.get()); }
    xcb_window_t window() const { return window_; }

    xcb_atom_t atom(const std::string& name) {
        std::lock_guard lock(atomsLock_);
        if (auto found = atoms_.find(name); found != atoms_.end()) return found->second;
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            connection(),
            xcb_intern_atom(connection(), 0, static_cast<uint16_t>(name.size()), name.data()),
            nullptr));
        if (!reply) return XCB_ATOM_NONE;
        atoms_[name] = reply->atom;
        return reply->atom;
    }

    std::vector<std::string> names(const std::vector<xcb_atom_t>& atoms) {
        std::vector<xcb_get_atom_name_cookie_t> cookies;
        for (xcb_atom_t atom : atoms)
            cookies.push_back(xcb_get_atom_name(connection(), atom));
        std::vector<std::string> names;
        for (xcb_get_atom_name_cookie_t cookie : cookies) {
            Reply<xcb_get_atom_name_reply_t> reply(
                xcb_get_atom_name_reply(connection(), cookie, nullptr));
            if (!reply) continue;
            names.emplace_back(xcb_get_atom_name_name(reply.get()),
                               static_cast<size_t>(xcb_get_atom_name_name_length(reply.get())));
        }
        return names;
    }

    xcb_window_t selectionOwner(xcb_atom_t selection) {
        Reply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
            connection(), xcb_get_selection_owner(connection(), selection), nullptr));
        return reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
    }

    // The next event that `wanted` accepts, before the deadline; others are dropped (the
    // caller that waits is the only one listening on this connection).
    template <class Wanted> Event waitFor(Wanted&& wanted, Clock::time_point deadline) {
        while (connected()) {
            while (Event event{xcb_poll_for_event(connection())}) {
                if (wanted(event)) return event;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return nullptr;
            pollfd wait{xcb_get_file_descriptor(connection()), POLLIN, 0};
            ::poll(&wait, 1, static_cast<int>(std::min<int64_t>(left.count(), 100)));
        }
        return nullptr;
    }

private:
    Connection connection_;
    xcb_window_t window_ = 0;
    std::mutex atomsLock_;
    std::map<std::string, xcb_atom_t> atoms_;
};

struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    uint8_t format = 8;
    std::string bytes;
    bool complete = true;
};

} // namespace

// Converts the selection into a property of its own window and reads it: the main thread's.
class XClipboard::Reader {
public:
    Reader()
        : clipboard_(endpoint_.atom("CLIPBOARD")), transfer_(endpoint_.atom("DORVEX_CLIPBOARD")),
          incr_(endpoint_.atom("INCR")) {}

    bool connected() const { return endpoint_.connected(); }
    Endpoint& endpoint() { return endpoint_; }
    xcb_atom_t clipboard() const { return clipboard_; }

    ClipboardTypes types() {
        if (!connected()) return {};
        const xcb_window_t owner = endpoint_.selectionOwner(clipboard_);
        if (owner == XCB_WINDOW_NONE) return {true, {}, 0};
        const auto deadline = Clock::now() + listingPatience;
        std::optional<Property> targets =
            convert(endpoint_.atom("TARGETS"), SIZE_MAX / 2, deadline);
        if (!targets || targets->format != 32) return {};
        std::vector<xcb_atom_t> atoms(targets->bytes.size() / 4);
        std::memcpy(atoms.data(), targets->bytes.data(), atoms.size() * 4);
        atoms.erase(std::remove(atoms.begin(), atoms.end(), XCB_ATOM_NONE), atoms.end());
        ClipboardTypes listed{true, {}, uint64_t{owner} << 32};
        // The selection protocol's own targets are not content.
        for (std::string& name : endpoint_.names(atoms)) {
            if (std::find(std::begin(protocolTargets), std::end(protocolTargets), name) ==
                std::end(protocolTargets)) {
                listed.types.push_back(std::move(name));
            }
        }
        // The time the owner took the selection tells one copy from the next in the same app.
        const xcb_atom_t timestamp = endpoint_.atom("TIMESTAMP");
        if (std::find(atoms.begin(), atoms.end(), timestamp) != atoms.end()) {
            std::optional<Property> time = convert(timestamp, 4, deadline);
            if (time && time->bytes.size() == 4) {
                uint32_t value = 0;
                std::memcpy(&value, time->bytes.data(), 4);
                listed.generation |= value;
            }
        }
        return listed;
    }

    ClipboardData data(const std::string& type, size_t maxBytes) {
        if (!connected()) return {};
        std::optional<Property> value =
            convert(endpoint_.atom(type), maxBytes, Clock::now() + readPatience);
        if (!value) return {};
        return {true, std::move(value->bytes), value->complete};
    }

    // The server's time now, from a property change of our own window: what a selection's
    // owner must give when it takes it.
    std::optional<uint32_t> serverTime() {
        if (!connected()) return std::nullopt;
        xcb_change_property(endpoint_.connection(), XCB_PROP_MODE_APPEND, endpoint_.window(),
                            transfer_, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(endpoint_.connection());
        Event event = endpoint_.waitFor(
            [&](const Event& each) {
                if (kind(each) != XCB_PROPERTY_NOTIFY) return false;
                const auto* notify =
                    reinterpret_cast<const xcb_property_notify_event_t*>(each.get());
                return notify->window == endpoint_.window() && notify->atom == transfer_;
            },
            Clock::now() + listingPatience);
        if (!event) return std::nullopt;
        return reinterpret_cast<const xcb_property_notify_event_t*>(event.get())->time;
    }

private:
    // The selection converted to `target`, at most maxBytes of it; nothing when the owner
    // refused or did not answer in time.
    std::optional<Property> convert(xcb_atom_t target, size_t maxBytes,
                                    Clock::time_point deadline) {
        xcb_connection_t* c = endpoint_.connection();
        xcb_window_t window = endpoint_.window();
        if (target == XCB_ATOM_NONE) return std::nullopt;
        // An answer to an earlier conversion that came too late must not pass for this one.
        while (Event stale{xcb_poll_for_event(c)}) {
        }
        xcb_delete_property(c, window, transfer_);
        xcb_convert_selection(c, window, clipboard_, target, transfer_, XCB_CURRENT_TIME);
        xcb_flush(c);
        Event event = endpoint_.waitFor(
            [&](const Event& each) {
                if (kind(each) != XCB_SELECTION_NOTIFY) return false;
                const auto* notify =
                    reinterpret_cast<const xcb_selection_notify_event_t*>(each.get());
                return notify->requestor == window && notify->selection == clipboard_ &&
                       notify->target == target;
            },
            deadline);
        if (!event) return std::nullopt;
        if (reinterpret_cast<const xcb_selection_notify_event_t*>(event.get())->property ==
            XCB_ATOM_NONE) {
            return std::nullopt;
        }
        std::optional<Property> value = read(maxBytes, /*remove=*/false);
        if (!value || value->type != incr_) {
            xcb_delete_property(c, window, transfer_);
            xcb_flush(c);
            return value;
        }
        return readIncrementally(maxBytes, deadline);
    }

    std::optional<Property> read(size_t maxBytes, bool remove) {
        xcb_connection_t* c = endpoint_.connection();
        const auto longs = static_cast<uint32_t>(std::min<size_t>(maxBytes / 4 + 1, UINT32_MAX));
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(c,
                                   xcb_get_property(c, remove, endpoint_.window(), transfer_,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, longs),
                                   nullptr));
        if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
        Property value;
        value.type = reply->type;
        value.format = reply->format;
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
        // In bytes, whatever the format.
        const auto length = static_cast<size_t>(xcb_get_property_value_length(reply.get()));
        value.bytes.assign(bytes, std::min(length, maxBytes));
        value.complete = reply->bytes_after == 0 && length <= maxBytes;
        return value;
    }

    // INCR: each deletion of the property asks the owner for the next piece; an empty piece
    // ends. Past maxBytes the pieces are still taken (and dropped), so the owner finishes.
    std::optional<Property> readIncrementally(size_t maxBytes, Clock::time_point deadline) {
        xcb_connection_t* c = endpoint_.connection();
        xcb_window_t window = endpoint_.window();
        Property whole;
        xcb_delete_property(c, window, transfer_);
        xcb_flush(c);
        while (true) {
            Event event = endpoint_.waitFor(
                [&](const Event& each) {
                    if (kind(each) != XCB_PROPERTY_NOTIFY) return false;
                    const auto* notify =
                        reinterpret_cast<const xcb_property_notify_event_t*>(each.get());
                    return notify->window == window && notify->atom == transfer_ &&
                           notify->state == XCB_PROPERTY_NEW_VALUE;
                },
                deadline);
            if (!event) break;
            const size_t room = maxBytes - std::min(maxBytes, whole.bytes.size());
            std::optional<Property> piece = read(largestPieceRead, /*remove=*/true);
            xcb_flush(c);
            if (!piece) continue;
            if (piece->bytes.empty()) {
                whole.type = piece->type;
                return whole;
            }
            whole.type = piece->type;
            whole.format = piece->format;
            if (piece->bytes.size() > room) whole.complete = false;
            whole.bytes.append(piece->bytes, 0, std::min(room, piece->bytes.size()));
        }
        // Out of time: what came is answered if it already fills the bound, else nothing.
        xcb_delete_property(c, window, transfer_);
        xcb_flush(c);
        if (whole.bytes.size() >= maxBytes && maxBytes > 0) {
            whole.complete = false;
            return whole;
        }
        return std::nullopt;
    }

    Endpoint endpoint_;
    xcb_atom_t clipboard_;
    xcb_atom_t transfer_; // the property conversions land in
    xcb_atom_t incr_;
};

// Owns the selection: a thread serving every request for it until the binding ends.
class XClipboard::Owner {
public:
    Owner()
        : clipboard_(endpoint_.atom("CLIPBOARD")), targets_(endpoint_.atom("TARGETS")),
          timestamp_(endpoint_.atom("TIMESTAMP")), multiple_(endpoint_.atom("MULTIPLE")),
          atomPair_(endpoint_.atom("ATOM_PAIR")), incr_(endpoint_.atom("INCR")),
          manager_(endpoint_.atom("CLIPBOARD_MANAGER")),
          saveTargets_(endpoint_.atom("SAVE_TARGETS")),
          saved_(endpoint_.atom("DORVEX_SAVE_TARGETS")), wake_(::eventfd(0, EFD_CLOEXEC)) {
        if (!endpoint_.connected() || wake_ < 0) return;
        const uint32_t maxRequestBytes = xcb_get_maximum_request_length(endpoint_.connection()) * 4;
        piece_ = std::min<size_t>(largestPiece, maxRequestBytes > 1024 ? maxRequestBytes - 512
                                                                       : maxRequestBytes / 2);
        thread_ = std::thread([this] { serve(); });
    }
    ~Owner() {
        if (thread_.joinable()) {
            stopping_ = true;
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t written = ::write(wake_, &one, sizeof one);
            thread_.join();
        }
        if (wake_ >= 0) ::close(wake_);
    }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    bool running() const { return thread_.joinable(); }

    bool claim(const std::vector<ClipboardItem>& items, uint32_t time) {
        auto content = std::make_shared<Content>();
        for (const ClipboardItem& item : items) {
            const xcb_atom_t atom = endpoint_.atom(item.type);
            if (atom == XCB_ATOM_NONE) return false;
            content->items.push_back({atom, std::make_shared<const std::string>(item.bytes)});
        }
        content->since = time;
        {
            std::lock_guard lock(lock_);
            content_ = content;
        }
        xcb_set_selection_owner(endpoint_.connection(), endpoint_.window(), clipboard_, time);
        if (endpoint_.selectionOwner(clipboard_) == endpoint_.window()) return true;
        std::lock_guard lock(lock_);
        content_.reset();
        return false;
    }

private:
    struct Item {
        xcb_atom_t type;
        std::shared_ptr<const std::string> bytes;
    };
    struct Content {
        std::vector<Item> items;
        uint32_t since = 0;
    };
    // A paste by INCR under way: the requestor deletes the property for each next piece.
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        std::shared_ptr<const std::string> bytes;
        size_t offset = 0;
        Clock::time_point lastMove;
    };

    void serve() {
        xcb_connection_t* c = endpoint_.connection();
        while (!stopping_ && endpoint_.connected()) {
            while (Event event{xcb_poll_for_event(c)})
                handle(event);
            xcb_flush(c);
            dropStalledTransfers();
            pollfd waits[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake_, POLLIN, 0}};
            ::poll(waits, 2, 1000);
        }
        handOver();
    }

    // At exit, a clipboard manager (where one runs) is asked to take a copy of the content,
    // so what was written stays pasteable after the driver ends. Requests are served meanwhile.
    void handOver() {
        std::shared_ptr<const Content> content = current();
        if (!content || !endpoint_.connected()) return;
        if (endpoint_.selectionOwner(clipboard_) != endpoint_.window()) return;
        if (endpoint_.selectionOwner(manager_) == XCB_WINDOW_NONE) return;
        xcb_connection_t* c = endpoint_.connection();
        xcb_convert_selection(c, endpoint_.window(), manager_, saveTargets_, saved_,
                              XCB_CURRENT_TIME);
        xcb_flush(c);
        const auto deadline = Clock::now() + handOverPatience;
        endpoint_.waitFor(
            [&](const Event& event) {
                if (kind(event) == XCB_SELECTION_NOTIFY) {
                    const auto* notify =
                        reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
                    if (notify->selection == manager_) return true;
                }
                handle(event);
                xcb_flush(c);
                return false;
            },
            deadline);
    }

    std::shared_ptr<const Content> current() {
        std::lock_guard lock(lock_);
        return content_;
    }

    void handle(const Event& event) {
        switch (kind(event)) {
        case XCB_SELECTION_REQUEST:
            answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event.get()));
            break;
        case XCB_SELECTION_CLEAR: {
            const auto* clear = reinterpret_cast<const xcb_selection_clear_event_t*>(event.get());
            std::lock_guard lock(lock_);
            // Another app copied: its content is the clipboard now. Pastes under way finish.
            if (clear->selection == clipboard_ && content_ && clear->time >= content_->since) {
                content_.reset();
            }
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (notify->state == XCB_PROPERTY_DELETE) nextPiece(notify->window, notify->atom);
            break;
        }
        default:
            break;
        }
    }

    void answer(const xcb_selection_request_event_t& request) {
        xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
        std::shared_ptr<const Content> content = current();
        bool served = false;
        if (content && request.selection == clipboard_) {
            if (request.target == multiple_ && request.property != XCB_ATOM_NONE) {
                served = serveMultiple(*content, request.requestor, property);
            } else {
                served = convert(*content, request.requestor, request.target, property);
            }
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = served ? property : xcb_atom_t{XCB_ATOM_NONE};
        xcb_send_event(endpoint_.connection(), 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
    }

    // Puts the content as `target` into the requestor's property; false when there is no
    // such target.
    bool convert(const Content& content, xcb_window_t requestor, xcb_atom_t target,
                 xcb_atom_t property) {
        xcb_connection_t* c = endpoint_.connection();
        if (target == targets_) {
            std::vector<xcb_atom_t> atoms = {targets_, timestamp_, multiple_};
            for (const Item& item : content.items)
                atoms.push_back(item.type);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                                static_cast<uint32_t>(atoms.size()), atoms.data());
            return true;
        }
        if (target == timestamp_) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32,
                                1, &content.since);
            return true;
        }
        auto item = std::find_if(content.items.begin(), content.items.end(),
                                 [&](const Item& each) { return each.type == target; });
        if (item == content.items.end()) return false;
        const std::string& bytes = *item->bytes;
        if (bytes.size() <= piece_) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, item->type, 8,
                                static_cast<uint32_t>(bytes.size()), bytes.data());
            return true;
        }
        if (transfers_.size() >= maxTransfers) return false;
        // INCR: announce the size, then a piece per deletion of the property.
        const uint32_t listen = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &listen);
        const auto size = static_cast<uint32_t>(std::min<size_t>(bytes.size(), UINT32_MAX));
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, incr_, 32, 1, &size);
        std::erase_if(transfers_, [&](const Transfer& each) {
            return each.requestor == requestor && each.property == property;
        });
        transfers_.push_back({requestor, property, item->type, item->bytes, 0, Clock::now()});
        return true;
    }

    // MULTIPLE: the requestor's property lists (target, property) pairs; each is converted, and
    // a pair that could not be is answered with its property set to None.
    bool serveMultiple(const Content& content, xcb_window_t requestor, xcb_atom_t property) {
        xcb_connection_t* c = endpoint_.connection();
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c, xcb_get_property(c, 0, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr));
        if (!reply || reply->format != 32) return false;
        std::vector<xcb_atom_t> pairs(
            static_cast<size_t>(xcb_get_property_value_length(reply.get())) / 4);
        std::memcpy(pairs.data(), xcb_get_property_value(reply.get()), pairs.size() * 4);
        for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
            if (pairs[i] == multiple_ || !convert(content, requestor, pairs[i], pairs[i + 1])) {
                pairs[i + 1] = XCB_ATOM_NONE;
            }
        }
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, atomPair_, 32,
                            static_cast<uint32_t>(pairs.size()), pairs.data());
        return true;
    }

    void nextPiece(xcb_window_t window, xcb_atom_t property) {
        auto transfer = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
            return t.requestor == window && t.property == property;
        });
        if (transfer == transfers_.end()) return;
        const std::string& bytes = *transfer->bytes;
        const size_t length = std::min(piece_, bytes.size() - transfer->offset);
        // The last piece is empty: it tells the requestor the content is whole.
        xcb_change_property(endpoint_.connection(), XCB_PROP_MODE_REPLACE, window, property,
                            transfer->type, 8, static_cast<uint32_t>(length),
                            bytes.data() + transfer->offset);
        transfer->offset += length;
        transfer->lastMove = Clock::now();
        if (length == 0) finish(transfer);
    }

    void finish(std::vector<Transfer>::iterator transfer) {
        const xcb_window_t window = transfer->requestor;
        transfers_.erase(transfer);
        const bool more = std::any_of(transfers_.begin(), transfers_.end(),
                                      [&](const Transfer& t) { return t.requestor == window; });
        if (!more) {
            const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(endpoint_.connection(), window, XCB_CW_EVENT_MASK, &none);
        }
    }

    void dropStalledTransfers() {
        const auto now = Clock::now();
        for (auto transfer = transfers_.begin(); transfer != transfers_.end();) {
            if (now - transfer->lastMove > transferPatience) {
                finish(transfer);
                transfer = transfers_.begin();
            } else {
                ++transfer;
            }
        }
    }

    Endpoint endpoint_;
    xcb_atom_t clipboard_, targets_, timestamp_, multiple_, atomPair_, incr_, manager_,
        saveTargets_, saved_;
    int wake_ = -1;
    size_t piece_ = largestPiece;
    std::atomic<bool> stopping_{false};
    std::mutex lock_; // guards content_
    std::shared_ptr<const Content> content_;
    std::vector<Transfer> transfers_; // the serving thread's alone
    std::thread thread_;
};

XClipboard::XClipboard() : reader_(std::make_unique<Reader>()) {}

XClipboard::~XClipboard() = default;

ClipboardTypes XClipboard::types() {
    return reader_->types();
}

ClipboardData XClipboard::data(const std::string& type, size_t maxBytes) {
    return reader_->data(type, maxBytes);
}

bool XClipboard::write(const std::vector<ClipboardItem>& items) {
    if (!reader_->connected()) return false;
    if (!owner_) {
        auto owner = std::make_unique<Owner>();
        if (!owner->running()) return false;
        owner_ = std::move(owner);
    }
    std::optional<uint32_t> time = reader_->serverTime();
    return time && owner_->claim(items, *time);
}

} // namespace dorvex::platform::linux_desktop
