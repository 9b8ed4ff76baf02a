/*
 * Wraps libdbus for the binding: it builds method calls and property gets, decodes typed values
 * from replies into optionals, and keeps a private connection that sends batches of calls
 * together. Every reply reader returns nothing for a null reply, a message that is not a method
 * return, or a value of another type. Each reader enters one variant first, so a property reply
 * and a direct method return read alike. The connection counts each sent batch as one round trip
 * and adds the time spent blocked on replies to its waiting total.
 */
#include "platform/linux/DBusCalls.h"

#include <chrono>
#include <cstring>

namespace dorvex::platform::linux_desktop {
namespace {

// The reply's first argument, entering a variant when the value is wrapped in one.
bool firstArgument(DBusMessage* reply, DBusMessageIter& iter) {
    // An error reply or a null message gives false, so every reader below turns a failed call into
    // nothing.
    if (reply == nullptr || dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        return false;
    }
    // A reply with no arguments has nothing to read.
    if (!dbus_message_iter_init(reply, &iter)) return false;
    // Only one level of variant is entered.
    if (dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
        DBusMessageIter inner;
        dbus_message_iter_recurse(&iter, &inner);
        iter = inner;
    }
    return true;
}

template <typename T> std::optional<T> basic(DBusMessage* reply, int type) {
    DBusMessageIter iter;
    // The type is checked before get_basic because T's storage is sized for that D-Bus type.
    if (!firstArgument(reply, iter) || dbus_message_iter_get_arg_type(&iter) != type) {
        return std::nullopt;
    }
    T value{};
    dbus_message_iter_get_basic(&iter, &value);
    return value;
}

std::optional<ObjectRef> readRef(DBusMessageIter& iter) {
    // Unlike the snapshot reader, this checks each field's type, since these replies arrive with
    // no signature check. The struct must start with a string followed by an object path.
    if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRUCT) return std::nullopt;
    DBusMessageIter fields;
    dbus_message_iter_recurse(&iter, &fields);
    if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_STRING) return std::nullopt;
    const char* bus = nullptr;
    dbus_message_iter_get_basic(&fields, &bus);
    dbus_message_iter_next(&fields);
    if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_OBJECT_PATH) return std::nullopt;
    const char* path = nullptr;
    dbus_message_iter_get_basic(&fields, &path);
    return ObjectRef{bus, path};
}

// Each element of an array argument, read by `element`; nothing when one does not read.
template <typename T, typename Read>
std::optional<std::vector<T>> array(DBusMessage* reply, Read element) {
    DBusMessageIter iter;
    if (!firstArgument(reply, iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY) {
        return std::nullopt;
    }
    DBusMessageIter items;
    dbus_message_iter_recurse(&iter, &items);
    std::vector<T> values;
    // Reading stops at the array's end, where the iterator reports DBUS_TYPE_INVALID.
    while (dbus_message_iter_get_arg_type(&items) != DBUS_TYPE_INVALID) {
        std::optional<T> value = element(items);
        // One unreadable element voids the whole array rather than returning the readable part.
        if (!value) return std::nullopt;
        values.push_back(std::move(*value));
        dbus_message_iter_next(&items);
    }
    return values;
}

template <typename T> std::optional<T> basicAt(DBusMessageIter& iter, int type) {
    if (dbus_message_iter_get_arg_type(&iter) != type) return std::nullopt;
    T value{};
    dbus_message_iter_get_basic(&iter, &value);
    return value;
}

} // namespace

Message methodCall(const ObjectRef& target, const char* interface, const char* member) {
    // When libdbus fails to build the message, the Message is empty. sendAll skips an empty
    // Message, leaving that reply empty.
    return Message(
        dbus_message_new_method_call(target.bus.c_str(), target.path.c_str(), interface, member));
}

