/*
 * Builds and queries an in-memory tree of simulated accessibility elements read from a JSON
 * scenario. parseTree drives a TreeBuilder that appends elements depth-first into one flat node
 * vector, so every element's index is smaller than its descendants'. It then appends help-tag
 * nodes for tooltips and lays out scroll rows in index order. The query functions (readAttribute,
 * attributeNames, performAction, setStringAttribute) check scripted error codes first, then
 * explicit attributes, then attributes derived from the tree's structure. Listed references keep
 * only an id and a position and come back as element ids; typeInto edits an element's text in
 * place, with caret and selection as byte offsets.
 */
#include "platform/sim/SimElementTree.h"

#include "platform/sim/SimJsonReader.h"
#include "platform/sim/SimPointer.h"

#include <algorithm>
#include <array>

namespace dorvex::platform::sim {
namespace {

// add refuses an element deeper than this, which bounds the recursion through add and addList; the
// root is depth 0.
constexpr int maxTreeDepth = 1000; // deep enough for any real window, shallow enough for a stack
// Upper bound accepted for "visibleRows".
constexpr int64_t maxVisibleRows = 1'000'000;
// topLevelOf returns the nearest element, itself included, whose AXRole is one of these.
constexpr std::array<std::string_view, 3> topLevelRoles{"AXWindow", "AXSheet", "AXDrawer"};
// Matched against both AXRole and AXSubrole by isSecureNode.
constexpr std::string_view secureRole = "AXSecureTextField";
// acceptsText checks only AXRole against this list, never the subrole.
constexpr std::array<std::string_view, 5> textRoles{
    "AXTextField", "AXTextArea", "AXSecureTextField", "AXComboBox", "AXSearchField"};

// Keys of an element that stand for one attribute each.
constexpr std::array<std::pair<const char*, const char*>, 6> stringShortcuts{{
    {"role", "AXRole"},
    {"subrole", "AXSubrole"},
    {"title", "AXTitle"},
    {"identifier", "AXIdentifier"},
    {"description", "AXDescription"},
    {"value", "AXValue"},
}};

// An absent key gives an empty map. Each code is read with a dotted path such as "errors.AXTitle",
// so a refusal names the exact entry.
std::map<std::string, int32_t> readCodes(ObjectReader& reader, const char* key) {
    std::map<std::string, int32_t> codes;
    if (const Json* object = reader.object(key)) {
        for (const auto& [name, code] : object->items()) {
            codes[name] = readCode(code, reader.pathOf(key) + "." + name);
        }
    }
    return codes;
}

// Any non-string item is refused with an indexed path such as "actions[2]". An absent key gives an
// empty vector, so callers that must tell absent from empty check reader.has first.
std::vector<std::string> readNames(ObjectReader& reader, const char* key) {
    std::vector<std::string> names;
    if (const Json* array = reader.array(key)) {
        for (size_t i = 0; i < array->size(); ++i) {
            const Json& name = (*array)[i];
            if (!name.is_string()) {
                refuse(reader.pathOf(key) + "[" + std::to_string(i) + "]", "expected a string");
            }
            names.push_back(name.get<std::string>());
        }
    }
    return names;
}

// Use in order: add the root once, which recurses through every listed element, then addHelpTags
// once, then take tree. Tooltips wait in tooltips_ between those two calls.
class TreeBuilder {
public:
    // Only a reference is kept, and it is read only for the root's default title.
    explicit TreeBuilder(const std::optional<std::string>& appName) : appName_(appName) {}

