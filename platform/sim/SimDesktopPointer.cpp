// What the simulated pointer does beyond a click: the wheel scrolls the scroll area under it,
// resting over an element shows its tooltip, a drag moves a slider, drops an element on a drop
// target or selects text, and double and triple clicks select a word or the whole text. Each
// leaves a line in the event log after the event's own.
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPointer.h"

#include <utility>

namespace dorvex::platform::sim {
namespace {

bool validNode(const SimApp* app, uint32_t index) {
    return app && index < app->tree.nodes.size() && !app->tree.nodes[index].error;
}

// What a drop records of the dragged element: its title, else its description, else its id.
// Never its value, which may be a secure field's text.
std::string droppedName(const SimNode& node) {
    for (const char* attribute : {"AXTitle", "AXDescription"}) {
        std::optional<std::string> text = stringAttribute(node, attribute);
        if (text && !text->empty()) return *text;
    }
    return node.id;
}

} // namespace

void SimDesktop::scrollUnder(Point point, int32_t lines, std::vector<Json>& consequences) {
    if (lines == 0) return;
    std::optional<SimNodeRef> hit = hitNode(std::nullopt, point).node;
    if (!hit) return;
    SimApp* app = model_.app(hit->pid);
    if (!validNode(app, hit->index)) return;
    std::optional<uint32_t> area =
        nearest(app->tree, hit->index, [](const SimNode& node) { return node.scroll.has_value(); });
    if (!area || app->tree.nodes[*area].error || !scrollBy(app->tree, *area, lines)) return;
    Json line{{"event", "scroll"}};
    line.update(labelFields(labelOf(*app, *area)));
    line["offset"] = app->tree.nodes[*area].scroll->offset;
    consequences.push_back(std::move(line));
}

// The tooltip shown is that of the element under the pointer, or of its nearest ancestor that
// has one; moving off it hides it.
void SimDesktop::hover(Point point, std::vector<Json>& consequences) {
    std::optional<SimNodeRef> tipped;
    if (std::optional<SimNodeRef> hit = hitNode(std::nullopt, point).node) {
        if (const SimApp* app = model_.app(hit->pid); app && hit->index < app->tree.nodes.size()) {
            if (std::optional<uint32_t> owner =
                    nearest(app->tree, hit->index,
                            [](const SimNode& node) { return node.helpTag.has_value(); })) {
                tipped = SimNodeRef{hit->pid, *owner};
            }
        }
    }
    if (tipped == hovered_) return;
    if (hovered_) showHelpTag(*hovered_, false, consequences);
    hovered_ = tipped;
    if (tipped) showHelpTag(*tipped, true, consequences);
}

void SimDesktop::showHelpTag(SimNodeRef owner, bool shown, std::vector<Json>& consequences) {
    SimApp* app = model_.app(owner.pid);
    if (!app || owner.index >= app->tree.nodes.size()) return;
    const std::optional<uint32_t> tag = app->tree.nodes[owner.index].helpTag;
    if (!tag) return;
    app->tree.nodes[*tag].hidden = !shown;
    Json line{{"event", "tooltip"}};
    line.update(labelFields(labelOf(*app, owner.index)));
    line["text"] = stringAttribute(app->tree.nodes[*tag], "AXTitle").value_or("");
    line["shown"] = shown;
    consequences.push_back(std::move(line));
}

// A slider follows the pointer from the press to the release; only the release is logged.
void SimDesktop::slide(SimNodeRef pressed, Point point, std::vector<Json>* consequences) {
    SimApp* app = model_.app(pressed.pid);
    if (!validNode(app, pressed.index)) return;
    std::optional<uint32_t> slider = nearest(app->tree, pressed.index, isSlider);
    if (!slider || app->tree.nodes[*slider].error) return;
    std::optional<double> value = sliderValueAt(app->tree.nodes[*slider], point);
    if (!value) return;
    setAttribute(app->tree.nodes[*slider], "AXValue", {AXNumber{*value, false}});
    if (!consequences) return;
    Json line{{"event", "slide"}};
    line.update(labelFields(labelOf(*app, *slider)));
    line["value"] = *value;
    consequences->push_back(std::move(line));
}

void SimDesktop::release(const SimEvent& event, std::vector<Json>& consequences) {
    const std::optional<SimNodeRef> pressed = std::exchange(pressed_, std::nullopt);
    const Point from = std::exchange(pressedAt_, std::nullopt).value_or(event.point);
    const std::optional<SimNodeRef> released = hitNode(std::nullopt, event.point).node;
    if (!pressed) return;
    const bool clicked = pressed == released;
    if (clicked) click(*pressed, consequences);
    SimApp* app = model_.app(pressed->pid);
    if (!validNode(app, pressed->index)) return;
    if (nearest(app->tree, pressed->index, isSlider)) {
        slide(*pressed, event.point, &consequences);
    } else if (std::optional<uint32_t> field = nearest(app->tree, pressed->index, acceptsText)) {
        select({pressed->pid, *field}, event, from, clicked, consequences);
    } else if (released && !clicked) {
        drop(*pressed, *released, consequences);
    }
}

// Triple click: the whole text; double click: the word at the point; a drag: the text between
// the two points. A single click leaves nothing selected (typing appends at the end again).
void SimDesktop::select(SimNodeRef field, const SimEvent& release, Point from, bool clicked,
                        std::vector<Json>& consequences) {
    SimApp& app = *model_.app(field.pid);
    SimNode& node = app.tree.nodes[field.index];
    if (node.error) return;
    SimTextSelection selection;
    if (clicked && release.clickState >= 3) {
        selection = wholeText(node);
    } else if (clicked && release.clickState == 2) {
        selection = wordAt(node, release.point);
    } else {
        selection = textBetween(node, from, release.point);
    }
    node.caret.reset();
    node.selection.reset();
    if (selection.start == selection.end) return;
    node.selection = selection;
    Json label = labelFields(labelOf(app, field.index));
    if (app.tree.focus != field.index) {
        // Selecting by a drag that ends outside the field focuses it too.
        app.tree.focus = field.index;
        Json focus{{"event", "focus"}};
        focus.update(label);
        consequences.push_back(std::move(focus));
    }
    const std::string text = textOf(node);
    Json line{{"event", "select"}};
    line.update(label);
    if (touchesSecureText(app.tree, field.index)) {
        // Where a selection starts and what it holds tell about a secure field's text.
        line["secure"] = true;
    } else {
        line["text"] = selectedText(node);
        line["start"] = codePointCount(text.substr(0, selection.start));
    }
    line["length"] = codePointCount(text.substr(selection.start, selection.end - selection.start));
    consequences.push_back(std::move(line));
}

// Released over a drop target (or an element inside one), the dragged element is dropped: the
// target's "AXValue" becomes its name.
void SimDesktop::drop(SimNodeRef dragged, SimNodeRef over, std::vector<Json>& consequences) {
    SimApp* targetApp = model_.app(over.pid);
    SimApp* draggedApp = model_.app(dragged.pid);
    if (!validNode(targetApp, over.index) || !validNode(draggedApp, dragged.index)) return;
    std::optional<uint32_t> target =
        nearest(targetApp->tree, over.index, [](const SimNode& node) { return node.dropTarget; });
    if (!target || targetApp->tree.nodes[*target].error) return;
    if (over.pid == dragged.pid) {
        const SimNode* targetNode = &targetApp->tree.nodes[*target];
        // A drag that starts inside the target only moves within it.
        if (nearest(draggedApp->tree, dragged.index,
                    [&](const SimNode& node) { return &node == targetNode; })) {
            return;
        }
    }
    SimNode& node = targetApp->tree.nodes[*target];
    setAttribute(node, "AXValue", {droppedName(draggedApp->tree.nodes[dragged.index])});
    node.selection.reset();
    node.caret.reset();
    Json line{{"event", "drop"}};
    line.update(labelFields(labelOf(*targetApp, *target)));
    line["dropped"] = labelFields(labelOf(*draggedApp, dragged.index));
    consequences.push_back(std::move(line));
}

} // namespace dorvex::platform::sim