void appendString(DBusMessage* message, const std::string& value) {
    // dbus_message_append_args takes the address of a char pointer, hence the local variable. The
    // pointer must stay valid only during the call.
    const char* text = value.c_str();
    dbus_message_append_args(message, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
}

void appendInt32(DBusMessage* message, int32_t value) {
    // The value is copied into libdbus's integer type before its address is passed.
    dbus_int32_t v = value;
    dbus_message_append_args(message, DBUS_TYPE_INT32, &v, DBUS_TYPE_INVALID);
}

void appendUint32(DBusMessage* message, uint32_t value) {
    dbus_uint32_t v = value;
    dbus_message_append_args(message, DBUS_TYPE_UINT32, &v, DBUS_TYPE_INVALID);
}

Message propertyGet(const ObjectRef& target, const char* interface, const char* property) {
    // Builds org.freedesktop.DBus.Properties.Get(interface, property). The reply wraps the value
    // in a variant, which firstArgument unwraps.
    Message message = methodCall(target, DBUS_INTERFACE_PROPERTIES, "Get");
    appendString(message.get(), interface);
    appendString(message.get(), property);
    return message;
}

std::optional<std::string> replyString(DBusMessage* reply) {
    DBusMessageIter iter;
    if (!firstArgument(reply, iter)) return std::nullopt;
    const int type = dbus_message_iter_get_arg_type(&iter);
    // An object path is accepted as well as a string, and both are returned as text.
    if (type != DBUS_TYPE_STRING && type != DBUS_TYPE_OBJECT_PATH) return std::nullopt;
    const char* text = nullptr;
    dbus_message_iter_get_basic(&iter, &text);
    return std::string(text);
}

std::optional<uint32_t> replyUint32(DBusMessage* reply) {
    return basic<dbus_uint32_t>(reply, DBUS_TYPE_UINT32);
}

std::optional<int32_t> replyInt32(DBusMessage* reply) {
    return basic<dbus_int32_t>(reply, DBUS_TYPE_INT32);
}

std::optional<double> replyDouble(DBusMessage* reply) {
    return basic<double>(reply, DBUS_TYPE_DOUBLE);
}

std::optional<bool> replyBool(DBusMessage* reply) {
    std::optional<dbus_bool_t> value = basic<dbus_bool_t>(reply, DBUS_TYPE_BOOLEAN);
    if (!value) return std::nullopt;
    // Any non-zero dbus_bool_t counts as true.
    return *value != 0;
}

std::optional<ObjectRef> replyRef(DBusMessage* reply) {
    DBusMessageIter iter;
    if (!firstArgument(reply, iter)) return std::nullopt;
    return readRef(iter);
}

std::optional<std::vector<ObjectRef>> replyRefs(DBusMessage* reply) {
    return array<ObjectRef>(reply, [](DBusMessageIter& item) { return readRef(item); });
}

std::optional<std::vector<std::string>> replyStrings(DBusMessage* reply) {
    return array<std::string>(reply, [](DBusMessageIter& item) -> std::optional<std::string> {
        std::optional<const char*> text = basicAt<const char*>(item, DBUS_TYPE_STRING);
        if (!text) return std::nullopt;
        return std::string(*text);
    });
}

std::optional<std::vector<uint32_t>> replyUint32s(DBusMessage* reply) {
    return array<uint32_t>(reply, [](DBusMessageIter& item) {
        return basicAt<dbus_uint32_t>(item, DBUS_TYPE_UINT32);
    });
}

std::optional<std::vector<int32_t>> replyInt32s(DBusMessage* reply) {
    DBusMessageIter iter;
    // Reads the leading int32 fields of a single struct, not an array. For example, a reply of
    // (10, 20, 300, 200) gives [10, 20, 300, 200]. Reading stops at the first field of another
    // type.
    if (!firstArgument(reply, iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRUCT) {
        return std::nullopt;
    }
    DBusMessageIter fields;
    dbus_message_iter_recurse(&iter, &fields);
    std::vector<int32_t> values;
    while (dbus_message_iter_get_arg_type(&fields) == DBUS_TYPE_INT32) {
        dbus_int32_t value = 0;
        dbus_message_iter_get_basic(&fields, &value);
        values.push_back(value);
        dbus_message_iter_next(&fields);
    }
    return values;
}

std::optional<std::vector<std::string>> replyFirstStrings(DBusMessage* reply) {
    // Reads an array of structs and keeps each struct's first field, which must be a string. Any
    // struct that starts otherwise voids the whole result.
    return array<std::string>(reply, [](DBusMessageIter& item) -> std::optional<std::string> {
        if (dbus_message_iter_get_arg_type(&item) != DBUS_TYPE_STRUCT) return std::nullopt;
        DBusMessageIter fields;
        dbus_message_iter_recurse(&item, &fields);
        std::optional<const char*> text = basicAt<const char*>(fields, DBUS_TYPE_STRING);
        if (!text) return std::nullopt;
        return std::string(*text);
    });
}

std::string errorName(DBusMessage* reply) {
    // Empty unless the reply is an error. An error message without a name also gives an empty
    // string, which matches no error name a caller compares with.
    if (reply == nullptr || dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_ERROR) return {};
    const char* name = dbus_message_get_error_name(reply);
    return name ? name : "";
}

std::unique_ptr<BusConnection> BusConnection::open(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    // A private connection belongs to this object alone, so the destructor can close it without
    // affecting any other user of the bus.
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
    if (connection == nullptr) {
        dbus_error_free(&error);
        return nullptr;
    }
    // Our exit is our own: a closed bus must not end the driver.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    // Registering with the bus must succeed before the connection can call others. On failure the
    // private connection is closed before its last unref, as libdbus requires.
    if (!dbus_bus_register(connection, &error)) {
        dbus_error_free(&error);
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
        return nullptr;
    }
    return std::unique_ptr<BusConnection>(new BusConnection(connection));
}

std::unique_ptr<BusConnection> BusConnection::session() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // An unset or empty address opens no connection.
    if (address == nullptr || *address == '\0') return nullptr;
    return open(address);
}

BusConnection::~BusConnection() {
    // Close comes before unref, as a private connection requires.
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
}

std::vector<Message> BusConnection::callAll(std::vector<Message> calls, int timeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    // The calls go out in one batch, so N calls cost one round trip. The wait that follows is
    // bounded by the slowest reply rather than by the sum of all replies.
    std::vector<Pending> pending = sendAll(std::move(calls), timeoutMs);
    // The wait holds no lock of ours (libdbus serializes the connection itself), so a call
    // waiting for an application that does not answer never holds up another thread's calls.
    std::vector<Message> replies(pending.size());
    for (size_t i = 0; i < pending.size(); ++i) {
        // A slot whose call was not sent keeps an empty reply, so replies[i] always lines up with
        // calls[i].
        if (!pending[i]) continue;
        dbus_pending_call_block(pending[i].get());
        // The reply's ownership passes to Message. A call that times out receives the error reply
        // libdbus makes for it.
        replies[i] = Message(dbus_pending_call_steal_reply(pending[i].get()));
    }
    {
        // Signals we never asked to hear would otherwise pile up.
        std::lock_guard guard(lock_);
        // Dispatch runs under the connection's lock, so two threads never dispatch at once. The
        // loop drains every queued message before returning.
        while (dbus_connection_dispatch(connection_) == DBUS_DISPATCH_DATA_REMAINS) {
        }
    }
    // The wait is measured from before sending, so it includes the send and the dispatch as well
    // as the blocking.
    waitedNanos_ += static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::steady_clock::now() - start)
                                              .count());
    return replies;
}