    // Depth counts list nesting from the root, which is 0; addList passes depth + 1.
    uint32_t add(const Json& value, const std::string& path, std::optional<uint32_t> parent,
                 int depth) {
        if (depth > maxTreeDepth) refuse(path, "tree too deep");
        uint32_t index = static_cast<uint32_t>(tree.nodes.size());
        // The slot is taken before any child is read, so this element's index is fixed and every
        // child appended later gets a larger one.
        tree.nodes.emplace_back();
        tree.nodes[index].parent = parent;
        ObjectReader reader(value, path);
        // The root is the first element added to the empty vector, so index 0 identifies it.
        SimNode node = readOwnFields(reader, index == 0);
        node.parent = parent;
        // Stored before addChildren runs, because addChildren appends to this slot's windows and
        // children; storing afterwards would overwrite them. Slots are reached through
        // tree.nodes[index] rather than a held reference, since adding children may reallocate the
        // vector.
        tree.nodes[index] = std::move(node);
        if (std::optional<std::string> text = reader.string("tooltip")) {
            // An empty tooltip is refused, so every help tag has a title.
            if (text->empty()) refuse(reader.pathOf("tooltip"), "expected a text");
            tooltips_.emplace_back(index, std::move(*text));
        }
        addChildren(reader, index, depth);
        // Must follow addChildren, because the offset check counts the rows among the children
        // just added.
        checkScroll(reader, index);
        // Called only after every key of this element has been read by the steps above.
        reader.finish();
        return index;
    }

    // Each tooltip becomes a help tag, the last child of its element, hidden until hovered. They
    // are added after every scenario element, so those keep the places they would have without.
    void addHelpTags() {
        // A tag's index is the vector size before it is appended. Example: owner frame (10, 20,
        // 100 × 30) and tooltip "Save" give a tag at (10, 50 + helpTagGap), width 6 ×
        // characterWidth, height helpTagHeight. An owner without a frame gives a tag without one.
        for (auto& [owner, text] : tooltips_) {
            const auto index = static_cast<uint32_t>(tree.nodes.size());
            SimNode& tag = tree.nodes.emplace_back();
            tag.parent = owner;
            tag.hidden = true;
            tag.attributes.emplace_back("AXRole", SimValue{"AXHelpTag"});
            tag.attributes.emplace_back("AXTitle", SimValue{text});
            if (std::optional<Rect> frame = nodeFrame(tree.nodes[owner])) {
                setFrame(tag, {frame->x, frame->y + frame->height + helpTagGap,
                               static_cast<double>(codePoints(text) + 2) * characterWidth,
                               helpTagHeight});
            }
            // Pushed last among the owner's children; listedChildren skips it while hidden.
            tree.nodes[owner].helpTag = index;
            tree.nodes[owner].children.push_back(index);
        }
    }

    // Filled in by add and addHelpTags; parseTree lays out its rows and then moves it out.
    SimTree tree;

private:
    // Reads the element's own keys only; children are left to addChildren. A missing "id" becomes
    // an empty string, which nodeWithId never matches.
    SimNode readOwnFields(ObjectReader& reader, bool isRoot) {
        SimNode node;
        node.id = reader.string("id").value_or("");
        readAttributes(reader, node, isRoot);
        // Set only when the key is present. An absent list means no AXActions attribute and every
        // action unsupported; an empty list still gives AXActions as an empty list.
        if (reader.has("actions")) node.actions = readNames(reader, "actions");
        node.actionErrors = readCodes(reader, "actionErrors");
        node.attributeErrors = readCodes(reader, "errors");
        node.setErrors = readCodes(reader, "setErrors");
        // A whole-element error. Every query below returns it before looking at anything else.
        if (const Json* code = reader.raw("error"))
            node.error = readCode(*code, reader.pathOf("error"));
        if (const Json* code = reader.raw("namesError")) {
            node.namesError = readCode(*code, reader.pathOf("namesError"));
        }
        // These names are hidden only from attributeNames; readAttribute still answers them.
        for (std::string& name : readNames(reader, "unlisted"))
            node.unlisted.insert(name);
        // When present, this list replaces the default rule in setStringAttribute; an empty list
        // makes nothing settable.
        if (reader.has("settable")) {
            std::vector<std::string> names = readNames(reader, "settable");
            node.settable = std::set<std::string>(names.begin(), names.end());
        }
        // The range keeps the value within uint32_t, so the cast cannot truncate.
        if (auto number = reader.integer("windowNumber", 1, UINT32_MAX)) {
            node.windowNumber = static_cast<uint32_t>(*number);
        }
        node.appearsAfterMs = reader.integer("appearsAfterMs", 0, INT64_MAX);
        node.disappearsAfterMs = reader.integer("disappearsAfterMs", 0, INT64_MAX);
        // Example: appears at 500 and disappears at 500 is refused; 500 and 600 is accepted.
        if (node.appearsAfterMs && node.disappearsAfterMs &&
            *node.disappearsAfterMs <= *node.appearsAfterMs) {
            refuse(reader.pathOf("disappearsAfterMs"), "must be later than appearsAfterMs");
        }
        // Makes the element a scroll area starting at offset 0.
        if (auto rows = reader.integer("visibleRows", 1, maxVisibleRows)) {
            node.scroll = SimScroll{static_cast<uint32_t>(*rows), 0};
        }
        // Read after "visibleRows" so node.scroll already exists when an offset is given.
        if (auto offset = reader.integer("scrollOffset", 0, UINT32_MAX)) {
            if (!node.scroll) {
                refuse(reader.pathOf("scrollOffset"),
                       "only a scroll area (an element with \"visibleRows\") has an offset");
            }
            node.scroll->offset = static_cast<uint32_t>(*offset);
        }
        node.dropTarget = reader.boolean("dropTarget").value_or(false);
        // Added after readAttributes, so giving both "actions" and an explicit AXActions under
        // "attributes" is refused as given twice.
        if (node.actions) {
            SimValueList list;
            for (const std::string& action : *node.actions)
                list.push_back({action});
            addAttribute(node, "AXActions", {std::move(list)}, reader.pathOf("actions"));
        }
        return node;
    }

