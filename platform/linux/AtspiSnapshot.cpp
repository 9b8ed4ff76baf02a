/*
 * Reads an application's whole accessible tree in one GetItems call on its cache object and keeps
 * the result by bus name until the snapshots are forgotten. read turns the reply into a map from
 * object path to CachedObject, groups children under their parent's path, and gives a parent an
 * ordered child list only when the reply proves that order. find serves lookups from the stored
 * map under the lock and reads a bus only on its first miss. forget clears both the maps and the
 * silent set, so each request reads afresh.
 */
#include "platform/linux/AtspiSnapshot.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace dorvex::platform::linux_desktop {
namespace {

// The only reply shape read accepts; any other shape is treated as an application without a cache.
// itemAt reads fields without checking their types, so it relies on this exact layout.
constexpr const char* itemSignature = "a((so)(so)(so)iiassusau)";

// Reads a (string, object path) pair as a reference. It is reached only after the signature check,
// so neither field's type is checked again.
std::optional<ObjectRef> refAt(DBusMessageIter& iter) {
    if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRUCT) return std::nullopt;
    DBusMessageIter fields;
    dbus_message_iter_recurse(&iter, &fields);
    const char* bus = nullptr;
    const char* path = nullptr;
    dbus_message_iter_get_basic(&fields, &bus);
    dbus_message_iter_next(&fields);
    dbus_message_iter_get_basic(&fields, &path);
    return ObjectRef{bus, path};
}

// T must match the D-Bus type at the iterator, which the checked signature guarantees for every
// call in this file.
template <typename T> T basicAt(DBusMessageIter& iter) {
    T value{};
    dbus_message_iter_get_basic(&iter, &value);
    return value;
}

// Stops at the first element that is not a string, which for a checked signature is the array's
// end.
std::vector<std::string> stringsAt(DBusMessageIter& iter) {
    std::vector<std::string> values;
    DBusMessageIter items;
    dbus_message_iter_recurse(&iter, &items);
    while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRING) {
        values.emplace_back(basicAt<const char*>(items));
        dbus_message_iter_next(&items);
    }
    return values;
}

std::vector<uint32_t> wordsAt(DBusMessageIter& iter) {
    std::vector<uint32_t> values;
    DBusMessageIter items;
    dbus_message_iter_recurse(&iter, &items);
    while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_UINT32) {
        values.push_back(basicAt<dbus_uint32_t>(items));
        dbus_message_iter_next(&items);
    }
    return values;
}

// One item: (object, app, parent, index in parent, child count, interfaces, name, role,
// description, states). The signature was checked, so every field is where it should be.
std::pair<std::string, std::pair<int32_t, CachedObject>> itemAt(DBusMessageIter& item) {
    DBusMessageIter field;
    dbus_message_iter_recurse(&item, &field);
    // Dereferencing is sound here because the checked signature puts a struct in every reference
    // slot.
    const ObjectRef object = *refAt(field);
    dbus_message_iter_next(&field); // the application
    dbus_message_iter_next(&field);
    CachedObject cached;
    cached.parent = *refAt(field);
    dbus_message_iter_next(&field);
    const int32_t index = basicAt<dbus_int32_t>(field);
    dbus_message_iter_next(&field);
    cached.childCount = basicAt<dbus_int32_t>(field);
    dbus_message_iter_next(&field);
    cached.interfaces = stringsAt(field);
    dbus_message_iter_next(&field);
    cached.name = basicAt<const char*>(field);
    dbus_message_iter_next(&field);
    cached.role = basicAt<dbus_uint32_t>(field);
    dbus_message_iter_next(&field);
    cached.description = basicAt<const char*>(field);
    dbus_message_iter_next(&field);
    // The two state words become one 64-bit set: word 0 holds states 0 to 31, word 1 holds 32 to
    // 63.
    cached.states = statesFrom(wordsAt(field));
    // The index in parent travels with the object so that read can sort each parent's children by
    // it.
    return {object.path, {index, std::move(cached)}};
}

} // namespace

