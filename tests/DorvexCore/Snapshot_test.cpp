/*
 * Checks how accessibility nodes become indented text lines, and how refs to those lines survive
 * later reads of the same window. The two helpers build Node and Line values with only the fields
 * a case needs. The tests run through shortRole naming, lines() folding and quoting, and number()
 * parsing of refs and snapshot ids. They then cover Store handing out and resolving refs, and diff
 * comparing two line lists by ref. The Store tests depend on call order: every take advances the
 * shared snapshot and ref counters, so values such as "s2" or "e3" follow from how many takes and
 * new elements came before.
 */
#include "DorvexCore/Snapshot.h"

#include <gtest/gtest.h>

namespace dorvex::Snapshot {
namespace {

// Only depth, role and title are set; every other field keeps its default, so each case adds just
// the flags it exercises.
Node node(int64_t depth, const char* role, std::optional<std::string> title = std::nullopt) {
    Node n;
    n.depth = depth;
    n.role = role;
    n.title = std::move(title);
    return n;
}

// Every line is a button whose path differs only in the third entry. Lines built with the same
// pathKey are therefore expected to count as the same element across takes and keep their ref.
Line line(const char* pathKey, const char* name = "", const char* details = "") {
    Line l;
    l.role = "button";
    l.name = name;
    l.details = details;
    l.path = {"pid:1", "windowId:2", pathKey, "identity:AXButton:x"};
    return l;
}

// The cases show the AX prefix dropped and the rest lowercased. A secure text field reads as
// "textfield" whether it comes as role or subrole. A bare "AX" becomes "ax", a role without the
// prefix passes through, and no role gives an empty string.
TEST(Snapshot, ShortRoles) {
    struct Case {
        std::optional<std::string> role;
        std::optional<std::string> subrole;
        const char* expected;
    } cases[] = {
        {"AXButton", std::nullopt, "button"},
        {"AXStaticText", std::nullopt, "text"},
        {"AXTextField", "AXSecureTextField", "textfield"},
        {"AXSecureTextField", std::nullopt, "textfield"},
        {"AXPopUpButton", std::nullopt, "popupbutton"},
        {"AXWindow", "AXStandardWindow", "window"},
        {"custom", std::nullopt, "custom"},
        {"AX", std::nullopt, "ax"},
        {std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shortRole(c.role, c.subrole), c.expected) << c.role.value_or("(none)");
    }
}

// Depth gives nesting in a preorder walk. The unnamed groups at depths 1 and 2 are expected to
// disappear, so the checkbox and text area at depth 3 print at the window's child indent. The
// named group "Actions" stays, and the nodes after it nest one and two levels deeper.
TEST(Snapshot, LinesFoldUnnamedContainersAndNestNamedOnes) {
    Node field = node(1, "AXTextField", "Name");
    field.value = "Ada";
    field.focused = true;
    Node secret = node(1, "AXTextField", "Password");
    secret.subrole = "AXSecureTextField";
    secret.secure = true;
    secret.value = "hunter2"; // never shown, even if a walk handed it over
    Node check = node(3, "AXCheckBox", "Remember me");
    check.value = "1";
    Node area = node(3, "AXTextArea");
    area.value = "Meeting notes";
    Node status = node(1, "AXStaticText");
    status.value = "Ready";
    Node ok = node(2, "AXButton", "OK");
    // A disabled element is expected to print "disabled" after its name.
    ok.enabled = false;
    Node tree = node(2, "AXOutline", "Files");
    Node row = node(3, "AXRow");
    // selected and expanded=false become the words "selected" and "collapsed".
    row.selected = true;
    row.expanded = false;
    // An image offering AXPress is listed without a name and counts as interactive. One offering
    // only AXShowMenu is dropped.
    Node press = node(3, "AXImage");
    press.actions = {"AXShowMenu", "AXPress"};
    Node picture = node(3, "AXImage");
    picture.actions = {"AXShowMenu"};
    const std::vector<Node> nodes = {
        node(0, "AXWindow", "Untitled"),
        field,
        secret,
        node(1, "AXGroup"), // unnamed: folded
        node(2, "AXGroup"), // unnamed: folded
        check,
        area,
        status,
        node(1, "AXGroup", "Actions"), // named: listed
        ok,
        tree,
        row,
        press,
        picture,                 // nothing to act on, no name: left out
        node(1, "AXStaticText"), // text without anything to say
    };
    // Each line is "- role", an optional quoted name, then details. A checkbox value "1" prints as
    // "checked". The secure field shows "secure" and never its value. Static text uses its value
    // as the quoted name. A text area with no title shows only value="...".
    EXPECT_EQ(text(lines(nodes)), "- window \"Untitled\"\n"
                                  "  - textfield \"Name\" value=\"Ada\" focused\n"
                                  "  - textfield \"Password\" secure\n"
                                  "  - checkbox \"Remember me\" checked\n"
                                  "  - textarea value=\"Meeting notes\"\n"
                                  "  - text \"Ready\"\n"
                                  "  - group \"Actions\"\n"
                                  "    - button \"OK\" disabled\n"
                                  "    - outline \"Files\"\n"
                                  "      - row selected collapsed\n"
                                  "      - image\n");
    // Indexes follow the printed order: 1 and 2 are the two text fields, 5 is the status text and
    // 10 is the pressable image.
    const std::vector<Line> listed = lines(nodes);
    EXPECT_TRUE(listed[1].interactive);
    EXPECT_TRUE(listed[2].interactive);
    EXPECT_FALSE(listed[5].interactive); // the status text
    EXPECT_TRUE(listed[10].interactive); // an image that can be pressed
}

// Quotes, backslashes and newlines in a name are escaped so the line stays single. Long values are
// shortened with a trailing ellipsis.
TEST(Snapshot, NamesAndValuesStayOnOneLineAndShort) {
    Node quoted = node(1, "AXButton", "Say \"hi\"\\now\nplease");
    Node longValue = node(1, "AXTextField");
    // 70 ASCII bytes plus six two-byte characters make 82 bytes, two over the limit, so the last
    // character is dropped and an ellipsis added.
    longValue.value = std::string(70, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    Node described = node(1, "AXButton");
    described.description = "Close";
    Node mixed = node(1, "AXCheckBox", "All");
    mixed.value = "2";
    const std::vector<Line> listed =
        lines({node(0, "AXWindow"), quoted, longValue, described, mixed});
    EXPECT_EQ(listed[0].text(), "- window");
    EXPECT_EQ(listed[1].text(), R"(- button "Say \"hi\"\\now\nplease")");
    // 80 bytes at most, cut between characters (é is two bytes: 70 + 5*2 = 80).
    EXPECT_EQ(listed[2].details, "value=\"" + std::string(70, 'a') +
                                     "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xE2\x80\xA6\"");
    // With no title, the description is expected to become the quoted name.
    EXPECT_EQ(listed[3].text(), "- button \"Close\"");
    // A checkbox value "2" reads as "mixed", just as "1" read as "checked" above.
    EXPECT_EQ(listed[4].text(), "- checkbox \"All\" mixed");
}

// Only the given lowercase letter followed by a positive decimal is accepted. A leading zero, a
// sign, trailing characters, the other letter, an empty text and a number too large for int64_t
// all give nullopt.
TEST(Snapshot, RefsAndSnapshotIdsAreLetterAndNumber) {
    struct Case {
        char letter;
        const char* text;
        std::optional<int64_t> expected;
    } cases[] = {
        {'e', "e1", 1},
        {'e', "e12", 12},
        {'s', "s3", 3},
        {'e', "s3", std::nullopt},
        {'e', "e", std::nullopt},
        {'e', "e0", std::nullopt},
        {'e', "e012", std::nullopt},
        {'e', "e-1", std::nullopt},
        {'e', "e1x", std::nullopt},
        {'e', "E1", std::nullopt},
        {'e', "e99999999999999999999", std::nullopt},
        {'e', "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(number(c.letter, c.text), c.expected) << c.text;
}

// Ref numbers come from one counter for the whole Store and are never reused, so C in the second
// take gets e3 rather than e2.
TEST(Snapshot, StoreKeepsRefsOfElementsThatStayAndRefusesOlderOnes) {
    Store store;
    const Kept& first = store.take("w", {line("child:0", "A"), line("child:1", "B")});
    EXPECT_EQ(first.id, "s1");
    EXPECT_EQ(first.lines[0].ref, "e1");
    EXPECT_EQ(first.lines[1].ref, "e2");
    // B went away, C came: A keeps e1, C gets a new ref; e2 is refused as stale.
    const Kept& second = store.take("w", {line("child:0", "A", "focused"), line("child:2", "C")});
    EXPECT_EQ(second.id, "s2");
    EXPECT_EQ(second.lines[0].ref, "e1");
    EXPECT_EQ(second.lines[1].ref, "e3");
    // find resolves to the line as kept in the latest take, which is why the details read
    // "focused".
    const auto found = store.find("e1");
    ASSERT_TRUE(std::holds_alternative<const Line*>(found));
    EXPECT_EQ(std::get<const Line*>(found)->details, "focused");
    // e2 was issued but is absent from the latest snapshot of its window, so it is stale. e99 was
    // never issued, so it is unknown. "button" is not in ref form, so it is malformed.
    EXPECT_EQ(std::get<Refusal>(store.find("e2")), Refusal::stale);
    EXPECT_EQ(std::get<Refusal>(store.find("e99")), Refusal::unknown);
    EXPECT_EQ(std::get<Refusal>(store.find("button")), Refusal::malformed);
    // Another window's refs are its own.
    const Kept& other = store.take("v", {line("child:0", "A")});
    EXPECT_EQ(other.lines[0].ref, "e4");
    EXPECT_TRUE(std::holds_alternative<const Line*>(store.find("e1")));
    // Snapshots can still be looked up by id, and each records the window it was taken from.
    ASSERT_NE(store.snapshot("s1"), nullptr);
    EXPECT_EQ(store.snapshot("s1")->window, "w");
}

// Inserting a sibling shifts child indexes, so paths no longer match. The instance entry lets the
// Store pair each moved element with its earlier ref.
TEST(Snapshot, StoreFollowsAnElementThatMovedByItsInstance) {
    Store store;
    Line twin = line("child:0", "Tab");
    twin.path = {"pid:1", "windowId:2", "child:0", "instance:aaaa", "identity:AXButton:x"};
    Line other = twin;
    other.path = {"pid:1", "windowId:2", "child:1", "instance:bbbb", "identity:AXButton:x"};
    store.take("w", {twin, other});
    // A sibling was inserted before both: their paths changed, their instances did not.
    Line inserted = line("child:0", "New");
    Line twinMoved = twin;
    // Each moved line keeps all path entries but the child index, which is one higher.
    twinMoved.path[2] = "child:1";
    Line otherMoved = other;
    otherMoved.path[2] = "child:2";
    const Kept& after = store.take("w", {inserted, twinMoved, otherMoved});
    // "New" has no instance entry and gets a fresh e3, while the shifted twins keep e1 and e2 by
    // instance.
    EXPECT_EQ(after.lines[0].ref, "e3");
    EXPECT_EQ(after.lines[1].ref, "e1");
    EXPECT_EQ(after.lines[2].ref, "e2");
    // The resolved line carries the new path, not the one from the first take.
    EXPECT_EQ(std::get<const Line*>(store.find("e1"))->path[2], "child:1");
}

// With both limits set to 2, the Store keeps two snapshots per window and two windows.
TEST(Snapshot, StoreIsBoundedPerWindowAndInWindows) {
    Store store(2, 2);
    store.take("w", {line("child:0")}); // s1
    store.take("w", {line("child:0")}); // s2
    // All three takes in w keep ref e1 for the same path; only the snapshot ids advance.
    store.take("w", {line("child:0")}); // s3: s1 is dropped
    EXPECT_EQ(store.snapshot("s1"), nullptr);
    EXPECT_NE(store.snapshot("s2"), nullptr);
    store.take("v", {line("child:0")}); // s4, e2
    // Adding a third window drops w, the least recently read, together with its snapshots and
    // refs. e1 then reads as unknown, not stale.
    store.take("u", {line("child:0")}); // s5, e3: window w is dropped
    EXPECT_EQ(store.snapshot("s3"), nullptr);
    EXPECT_EQ(std::get<Refusal>(store.find("e1")), Refusal::unknown);
    EXPECT_TRUE(std::holds_alternative<const Line*>(store.find("e2")));
    // Reading a window again makes it the last read: v stays, u goes.
    store.take("v", {line("child:0")});
    store.take("t", {line("child:0")});
    EXPECT_TRUE(std::holds_alternative<const Line*>(store.find("e2")));
    EXPECT_EQ(std::get<Refusal>(store.find("e3")), Refusal::unknown);
}

// A line with an empty path is given no ref, and text() prints no ref part for it.
TEST(Snapshot, LinesWithoutPathsHaveNoRefs) {
    Store store;
    Line unproven = line("child:0", "A");
    unproven.path.clear();
    const Kept& kept = store.take("w", {unproven});
    EXPECT_EQ(kept.lines[0].ref, "");
    EXPECT_EQ(kept.lines[0].text(), "- button \"A\"");
}

// diff pairs lines by ref. The same ref with different content is changed, a ref only in the later
// list is added, and a ref only in the earlier list is removed.
TEST(Snapshot, DiffTellsAddedRemovedAndChangedByRef) {
    Store store;
    // Both lists come from the same Store, so refs are comparable: Name keeps e1, Ready (e2) goes,
    // OK keeps e3 and Saved becomes e4.
    const std::vector<Line> before =
        store
            .take("w", {line("child:0", "Name", "value=\"Ada\""), line("child:1", "Ready"),
                        line("child:2", "OK")})
            .lines;
    const std::vector<Line> after =
        store
            .take("w", {line("child:0", "Name", "value=\"Grace\""), line("child:2", "OK"),
                        line("child:3", "Saved")})
            .lines;
    const Diff change = diff(before, after);
    ASSERT_EQ(change.changed.size(), 1u);
    EXPECT_EQ(change.changed[0].ref, "e1");
    ASSERT_EQ(change.added.size(), 1u);
    EXPECT_EQ(change.added[0].ref, "e4");
    ASSERT_EQ(change.removed.size(), 1u);
    EXPECT_EQ(change.removed[0].ref, "e2");
    // The text groups changed, added and removed in that order, each with a heading. A changed
    // line is printed in its newer form, with its ref.
    EXPECT_EQ(change.text(), "changed:\n"
                             "- button \"Name\" [ref=e1] value=\"Grace\"\n"
                             "added:\n"
                             "- button \"Saved\" [ref=e4]\n"
                             "removed:\n"
                             "- button \"Ready\" [ref=e2]\n");
    // Equal lists give no text at all, not even headings.
    EXPECT_EQ(diff(after, after).text(), "");
    // Only nesting moved: not a change.
    std::vector<Line> deeper = after;
    // A different indent alone does not count as a change.
    deeper[1].indent = 3;
    EXPECT_TRUE(diff(after, deeper).changed.empty());
}

} // namespace
} // namespace dorvex::Snapshot