    // Order: shortcut keys, root defaults, "frame", then the "attributes" object. addAttribute
    // refuses any repeated name, so "title" together with attributes.AXTitle is refused.
    void readAttributes(ObjectReader& reader, SimNode& node, bool isRoot) {
        for (const auto& [key, attribute] : stringShortcuts) {
            if (const Json* value = reader.raw(key)) {
                addAttribute(node, attribute, parseValue(*value, reader.pathOf(key)), key);
            }
        }
        // The root defaults test only the shortcut keys, not the "attributes" object.
        if (isRoot && !reader.has("role")) addAttribute(node, "AXRole", {"AXApplication"}, "");
        if (isRoot && !reader.has("title") && appName_) {
            addAttribute(node, "AXTitle", {*appName_}, "");
        }
        // setFrame stores the frame as AXPosition and AXSize.
        if (std::optional<Rect> frame = reader.rect("frame")) setFrame(node, *frame);
        if (const Json* attributes = reader.object("attributes")) {
            for (const auto& [name, value] : attributes->items()) {
                std::string path = reader.pathOf("attributes") + "." + name;
                addAttribute(node, name, parseValue(value, path), path);
            }
        }
    }

    // Attributes keep insertion order. The duplicate check is a linear scan by name.
    static void addAttribute(SimNode& node, const std::string& name, SimValue value,
                             const std::string& path) {
        if (explicitAttribute(node, name)) refuse(path, name + " is given twice");
        node.attributes.emplace_back(name, std::move(value));
    }

    // Windows are also children and come first; cells form a separate list that is not part of the
    // children.
    void addChildren(ObjectReader& reader, uint32_t index, int depth) {
        if (const Json* windows = reader.array("windows")) {
            if (index != 0) refuse(reader.pathOf("windows"), "only the application has windows");
            std::vector<SimListedReference> references;
            for (uint32_t child :
                 addList(*windows, reader.pathOf("windows"), index, depth, references)) {
                tree.nodes[index].windows.push_back(child);
                tree.nodes[index].children.push_back(child);
            }
            // Checked after the windows have been added, so any reference among them is refused.
            if (!references.empty()) {
                refuse(reader.pathOf("windows"), "windows are defined in place, not referenced");
            }
        }
        if (const Json* children = reader.array("children")) {
            // The application element lists its windows first.
            const size_t windows = tree.nodes[index].children.size();
            std::vector<SimListedReference> references;
            for (uint32_t child :
                 addList(*children, reader.pathOf("children"), index, depth, references)) {
                tree.nodes[index].children.push_back(child);
            }
            for (SimListedReference& reference : references)
                reference.position += windows;
            tree.nodes[index].childReferences = std::move(references);
        }
        if (const Json* cells = reader.array("cells")) {
            // Set even for an empty array, so AXCells then reads as an empty list.
            tree.nodes[index].hasCells = true;
            std::vector<SimListedReference> references;
            std::vector<uint32_t> added =
                addList(*cells, reader.pathOf("cells"), index, depth, references);
            tree.nodes[index].cells = std::move(added);
            tree.nodes[index].cellReferences = std::move(references);
        }
    }