std::vector<Pending> BusConnection::sendAll(std::vector<Message> calls, int timeoutMs) {
    // The lock keeps one batch's sends together. A null message or a failed send leaves its slot
    // empty.
    std::lock_guard guard(lock_);
    std::vector<Pending> sent(calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        DBusPendingCall* pending = nullptr;
        if (calls[i] &&
            dbus_connection_send_with_reply(connection_, calls[i].get(), &pending, timeoutMs)) {
            sent[i] = Pending(pending);
        }
    }
    dbus_connection_flush(connection_);
    // One flush pushes the whole batch out, and it counts as a single round trip however many
    // calls the batch held.
    ++roundTrips_;
    return sent;
}

Message BusConnection::collect(Pending pending) {
    // An empty Pending gives an empty reply without waiting.
    if (!pending) return nullptr;
    const auto start = std::chrono::steady_clock::now();
    // Blocks on one call sent earlier by sendAll and adds the wait to the total. It counts no new
    // round trip and dispatches nothing.
    dbus_pending_call_block(pending.get());
    Message reply(dbus_pending_call_steal_reply(pending.get()));
    waitedNanos_ += static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::steady_clock::now() - start)
                                              .count());
    return reply;
}

Message BusConnection::call(Message message, int timeoutMs) {
    std::vector<Message> calls;
    calls.push_back(std::move(message));
    // callAll returns one reply per call, so front() always exists for this batch of one.
    return std::move(callAll(std::move(calls), timeoutMs).front());
}

} // namespace dorvex::platform::linux_desktop
