/*
 * Drives toggles by simulated taps and checks their value, their check mark and the order of their
 * change notices. Each toggle is built on a button with a second widget as its mark, and its
 * notices go into one list shared by the whole fixture, so the order across toggles can be
 * compared. Group 0 makes an independent check box, while toggles that share another group number
 * act as radio buttons. A frame has to run after the toggles are made, as that is when their
 * starting state takes effect.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ui/UIToggle.h"
#include "tests/engine/ui/UIInputScene.h"

namespace qov::test {
namespace {

using engine::UIToggle;

class UIToggleTest : public UIInputScene {
protected:
    UIToggle* MakeToggle(const std::string& name, engine::Vector2 at, int group,
                         bool startsActive = false) {
        QuadWidget* w = Button(name, at, 1);
        // The mark is a child of the button at depth 2, above the button's own depth of 1.
        QuadWidget* check = Add(name + "_check", 2, nullptr, w->sceneObject());
        auto* t = w->sceneObject()->AddComponent<UIToggle>();
        t->group = group;
        t->startsActive = startsActive;
        // The mark switches at once, so its alpha can be checked right after a tap without running
        // a fade.
        t->instantTween = true;
        t->activeSprite = engine::Handle<engine::UIWidget>(check);
        t->onChange.Add([this, t] {
            // The name comes from the captured toggle but the sign from current(), so an entry is
            // right only if current() is the notifying toggle during the callback.
            changes_.push_back(t->sceneObject()->name() +
                               (UIToggle::current()->value() ? "+" : "-"));
        });
        return t;
    }
    static float CheckAlpha(UIToggle* t) { return t->activeSprite->alpha(); }

    std::vector<std::string> changes_;
};

TEST_F(UIToggleTest, ACheckBoxFlipsOnEveryClickAndItsMarkFollows) {
    UIToggle* box = MakeToggle("box", {0, 0}, 0);
    Step();
    EXPECT_FALSE(box->value());
    EXPECT_FLOAT_EQ(CheckAlpha(box), 0.0f);
    Tap({0, 0});
    EXPECT_TRUE(box->value());
    EXPECT_FLOAT_EQ(CheckAlpha(box), 1.0f);
    Tap({0, 0});
    EXPECT_FALSE(box->value());
    // Only the two taps are recorded: settling the starting state sends no notice.
    EXPECT_EQ(changes_, (std::vector<std::string>{"box+", "box-"}));
    // Set without notice changes the value quietly.
    box->Set(true, false);
    EXPECT_TRUE(box->value());
    EXPECT_EQ(changes_.size(), 2u);
    // A validator can refuse.
    box->validator = [](bool next) { return next; };
    // The tap asks for false and the validator answers with the value asked for, so turning off is
    // refused and the box stays on.
    Tap({0, 0});
    EXPECT_TRUE(box->value());
}

TEST_F(UIToggleTest, RadioButtonsOfAGroupKeepOneOn) {
    UIToggle* a = MakeToggle("a", {-200, 0}, 1, true);
    UIToggle* b = MakeToggle("b", {0, 0}, 1);
    UIToggle* other = MakeToggle("other", {200, 0}, 2, true);
    Step();
    // Also shows that a toggle in group 2 does not count for group 1.
    EXPECT_EQ(UIToggle::GetActiveToggle(1), a);
    Tap({0, 0});
    EXPECT_TRUE(b->value());
    EXPECT_FALSE(a->value());
    EXPECT_EQ(changes_, (std::vector<std::string>{"a-", "b+"})) << "off first, then on";
    EXPECT_TRUE(other->value()) << "another group is left alone";
    Tap({0, 0});
    EXPECT_TRUE(b->value()) << "the active one stays on";
    // Lets a tap switch off the active toggle, after which the group has no active one and the
    // lookup gives null.
    b->optionCanBeNone = true;
    Tap({0, 0});
    EXPECT_FALSE(b->value());
    EXPECT_EQ(UIToggle::GetActiveToggle(1), nullptr);
}

TEST_F(UIToggleTest, TwoThatStartActiveInOneGroupLeaveOnlyTheLastOn) {
    UIToggle* a = MakeToggle("a", {-200, 0}, 3, true);
    UIToggle* b = MakeToggle("b", {0, 0}, 3, true);
    Step();
    // Exactly one of the two is on. The next check says which: the one made last.
    EXPECT_NE(a->value(), b->value());
    EXPECT_EQ(UIToggle::GetActiveToggle(3), b);
}

}  // namespace
}  // namespace qov::test