    // The elements of a list, added as children of `parent`; an item {"element": "<id>"} is a
    // reference to an element defined elsewhere and only remembered with its position.
    std::vector<uint32_t> addList(const Json& list, const std::string& path, uint32_t parent,
                                  int depth, std::vector<SimListedReference>& references) {
        std::vector<uint32_t> added;
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string itemPath = path + "[" + std::to_string(i) + "]";
            // The stored position is the item's index in the JSON list, owned items included.
            if (const std::optional<std::string> id = referenceItem(list[i], itemPath)) {
                references.push_back({i, *id});
                continue;
            }
            added.push_back(add(list[i], itemPath, parent, depth + 1));
        }
        return added;
    }

    // A scroll area lays its own rows out: it needs a frame, rows of its own and an offset that
    // leaves no empty rows at the end.
    void checkScroll(const ObjectReader& reader, uint32_t index) const {
        // Runs for every element, but returns early unless it is a scroll area.
        const SimNode& node = tree.nodes[index];
        if (!node.scroll) return;
        if (!nodeFrame(node)) refuse(reader.pathOf("visibleRows"), "a scroll area needs a frame");
        if (!node.childReferences.empty()) {
            refuse(reader.pathOf("children"), "a scroll area's rows are defined in place");
        }
        const uint32_t rows = rowCount(tree, index);
        // The largest allowed offset. Example: 10 rows with 4 visible allow at most 6; 3 rows with
        // 4 visible allow only 0.
        const uint32_t most = rows > node.scroll->visibleRows ? rows - node.scroll->visibleRows : 0;
        if (node.scroll->offset > most) {
            refuse(reader.pathOf("scrollOffset"),
                   "past the last rows: at most " + std::to_string(most) + " here");
        }
    }

    // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx), so the two-byte "é" counts as
    // one.
    static std::size_t codePoints(const std::string& text) {
        return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }));
    }

    static std::optional<std::string> referenceItem(const Json& item, const std::string& path) {
        // Anything without an "element" key is not a reference and is built as an element instead.
        if (!item.is_object() || !item.contains("element")) return std::nullopt;
        // An object holding "element" plus other keys, or a non-string "element", is refused
        // rather than built.
        if (item.size() != 1 || !item["element"].is_string()) {
            refuse(path, "a listed reference is {\"element\": \"<id>\"} alone");
        }
        return item["element"].get<std::string>();
    }

    const std::optional<std::string>& appName_;
    // Filled by add in preorder and emptied by nothing, so addHelpTags must run only once.
    std::vector<std::pair<uint32_t, std::string>> tooltips_; // element, its tooltip
};

// Owned elements in order, with the references put back at their positions.
// Elements the timeline has not shown yet, or has taken away, are left out.
SimValue nodeList(const SimTree& tree, int32_t pid, const std::vector<uint32_t>& indices,
                  const std::vector<SimListedReference>& references = {}) {
    // Merges owned elements with references. A reference goes in when its position equals the
    // current output length; references left after the owned ones run out are appended in order.
    // Example: owned [5, 7] and a reference x at 1 give [5, x, 7]; if 5 is not present, the result
    // is [7, x].
    SimValueList list;
    list.reserve(indices.size() + references.size());
    auto reference = references.begin();
    auto owned = indices.begin();
    while (owned != indices.end() || reference != references.end()) {
        if (reference != references.end() && reference->position == list.size()) {
            list.emplace_back().value = SimElementId{reference->id};
            ++reference;
        } else if (owned != indices.end()) {
            // Absent elements are skipped without taking a position.
            if (!tree.nodes[*owned].present) {
                ++owned;
                continue;
            }
            list.emplace_back().value = SimNodeRef{pid, *owned++};
        } else {
            list.emplace_back().value = SimElementId{(reference++)->id};
        }
    }
    return {std::move(list)};
}