AtspiSnapshots::Objects AtspiSnapshots::read(BusConnection& connection, const std::string& bus,
                                             int timeoutMs, bool& timedOut) {
    Objects objects;
    Message reply;
    // A non-positive time-out sends nothing and counts as timed out, so a request with no time
    // left marks the application silent without waiting.
    if (timeoutMs > 0) {
        reply = connection.call(
            methodCall({bus, "/org/a11y/atspi/cache"}, "org.a11y.atspi.Cache", "GetItems"),
            timeoutMs);
    }
    const std::string error = errorName(reply.get());
    // Only no-reply and time-out errors mark the application silent. Other errors still give an
    // empty map but leave timedOut false.
    timedOut = timeoutMs <= 0 || error == DBUS_ERROR_NO_REPLY || error == DBUS_ERROR_TIMEOUT;
    // A missing reply, an error reply and a reply of another shape all give an empty map. find
    // stores that map, so the application is not read again until forget.
    if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
        std::strcmp(dbus_message_get_signature(reply.get()), itemSignature) != 0) {
        return objects;
    }
    DBusMessageIter iter;
    DBusMessageIter items;
    dbus_message_iter_init(reply.get(), &iter);
    dbus_message_iter_recurse(&iter, &items);
    // Each parent's children, keyed by the parent's path, paired with their index in parent.
    std::map<std::string, std::vector<std::pair<int32_t, ObjectRef>>> children;
    while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRUCT) {
        auto [path, entry] = itemAt(items);
        children[entry.second.parent.path].push_back({entry.first, ObjectRef{bus, path}});
        objects[path] = std::move(entry.second);
        dbus_message_iter_next(&items);
    }
    // Children in their parent's own order, which is the order of their indices when each
    // child knows its place: every index from 0 to the count, once. A parent whose children
    // the cache does not all hold (it manages its descendants), or whose children do not all
    // know their index (GTK's scroll bars say -1), is asked for its children when they are
    // read, so the order never depends on how the children were read.
    for (auto& [path, object] : objects) {
        // This also creates an empty list for a leaf. A leaf with childCount 0 then gets an empty,
        // known child list.
        std::vector<std::pair<int32_t, ObjectRef>>& listed = children[path];
        // Example: childCount 3 with only two cached children skips the parent, which keeps
        // children as nothing.
        if (static_cast<int32_t>(listed.size()) != object.childCount) continue;
        std::sort(listed.begin(), listed.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        bool inPlace = true;
        for (size_t i = 0; i < listed.size() && inPlace; ++i)
            inPlace = listed[i].first == static_cast<int32_t>(i);
        if (!inPlace) continue;
        std::vector<ObjectRef> refs;
        for (auto& [index, ref] : listed)
            refs.push_back(std::move(ref));
        object.children = std::move(refs);
    }
    return objects;
}

std::optional<CachedObject> AtspiSnapshots::find(BusConnection& connection, const ObjectRef& object,
                                                 int timeoutMs) {
    {
        // The lock covers only the lookup. The read below runs unlocked, so a slow application
        // does not hold up lookups in other applications.
        std::lock_guard guard(lock_);
        auto app = apps_.find(object.bus);
        if (app != apps_.end()) {
            auto found = app->second.find(object.path);
            // A stored map without the path answers nothing without calling again. This includes
            // the empty map of an application that has no cache.
            if (found == app->second.end()) return std::nullopt;
            return found->second;
        }
    }
    bool timedOut = false;
    Objects objects = read(connection, object.bus, timeoutMs, timedOut);
    std::lock_guard guard(lock_);
    // The map is stored even when empty, so a silent application is asked for its snapshot only
    // once per request.
    if (timedOut) silent_.insert(object.bus);
    auto& app = apps_[object.bus];
    app = std::move(objects);
    auto found = app.find(object.path);
    if (found == app.end()) return std::nullopt;
    return found->second;
}

bool AtspiSnapshots::silent(const std::string& bus) {
    std::lock_guard guard(lock_);
    return silent_.count(bus) > 0;
}

// Silence is cleared with the maps, so an application that timed out in one request is asked again
// in the next.
void AtspiSnapshots::forget() {
    std::lock_guard guard(lock_);
    apps_.clear();
    silent_.clear();
}

} // namespace dorvex::platform::linux_desktop