// An element without a string AXRole is never top level.
bool isTopLevel(const SimNode& node) {
    std::optional<std::string> role = stringAttribute(node, "AXRole");
    return role &&
           std::find(topLevelRoles.begin(), topLevelRoles.end(), *role) != topLevelRoles.end();
}

std::optional<uint32_t> topLevelOf(const SimTree& tree, uint32_t index) {
    // Starts at the element itself and climbs parents to the root.
    for (std::optional<uint32_t> at = index; at; at = tree.nodes[*at].parent) {
        if (isTopLevel(tree.nodes[*at])) return at;
    }
    return std::nullopt;
}

// The attributes the tree itself answers: parent, children, windows, cells and top level.
std::optional<SimValue> derivedAttribute(const SimTree& tree, int32_t pid, uint32_t index,
                                         std::string_view name) {
    const SimNode& node = tree.nodes[index];
    // The root has no parent, so AXParent falls through to unsupported there.
    if (name == "AXParent" && node.parent) return SimValue{SimNodeRef{pid, *node.parent}};
    if (name == "AXChildren") {
        // listedChildren drops hidden help tags, absent elements and scrolled-out rows.
        return nodeList(tree, pid, listedChildren(tree, index), node.childReferences);
    }
    // Only the root answers AXWindows; absent windows are dropped by nodeList.
    if (name == "AXWindows" && index == 0) return nodeList(tree, pid, node.windows);
    if (name == "AXCells" && node.hasCells) {
        return nodeList(tree, pid, node.cells, node.cellReferences);
    }
    if (name == "AXFocusedUIElement" && index == 0 && tree.focus) {
        return SimValue{SimNodeRef{pid, *tree.focus}};
    }
    if (name == "AXTopLevelUIElement") {
        if (std::optional<uint32_t> top = topLevelOf(tree, index)) {
            return SimValue{SimNodeRef{pid, *top}};
        }
    }
    if (name == "AXSelectedText" && node.selection) return SimValue{selectedText(node)};
    return std::nullopt;
}

// attributeNames probes these in this order. A name missing here is never listed even if
// derivedAttribute answers it.
constexpr std::array<std::string_view, 7> derivedNames{
    "AXParent",           "AXChildren",    "AXWindows", "AXCells", "AXTopLevelUIElement",
    "AXFocusedUIElement", "AXSelectedText"};

bool isSecureNode(const SimNode& node) {
    return stringAttribute(node, "AXRole") == secureRole ||
           stringAttribute(node, "AXSubrole") == secureRole;
}

// Descends through children and cells, hidden ones included, but not through references.
bool holdsSecureText(const SimTree& tree, uint32_t index) {
    const SimNode& node = tree.nodes[index];
    if (isSecureNode(node)) return true;
    auto below = [&](uint32_t child) { return holdsSecureText(tree, child); };
    return std::any_of(node.children.begin(), node.children.end(), below) ||
           std::any_of(node.cells.begin(), node.cells.end(), below);
}

// Nested lists are searched recursively, and ids are appended with duplicates kept.
void collectValueReferences(const SimValue& value, std::vector<std::string>& out) {
    if (const auto* id = std::get_if<SimElementId>(&value.value)) out.push_back(id->id);
    if (const auto* list = std::get_if<SimValueList>(&value.value)) {
        for (const SimValue& item : *list)
            collectValueReferences(item, out);
    }
}

} // namespace

// Booleans become AXNumber 1.0 or 0.0 with the flag set; other numbers keep the flag clear. Arrays
// recurse item by item with indexed paths.
SimValue parseValue(const Json& value, const std::string& path) {
    if (value.is_null()) return {};
    if (value.is_string()) return {value.get<std::string>()};
    if (value.is_boolean()) return {AXNumber{value.get<bool>() ? 1.0 : 0.0, true}};
    if (value.is_number()) return {AXNumber{value.get<double>(), false}};
    if (value.is_array()) {
        SimValueList list;
        for (size_t i = 0; i < value.size(); ++i) {
            list.push_back(parseValue(value[i], path + "[" + std::to_string(i) + "]"));
        }
        return {std::move(list)};
    }
    // An object is a typed value with exactly one key; {"point": …, "size": …} is refused, as is
    // an "element" or "otherType" that is not a string.
    if (value.size() != 1) refuse(path, "a typed value has exactly one key");
    if (value.contains("point")) return {readPoint(value["point"], path + ".point")};
    if (value.contains("size")) return {readSize(value["size"], path + ".size")};
    if (value.contains("element") && value["element"].is_string()) {
        return {SimElementId{value["element"].get<std::string>()}};
    }
    if (value.contains("otherType") && value["otherType"].is_string()) {
        return {AXOtherType{value["otherType"].get<std::string>()}};
    }
    refuse(path, "expected \"point\", \"size\", \"element\" or \"otherType\"");
}

SimTree parseTree(const Json* root, const std::string& path,
                  const std::optional<std::string>& appName) {
    TreeBuilder builder(appName);
    // A null root reads as an empty object, giving an application element titled with appName, if
    // there is one.
    builder.add(root ? *root : Json::object(), path, std::nullopt, 0);
    builder.addHelpTags();
    // Outer areas first (an element comes before its descendants), as their rows carry the
    // inner areas along.
    for (uint32_t index = 0; index < builder.tree.nodes.size(); ++index)
        layoutRows(builder.tree, index);
    // Help tags come after all scenario elements, so those keep their indices.
    return std::move(builder.tree);
}

// Precedence: element error, per-attribute error, explicit value, secure selection, derived value,
// then unsupported. An explicit value therefore overrides a derived one of the same name.
SimAttributeRead readAttribute(const SimTree& tree, int32_t pid, uint32_t index,
                               std::string_view name) {
    const SimNode& node = tree.nodes[index];
    if (node.error) return {*node.error, {}};
    if (auto found = node.attributeErrors.find(std::string(name));
        found != node.attributeErrors.end()) {
        return {found->second, {}};
    }
    if (const SimValue* value = explicitAttribute(node, name)) return {axerr::success, *value};
    // An explicit AXSelectedText was already returned above; only the derived one is withheld when
    // the element, an ancestor or a descendant is secure.
    if (name == "AXSelectedText" && node.selection && touchesSecureText(tree, index)) {
        return {axerr::noValue, {}}; // what is selected in a secure field is its text
    }
    if (std::optional<SimValue> derived = derivedAttribute(tree, pid, index, name)) {
        return {axerr::success, std::move(*derived)};
    }
    return {axerr::attributeUnsupported, {}};
}

// Names come in order: explicit, derived, then errored ones; repeats are dropped and unlisted
// names skipped. Errored names are listed even though reading them fails.
AXNamesResult attributeNames(const SimTree& tree, uint32_t index) {
    const SimNode& node = tree.nodes[index];
    if (node.error) return {*node.error, {}};
    if (node.namesError) return {*node.namesError, {}};
    std::vector<std::string> names;
    auto add = [&](const std::string& name) {
        if (node.unlisted.contains(name)) return;
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    for (const auto& [name, unused] : node.attributes)
        add(name);
    for (std::string_view name : derivedNames) {
        // The pid only shapes the value, which is discarded here, so 0 is passed.
        if (derivedAttribute(tree, 0, index, name)) add(std::string(name));
    }
    for (const auto& [name, unused] : node.attributeErrors)
        add(name);
    return {axerr::success, std::move(names)};
}

int32_t performAction(const SimTree& tree, uint32_t index, const std::string& action) {
    const SimNode& node = tree.nodes[index];
    if (node.error) return *node.error;
    // A scripted action error wins even over an action listed in "actions".
    if (auto found = node.actionErrors.find(action); found != node.actionErrors.end()) {
        return found->second;
    }
    if (node.actions &&
        std::find(node.actions->begin(), node.actions->end(), action) != node.actions->end()) {
        return axerr::success;
    }
    return axerr::actionUnsupported;
}

int32_t setStringAttribute(SimTree& tree, uint32_t index, const std::string& attribute,
                           const std::string& value) {
    SimNode& node = tree.nodes[index];
    if (node.error) return *node.error;
    if (auto found = node.setErrors.find(attribute); found != node.setErrors.end()) {
        return found->second;
    }
    bool present = explicitAttribute(node, attribute) != nullptr;
    // Without a "settable" list, only an AXValue that already exists as an explicit attribute can
    // be set.
    bool settable =
        node.settable ? node.settable->contains(attribute) : attribute == "AXValue" && present;
    if (!settable) {
        bool known = present || derivedAttribute(tree, 0, index, attribute).has_value();
        // Example: setting AXTitle on an element with a title but no "settable" list gives
        // failure; an attribute the element has in no form gives attributeUnsupported.
        return known ? axerr::failure : axerr::attributeUnsupported;
    }
    if (attribute == "AXValue") {
        // A new text leaves no selection or caret behind in it.
        node.selection.reset();
        node.caret.reset();
    }
    setAttribute(node, attribute, SimValue{value});
    return axerr::success;
}

// Returns the first match. The pointer points into node.attributes and is invalidated when that
// vector grows.
const SimValue* explicitAttribute(const SimNode& node, std::string_view name) {
    for (const auto& [key, value] : node.attributes) {
        if (key == name) return &value;
    }
    return nullptr;
}

// Absent and non-string values both give nullopt.
std::optional<std::string> stringAttribute(const SimNode& node, std::string_view name) {
    const SimValue* value = explicitAttribute(node, name);
    if (!value) return std::nullopt;
    const auto* text = std::get_if<std::string>(&value->value);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::optional<Rect> nodeFrame(const SimNode& node) {
    const SimValue* position = explicitAttribute(node, "AXPosition");
    const SimValue* size = explicitAttribute(node, "AXSize");
    // Both attributes must exist and hold a Point and a Size; otherwise there is no frame.
    if (!position || !size) return std::nullopt;
    const auto* point = std::get_if<Point>(&position->value);
    const auto* extent = std::get_if<Size>(&size->value);
    if (!point || !extent) return std::nullopt;
    return Rect{point->x, point->y, extent->width, extent->height};
}

void setFrame(SimNode& node, Rect frame) {
    // Does nothing if either attribute already exists, so an explicit position or size is never
    // overwritten.
    if (explicitAttribute(node, "AXPosition") || explicitAttribute(node, "AXSize")) return;
    node.attributes.emplace_back("AXPosition", SimValue{Point{frame.x, frame.y}});
    node.attributes.emplace_back("AXSize", SimValue{Size{frame.width, frame.height}});
}

bool touchesSecureText(const SimTree& tree, uint32_t index) {
    // Climbs from the element itself to the root, then searches below it.
    for (std::optional<uint32_t> at = index; at; at = tree.nodes[*at].parent) {
        if (isSecureNode(tree.nodes[*at])) return true;
    }
    return holdsSecureText(tree, index);
}

// Descends through listed children only. Siblings are searched from the last, so the last one
// whose frame contains the point wins. Children without a frame are never hit. `from` is returned
// even when the point lies outside it.
uint32_t deepestAt(const SimTree& tree, uint32_t from, Point point) {
    uint32_t at = from;
    for (;;) {
        const std::vector<uint32_t> children = listedChildren(tree, at);
        auto hit = std::find_if(children.rbegin(), children.rend(), [&](uint32_t child) {
            std::optional<Rect> frame = nodeFrame(tree.nodes[child]);
            return frame && contains(*frame, point);
        });
        if (hit == children.rend()) return at;
        at = *hit;
    }
}

// The first match in index order wins.
std::optional<uint32_t> nodeWithWindowNumber(const SimTree& tree, uint32_t windowNumber) {
    for (uint32_t index = 0; index < tree.nodes.size(); ++index) {
        if (tree.nodes[index].windowNumber == windowNumber) return index;
    }
    return std::nullopt;
}

std::optional<uint32_t> nodeWithId(const SimTree& tree, const std::string& id) {
    for (uint32_t index = 0; index < tree.nodes.size(); ++index) {
        // An empty id never matches, so elements without an id cannot be found this way.
        if (!id.empty() && tree.nodes[index].id == id) return index;
    }
    return std::nullopt;
}

bool acceptsText(const SimNode& node) {
    std::optional<std::string> role = stringAttribute(node, "AXRole");
    return role && std::find(textRoles.begin(), textRoles.end(), *role) != textRoles.end();
}

// `erase` counts code points to delete before the insertion point. Returns false only for an
// element with a scripted error.
bool typeInto(SimNode& node, std::size_t erase, const std::string& text) {
    if (node.error) return false;
    SimValue* stored = nullptr;
    for (auto& [name, value] : node.attributes) {
        if (name == "AXValue") stored = &value;
    }
    if (!stored) stored = &node.attributes.emplace_back("AXValue", SimValue{}).second;
    // Edited in place: a long text arrives in thousands of small events, and copying the whole
    // value for each would make typing it quadratic.
    if (!std::holds_alternative<std::string>(stored->value)) stored->value = std::string();
    std::string& edited = std::get<std::string>(stored->value);
    if (node.selection) {
        // The selection is clamped to the text. Example: 2..10 on "hello" becomes 2..5.
        const std::size_t start = std::min(node.selection->start, edited.size());
        const std::size_t end = std::clamp(node.selection->end, start, edited.size());
        node.selection.reset();
        node.caret = start;
        // An empty selection only moves the caret to its start and falls through to the caret
        // case.
        if (end > start) {
            // Typing replaces a selection; deleting removes just the selection.
            edited.replace(start, end - start, text);
            node.caret = start + text.size();
            return true;
        }
    }
    // Steps back over whole code points. Example: "aéb" is bytes a C3 A9 b; caret 3 with erase 1
    // steps to 2, a continuation byte, then to 1, so [1, 3) is replaced by the text.
    if (node.caret && *node.caret < edited.size()) {
        std::size_t at = *node.caret;
        for (; erase > 0 && at > 0; --erase) {
            do {
                --at;
            } while (at > 0 && (static_cast<unsigned char>(edited[at]) & 0xC0) == 0x80);
        }
        edited.replace(at, *node.caret - at, text);
        node.caret = at + text.size();
        return true;
    }
    // A caret at or past the end behaves as no caret.
    node.caret.reset(); // at the end, where typing appends
    for (; erase > 0 && !edited.empty(); --erase) {
        // Drop continuation bytes, then the lead byte: one code point.
        while (!edited.empty() && (static_cast<unsigned char>(edited.back()) & 0xC0) == 0x80) {
            edited.pop_back();
        }
        if (!edited.empty()) edited.pop_back();
    }
    edited += text;
    return true;
}

// Gathers ids from attribute values, nested lists included, and from listed child and cell
// references. Duplicates are kept, and results are appended to out.
void collectReferences(const SimTree& tree, std::vector<std::string>& out) {
    for (const SimNode& node : tree.nodes) {
        for (const auto& [name, value] : node.attributes)
            collectValueReferences(value, out);
        for (const SimListedReference& reference : node.childReferences)
            out.push_back(reference.id);
        for (const SimListedReference& reference : node.cellReferences)
            out.push_back(reference.id);
    }
}

std::vector<uint32_t> listedChildren(const SimTree& tree, uint32_t index) {
    const SimNode& node = tree.nodes[index];
    std::vector<uint32_t> listed;
    listed.reserve(node.children.size());
    uint32_t row = 0;
    for (uint32_t child : node.children) {
        // Hidden tooltips and elements the timeline has not shown (or took away) are not listed.
        if (tree.nodes[child].hidden || !tree.nodes[child].present) continue;
        // Row numbers count only children that passed the filter above. Example: offset 2 with 3
        // visible rows lists rows 2, 3 and 4; children that are not rows are always listed.
        if (node.scroll && isRow(tree, child)) {
            const uint32_t at = row++;
            if (at < node.scroll->offset || at - node.scroll->offset >= node.scroll->visibleRows) {
                continue;
            }
        }
        listed.push_back(child);
    }
    return listed;
}

// Half-open: the left and top edges are inside, the right and bottom edges outside. Example: (0,
// 0, 10 × 10) contains (0, 0) but not (10, 5); a zero-width rectangle contains nothing.
bool contains(const Rect& rect, Point point) {
    return point.x >= rect.x && point.y >= rect.y && point.x < rect.x + rect.width &&
           point.y < rect.y + rect.height;
}

} // namespace dorvex::platform::sim
